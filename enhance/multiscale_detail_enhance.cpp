/*
 * Splits a 16-bit frame into clipped detail bands, the differences between successively stronger
 * Gaussian blurs, and adds them with separate gains to an 8-bit base. One export smooths its input
 * in place, blurs that result three times and maps the finest blur to the base. The other chains
 * two blurs, takes the base from the low byte of the input and writes its result back into the
 * 16-bit image. Both can return a view of one band instead.
 */
#include "enhance/multiscale_detail_enhance.h"

#include <vector>

#include "enhance/detail_filters.h"
#include "enhance/range_detail_enhance.h"
#include "frame/conventions.h"
#include "irproc.h"

namespace irproc {

int32_t MultiScaleWindow(int32_t windowSize) {
    // Clamping first is enough because the maximum is itself odd, so rounding up cannot pass it: 4
    // becomes 5, 9 becomes 5 and 0 becomes 1.
    return NearestOddSize(Clamp<int32_t>(windowSize, 1, MultiScaleMaxWindow));
}

}  // namespace irproc

using namespace irproc;

namespace {

using Plane16 = std::vector<uint16_t>;

// KernelSmooth of frame with the size x size Gaussian kernel of sigma.
Plane16 GaussBlur(const uint16_t* frame, int32_t width, int32_t height, int32_t size, double sigma) {
    // The buffer has a fixed capacity, so size must stay within it; the largest side requested in
    // these exports is 2 x 5 - 1 = 9.
    uint16_t kernel[DetailKernelCapacity] = {};
    GaussKernel(kernel, size, sigma);
    Plane16 blurred(static_cast<size_t>(width) * static_cast<size_t>(height));
    KernelSmooth(frame, blurred.data(), kernel, width, height, size);
    return blurred;
}

// a - b clipped to the band limit; a band fits a byte.
int8_t Band(int32_t a, int32_t b) {
    // The subtraction is signed although the planes are unsigned: 100 - 300 gives -200, stored as
    // -32.
    return static_cast<int8_t>(Clamp(a - b, -MultiScaleBandLimit, MultiScaleBandLimit));
}

}  // namespace

// The caller's src is overwritten by the smoothing, so the original frame is gone when this
// returns.
extern "C" IRPROC_API void IDE_MultiScaleEnhanceDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                                    int32_t windowSize, float gainFine, float gainMid,
                                                    float gainCoarse, TiaoGuangParam param, int32_t* autoGainRef,
                                                    uint8_t showDetail, int32_t agcMode, uint8_t useClahe) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const size_t count = static_cast<size_t>(n);
    const int32_t window = MultiScaleWindow(windowSize);

    // Smoothed in place: each window already holds the smoothed values of
    // the pixels before it in raster order.
    BuildBaseRangeTable(param.rangeSigma);
    {
        // The smoothing needs somewhere to put its weights, but they are not read here; the block
        // frees them before the blurs allocate their planes.
        Plane16 meanWeight(count);
        BaseSmoothGauss(src, src, BaseRangeTable, meanWeight.data(), width, height, window, window);
    }
    // All three blurs are of the smoothed frame, not of each other.
    Plane16 g1 = GaussBlur(src, width, height, window, 1.0);
    // The side grows with the window: 5 gives 9, 3 gives 5, and 1 gives a single-sample kernel.
    const Plane16 g2 = GaussBlur(src, width, height, 2 * window - 1, 2.0);
    const Plane16 g3 = GaussBlur(src, width, height, MultiScaleCoarseKernel, 3.0);

    std::vector<int8_t> fine(count), middle(count), coarse(count);
    DetailSpan span;
    // The bands must be taken before MapBaseLayer, which may shift g1 in place. For src 1000, g1
    // 990, g2 970 and g3 900 they are 10, 20 and 32, the last cut from 70.
    for (size_t i = 0; i < count; ++i) {
        fine[i] = Band(src[i], g1[i]);
        middle[i] = Band(g1[i], g2[i]);
        coarse[i] = Band(g2[i], g3[i]);
        span.Add(middle[i]);
    }

    std::vector<uint8_t> base8(count);
    MapBaseLayer(g1.data(), base8.data(), width, height, agcMode, useClahe, param, autoGainRef);

    // Tested only after the base is mapped, so the tone mapping's state advances in this view as
    // it does for an enhanced frame.
    if (showDetail != 0) {
        for (size_t i = 0; i < count; ++i) dst[i] = DetailView(middle[i], span.dMin, span.dMax);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        // The order of the single-precision additions is part of the result; regrouping them can
        // change the rounding.
        const float v = ((static_cast<float>(fine[i]) * gainFine + static_cast<float>(base8[i])) +
                         static_cast<float>(middle[i]) * gainMid) +
                        static_cast<float>(coarse[i]) * gainCoarse;
        dst[i] = EnhancedPixel(v, base8[i]);
    }
}

extern "C" IRPROC_API void IDE_MSR_BFDll_Y8(uint16_t* image, int32_t /*spare2*/, int32_t width, int32_t height,
                                            int32_t /*spare5*/, int32_t /*spare6*/, float gainMid,
                                            int32_t /*spare8*/, TiaoGuangParam param, int32_t /*spare10*/,
                                            const int32_t* weightMap, int32_t /*spare12*/, int32_t /*spare13*/,
                                            uint8_t useClahe, int32_t showDetail) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const size_t count = static_cast<size_t>(n);
    const Plane16 g1 = GaussBlur(image, width, height, 3, 2.0);
    // This blur takes g1 as input, not the image, so the two blurs accumulate.
    const Plane16 g2 = GaussBlur(g1.data(), width, height, 5, 2.0);

    std::vector<int8_t> fine(count), middle(count);
    std::vector<uint8_t> base8(count);
    DetailSpan span;
    for (size_t i = 0; i < count; ++i) {
        fine[i] = Band(image[i], g1[i]);
        middle[i] = Band(g1[i], g2[i]);
        // Only the low byte becomes the base, so a sample of 300 gives 44. It has to be saved here
        // because the loops below overwrite image.
        base8[i] = static_cast<uint8_t>(image[i] & 0xFF);
        span.Add(fine[i]);
    }
    if (useClahe != 0)
        ClaheMappingDll(image, base8.data(), width, height, 1, BaseLayerClaheGrid, param.claheClip, param);

    if (showDetail != 0) {
        for (size_t i = 0; i < count; ++i) image[i] = DetailView(fine[i], span.dMin, span.dMax);
        return;
    }
    const float limit = static_cast<float>(MultiScaleDetailLimit);
    for (size_t i = 0; i < count; ++i) {
        // A null map counts as flat everywhere (k = 1.0).
        const float k = FlatnessFactor(weightMap == nullptr ? DetailWeightOne : weightMap[i], 1.0);
        // The flatness factor weights the fine band alone; the middle band gets its plain gain.
        float t = k * param.detailGain * static_cast<float>(fine[i]) + static_cast<float>(middle[i]) * gainMid;
        // The limit holds for both bands together: a fine term of 40 and a middle term of 20 add
        // 50, not 60.
        t = t < -limit ? -limit : (t > limit ? limit : t);
        image[i] = EnhancedPixel(static_cast<float>(base8[i]) + t, base8[i]);
    }
}
