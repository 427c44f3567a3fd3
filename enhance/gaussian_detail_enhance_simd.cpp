// Vector kernels of the Gaussian unsharp enhancement: the largest sample (for
// the histogram of the dynamic range) and the clipped detail times the
// doubled gain added to the tone-mapped base. Compiled once per
// instruction set (Highway dynamic dispatch).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "enhance/gaussian_detail_enhance_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "enhance/gaussian_detail_enhance.h"
#include "enhance/gaussian_detail_enhance_simd.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

uint16_t MaxSampleKernel(const uint16_t* samples, size_t n) {
    const hn::ScalableTag<uint16_t> d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
    uint16_t best = 0;
    if (n >= lanes) {
        auto m = hn::Zero(d);
        for (; i + lanes <= n; i += lanes) m = hn::Max(m, hn::LoadU(d, samples + i));
        best = hn::GetLane(hn::MaxOfLanes(d, m));
    }
    for (; i < n; ++i) best = samples[i] > best ? samples[i] : best;
    return best;
}

// UnsharpPixel in float lanes: the same single-precision product and sum
// (two roundings, no fused multiply-add), then [0, 255] and truncation. v is
// never NaN (UnsharpPixel), so Max and Min limit it as the comparisons do;
// only a -0 may come out as +0, which truncates to the same byte.
void AddUnsharpDetailKernel(const int8_t* detail, uint8_t* image, size_t n, float doubled) {
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Rebind<int8_t, decltype(df)> d8;
    const hn::Rebind<uint8_t, decltype(df)> du8;
    const size_t lanes = hn::Lanes(df);
    const auto gain = hn::Set(df, doubled);
    const auto zero = hn::Zero(df);
    const auto top = hn::Set(df, 255.0f);
    size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto d = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(d8, detail + i)));
        const auto b = hn::ConvertTo(df, hn::PromoteTo(di, hn::LoadU(du8, image + i)));
        const auto v = hn::Min(hn::Max(hn::Add(hn::Mul(d, gain), b), zero), top);
        hn::StoreU(hn::DemoteTo(du8, hn::ConvertTo(di, v)), du8, image + i);
    }
    for (; i < n; ++i) image[i] = UnsharpPixel(detail[i], image[i], doubled);
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {

HWY_EXPORT(MaxSampleKernel);
HWY_EXPORT(AddUnsharpDetailKernel);

uint16_t MaxSampleSimd(const uint16_t* samples, size_t n) { return HWY_DYNAMIC_DISPATCH(MaxSampleKernel)(samples, n); }

void AddUnsharpDetailSimd(const int8_t* detail, uint8_t* image, size_t n, float doubled) {
    HWY_DYNAMIC_DISPATCH(AddUnsharpDetailKernel)(detail, image, n, doubled);
}

}  // namespace irproc
#endif
