// Gaussian unsharp detail enhancement (IDEnhanceDll, IDEnhanceDll_GaussDll):
// the frame is mapped to Y8 by MixTiaoGuangDll and the difference between
// the frame and its Gaussian blur, clipped to +/-32, is added back with a
// doubled gain.
#ifndef IRPROC_ENHANCE_GAUSSIAN_DETAIL_ENHANCE_H
#define IRPROC_ENHANCE_GAUSSIAN_DETAIL_ENHANCE_H

#include <cstdint>

#include "frame/conventions.h"
#include "irproc.h"

namespace irproc {

// The unsharp detail is limited to +/- this before the gain.
constexpr int32_t UnsharpDetailLimit = 32;
// Bins of the histogram of halved samples (0..32767 can be hit).
constexpr int32_t HalvedSampleBins = 65536;

// Kernel side actually used for a caller's kernelSize: clamped to 1..9 and
// an even side made odd (2 -> 3, ..., 8 -> 9).
int32_t UnsharpKernelSize(int32_t kernelSize);

// Dynamic range of the n samples: the lowest and highest bins of the
// histogram of sample / 2 at which the running count from either end reaches
// t = trunc(n x 0.01) (bins scanned up from 0 and down from 65535), and the
// span |2 high - 2 low| with the doubled bins taken modulo 65536. Fewer than
// 100 samples (t = 0) give 65534. n >= 1.
// The fast path counts only the bins up to the largest halved sample.
int32_t HalvedSampleSpan(const uint16_t* src, int32_t n);
// Its plain reference: all 65536 bins.
int32_t HalvedSampleSpanReference(const uint16_t* src, int32_t n);

// Blur standard deviation and detail gain g of IDEnhanceDll: detailGain when
// it is above 0; otherwise from the span, by the automatic detail gain curve
// (dataMode 0) or by the 14-bit curve (dataMode 1: 1.0 below 1000, falling
// by 0.05 per 100 to 0.5 at 2000); 0 for any other dataMode.
double UnsharpSigmaAndGain(float detailGain, int32_t dataMode, int32_t span);

// The doubled gain g + g in single precision. Out of contract: NaN gives 0
// and an overflow to infinity is held at the largest finite float, so that a
// zero detail always adds nothing.
float DoubledDetailGain(float gain);

// Detail of a pixel against its blur, clipped to +/-UnsharpDetailLimit.
inline int8_t ClippedUnsharpDetail(uint16_t sample, uint16_t blurred) {
    const int32_t d = static_cast<int32_t>(sample) - static_cast<int32_t>(blurred);
    return static_cast<int8_t>(Clamp(d, -UnsharpDetailLimit, UnsharpDetailLimit));
}

// One enhanced pixel: clamp(trunc(detail x doubled + base), 0, 255) in single
// precision, doubled = DoubledDetailGain(gain). v is never NaN: doubled is
// finite and the detail within +/-32, so v is finite or an infinity. For
// such v, limiting it to [0, 255] before truncating gives the same byte as
// truncating and then clamping (values in (-1, 0) truncate to 0 either way,
// those of 255 or more give 255), so no saturating conversion is needed.
inline uint8_t UnsharpPixel(int8_t detail, uint8_t base, float doubled) {
    float v = static_cast<float>(detail) * doubled + static_cast<float>(base);
    v = v < 0.0f ? 0.0f : v;
    v = v > 255.0f ? 255.0f : v;
    return static_cast<uint8_t>(static_cast<int32_t>(v));
}

// The fast path's clipped detail of src against KernelSmooth(src) with the
// kernel of side size (odd, 1..9): in one vector pass where the folded blur
// is exact (FoldedBlurSum), else from KernelSmooth's plane. All n = width x
// height >= 1 entries of detail are written.
void UnsharpDetail(const uint16_t* src, int8_t* detail, const uint16_t* kernel, int32_t width, int32_t height,
                   int32_t size);

// Both exports after their gain and sigma are known: the detail of src
// against its blur with the size x size Gaussian kernel of sigma (taken
// before the tone mapping, which may re-centre src), MixTiaoGuangDll of src
// into the base, then dst = UnsharpPixel(clipped detail, base, doubled gain).
// With addDetail false dst is the base itself.
// Preconditions: width x height >= 1, size odd in 1..9.
// The fast path takes the blur and the clipped detail in one vector pass
// where the folded blur is exact (FoldedBlurSum), has MixTiaoGuangDll write
// dst and adds the detail there in vector lanes.
void UnsharpEnhance(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t size, double sigma,
                    bool addDetail, float gain, const TiaoGuangParam& param);
// Its plain reference: KernelSmoothReference, a detail plane, a base plane
// and one pixel at a time.
void UnsharpEnhanceReference(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t size,
                             double sigma, bool addDetail, float gain, const TiaoGuangParam& param);

}  // namespace irproc

#endif
