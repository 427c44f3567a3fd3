/*
 * Turns a 16-bit frame into an enhanced 8-bit one by tone-mapping it and adding a Laplacian detail
 * of the same frame. The exports run in the same order: map first, because the mapping may change
 * src, then measure the detail on src, then combine both pixel by pixel. They differ in what
 * steers the gain: a range-weight map, one gain for the whole frame, or a sigmoid of the gradient
 * magnitude.
 */
#include "enhance/laplacian_detail_enhance.h"

#include <cmath>
#include <vector>

#include "enhance/detail_filters.h"
#include "enhance/laplace_sharpen.h"
#include "frame/conventions.h"
#include "irproc.h"

namespace irproc {

float LaplacianDetailGain(float detailGain, const int32_t* autoGainRef) {
    // Zero, negative and NaN gains all fail this test and fall through to the automatic gain.
    if (detailGain > 0.0f) return detailGain;
    return AutoDetailGain(autoGainRef == nullptr ? 0 : *autoGainRef);
}

float SobelSigmoid(int32_t m, int32_t lower, int32_t upper) {
    // The added 1 keeps the divisor above zero when both bounds coincide. With lower = 10, upper =
    // 29 and m = 20, t is 10 / 20 = 0.5 and the result is 0.6.
    double t = (static_cast<double>(m) - lower) / (static_cast<double>(upper) - lower + 1.0);
    t = t < 1.0 ? t : 1.0;
    t = t > 0.0 ? t : 0.0;
    const float tf = static_cast<float>(t);
    const float a = static_cast<float>(static_cast<double>(tf) - 0.5) * -5.0f;
    return static_cast<float>(1.0 / (std::exp(static_cast<double>(a)) + 1.0) + 0.1);
}

}  // namespace irproc

using namespace irproc;

namespace {

// The trimmed Laplacian detail of src over the square window of `radius`,
// gain 1, on a cleared plane (the margin carries no detail), clipped.
std::vector<int32_t> TrimmedDetail(const uint16_t* src, int32_t width, int32_t height, int32_t radius) {
    // The zero fill matters: LaplaceSharpenHighDll skips the margin and writes nothing at all when
    // the radius is below 1 or too large for the frame. Such pixels then add no detail.
    std::vector<int32_t> detail(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    LaplaceSharpenHighDll(src, detail.data(), width, height, radius, 1);
    for (int32_t& d : detail) d = Clamp(d, -LaplaceSharpenLimit, LaplaceSharpenLimit);
    return detail;
}

}  // namespace

extern "C" IRPROC_API void IDE_Enhance_BiFilterDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                                   int32_t /*reserved*/, TiaoGuangParam param,
                                                   int32_t* autoGainRef, int32_t windowSize) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const size_t count = static_cast<size_t>(n);
    std::vector<uint8_t> base8(count);
    // The later steps read src as the tone mapping left it (a 14-bit frame
    // may have been re-centred).
    MixTiaoGuangDll(src, base8.data(), width, height, param);
    // Only meanWeight is used further on; the smoothed frame is a by-product of the filter that
    // yields the weights.
    std::vector<uint16_t> smoothed(count), meanWeight(count);
    // The range table has to be built for this sigma before the smoothing call below is handed it.
    BuildBaseRangeTable(BiFilterRangeSigma);
    BaseSmoothGauss(src, smoothed.data(), BaseRangeTable, meanWeight.data(), width, height, windowSize, windowSize);
    const std::vector<int32_t> detail = TrimmedDetail(src, width, height, 1);
    const float g = LaplacianDetailGain(param.detailGain, autoGainRef);
    const double doubled = static_cast<double>(g + g);
    // A mean weight of 4096 cancels the detail, and a lower one lets more through: weight 2048, g
    // = 1 and detail 10 add 0.5 x 2 x 10 = 10 to the base.
    for (size_t i = 0; i < count; ++i) {
        const double v =
            (1.0 - meanWeight[i] * (1.0 / 4096)) * doubled * static_cast<double>(detail[i]) + base8[i];
        dst[i] = EnhancedPixel(v, base8[i]);
    }
}

extern "C" IRPROC_API void IDE_Enhance_LaplasDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                                 int32_t /*reserved*/, TiaoGuangParam param, int32_t* autoGainRef,
                                                 int32_t radius) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const size_t count = static_cast<size_t>(n);
    std::vector<uint8_t> base8(count);
    MixTiaoGuangDll(src, base8.data(), width, height, param);
    // A radius the frame cannot hold gives an all-zero plane, so the sum below is then just the
    // tone-mapped base.
    const std::vector<int32_t> detail = TrimmedDetail(src, width, height, radius);
    const float g = LaplacianDetailGain(param.detailGain, autoGainRef);
    for (size_t i = 0; i < count; ++i) {
        const float v = static_cast<float>(detail[i]) * g + static_cast<float>(base8[i]);
        dst[i] = EnhancedPixel(v, base8[i]);
    }
}

// Unlike the two exports above, this one takes param.detailGain as it is, without an automatic
// fallback, so a gain of 0 returns the plain base.
extern "C" IRPROC_API void IDE_Enhancement_SobelDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                                    TiaoGuangParam param, int32_t* autoGainRef,
                                                    int32_t /*reserved*/, int32_t showGain) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const size_t count = static_cast<size_t>(n);
    std::vector<uint8_t> base8(count);
    BBHE_MixTiaoGuangDll(src, base8.data(), width, height, param, autoGainRef);
    std::vector<int16_t> laplacian(count);
    Laplace3x3Detail(src, laplacian.data(), width, height);
    std::vector<uint16_t> magnitude(count);
    const PercentileRange bounds = SobelMagnitude(src, magnitude.data(), width, height);
    for (size_t i = 0; i < count; ++i) {
        const float s = SobelSigmoid(magnitude[i], bounds.lower, bounds.upper);
        // Shows the sigmoid itself as grey instead of the enhanced frame: 0.6 becomes 153, and
        // 1.024 is cut to 255.
        if (showGain != 0) {
            double shown = static_cast<double>(s) * 255;
            shown = shown < 0.0 ? 0.0 : (shown > 255.0 ? 255.0 : shown);
            dst[i] = static_cast<uint8_t>(shown);
            continue;
        }
        // Held in 64 bits so that adding it to a product saturated at the int32 limit cannot
        // overflow.
        const int64_t b = base8[i];
        // A NaN product (NaN gain) adds nothing; one beyond int32 saturates.
        int64_t v = static_cast<int64_t>(TruncToInt32(s * param.detailGain * static_cast<float>(laplacian[i]))) + b;
        // The result stays between half and twice the base: a base of 100 allows 50 to 200, and a
        // base of 0 stays 0. For bases above 127 the upper bound exceeds a byte, hence the clamp
        // that follows.
        v = v > 2 * b ? 2 * b : (v < b / 2 ? b / 2 : v);
        dst[i] = static_cast<uint8_t>(Clamp<int64_t>(v, 0, 255));
    }
}
