/*
 * Smooths a 16-bit frame with a range-weighted filter, derives a clipped signed detail, tone-maps
 * a base to 8 bits and adds the detail times a gain. The detail is either the source minus the
 * smoothed frame or, through BlurDetail, the smoothed frame minus its own small blur. Where the
 * smoothed frame is also the base, the detail is taken first, because the mapping may alter its
 * input. MapBaseLayer selects the mapping by mode and can add a CLAHE pass.
 */
#include "enhance/range_detail_enhance.h"

#include <cstring>
#include <vector>

#include "enhance/detail_filters.h"
#include "frame/conventions.h"
#include "frame/range_weights.h"

namespace irproc {

void MapBaseLayer(uint16_t* base, uint8_t* base8, int32_t width, int32_t height, int32_t agcMode, uint8_t useClahe,
                  const TiaoGuangParam& param, int32_t* autoGainRef) {
    // Mode 3 has no case of its own and lands in the default with the other unlisted values.
    switch (agcMode) {
        case 0:
        case 1:
        case 2:
            MixTiaoGuangDll(base, base8, width, height, param);
            break;
        case 4:
            BBHE_Y8(base, base8, width, height, param);
            break;
        case 5:
            BBHE_MixTiaoGuangDll(base, base8, width, height, param, autoGainRef);
            break;
        default:
            // No tone mapping: the base starts at zero.
            std::memset(base8, 0, static_cast<size_t>(width) * static_cast<size_t>(height));
            break;
    }
    // This follows the switch, so it also runs on the cleared plane of the default case.
    if (useClahe != 0)
        ClaheMappingDll(base, base8, width, height, 1, BaseLayerClaheGrid, param.claheClip, param);
}

float MsrDetailGain(float detailGain, const int32_t* autoGainRef) {
    // Only an exact zero asks for the automatic gain; a negative gain is returned as given.
    if (detailGain != 0.0f) return detailGain;
    const int32_t v = autoGainRef == nullptr ? 0 : *autoGainRef;
    // The gain falls as v rises: v = 0 gives 2.0, cut to 1.5; v = 2048 gives 1.0; v = 4096 gives
    // 0, raised to 0.5. Between 1024 and 3072 neither limit acts.
    double g = 2.0 - v / 2048.0;
    g = g < 1.5 ? g : 1.5;
    g = g > 0.5 ? g : 0.5;
    return static_cast<float>(g);
}

}  // namespace irproc

using namespace irproc;

namespace {

using Plane16 = std::vector<uint16_t>;

// d clipped to +/- limit; the clipped detail fits a byte.
int8_t ClipDetail(int32_t d, int32_t limit) { return static_cast<int8_t>(Clamp(d, -limit, limit)); }

}  // namespace

extern "C" IRPROC_API void IDE_Enhancement_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                                 int32_t windowSize, TiaoGuangParam param,
                                                 int32_t* /*autoGainRef*/, int32_t rangeSigma,
                                                 int32_t showDetail) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const size_t count = static_cast<size_t>(n);
    Plane16 smoothed(count), meanWeight(count);
    // The table must be rebuilt from this call's rangeSigma before it is passed to the smoothing.
    BuildBaseRangeTable(rangeSigma);
    BaseSmoothGauss(src, smoothed.data(), BaseRangeTable, meanWeight.data(), width, height, windowSize, windowSize);

    // The detail is taken from the smoothed frame as it stands before the
    // tone mapping: in 14-bit mode the mapping may re-centre it in place,
    // and src minus a re-centred base would be about 24576 everywhere,
    // clipped to +32, a uniform lift with no detail left.
    std::vector<int8_t> detail(count);
    // Collects the extremes of the clipped detail while it is computed, so that the detail view
    // can be scaled without another pass.
    DetailSpan span;
    for (size_t i = 0; i < count; ++i) {
        // The detail is what the smoothing removed: a source of 5000 over a smoothed 4980 gives
        // 20, and one over 4900 is cut from 100 to 32.
        detail[i] = ClipDetail(static_cast<int32_t>(src[i]) - smoothed[i], RangeDetailLimit);
        span.Add(detail[i]);
    }

    std::vector<uint8_t> base8(count);
    MixTiaoGuangDll(smoothed.data(), base8.data(), width, height, param);

    // The view replaces only the final blend; the mapping above has already run, and its base8 is
    // not used here.
    if (showDetail != 0) {
        for (size_t i = 0; i < count; ++i) dst[i] = DetailView(detail[i], span.dMin, span.dMax);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const float k = FlatnessFactor(meanWeight[i], 0.1);
        // The limit acted on the detail before the gain, so the product is not bounded here: with
        // k = 1 and gain 3, a detail of 32 adds 96.
        const float v = k * param.detailGain * static_cast<float>(detail[i]) + static_cast<float>(base8[i]);
        dst[i] = EnhancedPixel(v, base8[i]);
    }
}

namespace {

// The smoothed frame minus its 3x3 Gaussian blur (sigma 1.0), clipped.
std::vector<int8_t> BlurDetail(const uint16_t* smoothed, int32_t width, int32_t height, int32_t limit) {
    // The limit must not exceed 127, or the narrowing to int8_t in ClipDetail would change values;
    // the callers pass 32 and 50.
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    uint16_t kernel[DetailKernelCapacity] = {};
    GaussKernel(kernel, 3, 1.0);
    Plane16 blurred(count);
    KernelSmooth(smoothed, blurred.data(), kernel, width, height, 3);
    std::vector<int8_t> detail(count);
    for (size_t i = 0; i < count; ++i)
        detail[i] = ClipDetail(static_cast<int32_t>(smoothed[i]) - blurred[i], limit);
    return detail;
}

}  // namespace

extern "C" IRPROC_API void IDE_Kestin_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                            int32_t /*reserved*/, TiaoGuangParam param, int32_t* autoGainRef,
                                            int32_t agcMode, uint8_t useClahe) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const size_t count = static_cast<size_t>(n);
    // The filter fills meanWeight, but this export does not read it: the detail gain is the same
    // for the whole frame.
    Plane16 smoothed(count), meanWeight(count);
    BuildBaseRangeTable(KestinRangeSigma);
    BaseSmoothGauss(src, smoothed.data(), BaseRangeTable, meanWeight.data(), width, height, KestinWindow,
                    KestinWindow);
    // Must come before MapBaseLayer, which is given the same smoothed plane and may re-centre it.
    const std::vector<int8_t> detail = BlurDetail(smoothed.data(), width, height, RangeDetailLimit);

    std::vector<uint8_t> base8(count);
    MapBaseLayer(smoothed.data(), base8.data(), width, height, agcMode, useClahe, param, autoGainRef);
    const float limit = static_cast<float>(RangeDetailProductLimit);
    for (size_t i = 0; i < count; ++i) {
        // Here the product is limited as well: a detail of 20 with gain 3 would add 60 and is held
        // to 50.
        float t = static_cast<float>(detail[i]) * param.detailGain;
        t = t < -limit ? -limit : (t > limit ? limit : t);
        dst[i] = EnhancedPixel(static_cast<float>(base8[i]) + t, base8[i]);
    }
}

extern "C" IRPROC_API void IDE_MSR_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                         int32_t windowSize, TiaoGuangParam param, int32_t* autoGainRef) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const size_t count = static_cast<size_t>(n);
    Plane16 smoothed(count), meanWeight(count);
    // This filter takes the sigma directly, so no range table is built first.
    StripeSmoothLinear(src, smoothed.data(), meanWeight.data(), width, height, windowSize, windowSize,
                       param.rangeSigma);
    const std::vector<int8_t> detail = BlurDetail(smoothed.data(), width, height, RangeDetailProductLimit);

    std::vector<uint8_t> base8(count);
    // The base comes from src, not from the smoothed frame, which serves only the detail.
    // BlurDetail has already run, so a change the mapping makes to src cannot reach it.
    BBHE_MixTiaoGuangDll(src, base8.data(), width, height, param, autoGainRef);
    // Runs unconditionally and with the caller's tile grid, where MapBaseLayer has a switch and a
    // fixed grid.
    ClaheMappingDll(src, base8.data(), width, height, 1, param.claheTileGrid, param.claheClip, param);

    // Read after the mapping call, which receives the same pointer, so the automatic gain follows
    // whatever value that call leaves there.
    const float g = MsrDetailGain(param.detailGain, autoGainRef);
    for (size_t i = 0; i < count; ++i) {
        const float k = FlatnessFactor(meanWeight[i], 1.0);
        // Local factor and frame gain multiply: k = 0.5, g = 1.5 and a detail of 20 lift a base of
        // 100 to 115.
        const float v = k * g * static_cast<float>(detail[i]) + static_cast<float>(base8[i]);
        dst[i] = EnhancedPixel(v, base8[i]);
    }
}
