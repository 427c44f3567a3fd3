// Vector kernels of the vertical stripe removal. Compiled once per
// instruction set (Highway's foreach_target) and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "stripe/vertical_stripes_simd.cpp"  // NOLINT
#include "hwy/foreach_target.h"                               // IWYU pragma: keep
#include "hwy/highway.h"

#include "stripe/vertical_stripes_simd.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One pixel of AccumulateResidualRowSimd.
inline void AccumulatePixel(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, size_t x,
                            int32_t above, bool wrap, int32_t limit, int32_t* sum, int32_t* count, int32_t* weight) {
    const int32_t m = meanWeight[x];
    if (m <= above) return;
    int32_t r = static_cast<int32_t>(frame[x]) - static_cast<int32_t>(smoothed[x]);
    if (wrap) r = ((r + 32768) & 0xFFFF) - 32768;
    sum[x] += r < -limit ? -limit : (r > limit ? limit : r);
    count[x] += 1;
    if (weight != nullptr) weight[x] += m;
}

void AccumulateResidualRowKernel(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                                 size_t width, int32_t above, bool wrap, int32_t limit, int32_t* sum, int32_t* count,
                                 int32_t* weight) {
    size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> du16;
    const hn::RebindToSigned<decltype(du16)> di16;
    const hn::Half<decltype(du16)> dh16;
    const hn::Half<decltype(di16)> dhi16;
    const hn::Rebind<int32_t, decltype(dh16)> di32;
    const size_t lanes = hn::Lanes(du16), half = lanes / 2;
    const auto aboveV = hn::Set(di32, above);
    const auto hiV = hn::Set(di32, limit), loV = hn::Set(di32, -limit);
    const auto one = hn::Set(di32, 1);
    // Lanes of one half: residuals r and meanWeights m of pixels x0 ..
    // x0 + half - 1.
    auto add = [&](size_t x0, hn::Vec<decltype(di32)> r, hn::Vec<decltype(di32)> m) {
        const auto takes = hn::Gt(m, aboveV);
        const auto clamped = hn::Min(hn::Max(r, loV), hiV);
        hn::StoreU(hn::Add(hn::LoadU(di32, sum + x0), hn::IfThenElseZero(takes, clamped)), di32, sum + x0);
        hn::StoreU(hn::Add(hn::LoadU(di32, count + x0), hn::IfThenElseZero(takes, one)), di32, count + x0);
        if (weight != nullptr)
            hn::StoreU(hn::Add(hn::LoadU(di32, weight + x0), hn::IfThenElseZero(takes, m)), di32, weight + x0);
    };
    for (; x + lanes <= width; x += lanes) {
        const auto f = hn::LoadU(du16, frame + x), s = hn::LoadU(du16, smoothed + x);
        const auto m = hn::LoadU(du16, meanWeight + x);
        const auto mLo = hn::BitCast(di32, hn::PromoteTo(hn::RebindToUnsigned<decltype(di32)>(), hn::LowerHalf(dh16, m)));
        const auto mHi = hn::BitCast(di32, hn::PromoteTo(hn::RebindToUnsigned<decltype(di32)>(), hn::UpperHalf(dh16, m)));
        if (wrap) {
            // The 16-bit difference modulo 2^16, read as signed.
            const auto r = hn::BitCast(di16, hn::Sub(f, s));
            add(x, hn::PromoteTo(di32, hn::LowerHalf(dhi16, r)), mLo);
            add(x + half, hn::PromoteTo(di32, hn::UpperHalf(dhi16, r)), mHi);
        } else {
            const hn::RebindToUnsigned<decltype(di32)> du32;
            const auto rLo = hn::Sub(hn::BitCast(di32, hn::PromoteTo(du32, hn::LowerHalf(dh16, f))),
                                     hn::BitCast(di32, hn::PromoteTo(du32, hn::LowerHalf(dh16, s))));
            const auto rHi = hn::Sub(hn::BitCast(di32, hn::PromoteTo(du32, hn::UpperHalf(dh16, f))),
                                     hn::BitCast(di32, hn::PromoteTo(du32, hn::UpperHalf(dh16, s))));
            add(x, rLo, mLo);
            add(x + half, rHi, mHi);
        }
    }
#endif
    for (; x < width; ++x) AccumulatePixel(frame, smoothed, meanWeight, x, above, wrap, limit, sum, count, weight);
}

void CorrectColumnsKernel(uint16_t* image, size_t width, size_t height, const uint16_t* subtract, const uint16_t* add,
                          uint16_t maxValue) {
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> du16;
    const size_t lanes = hn::Lanes(du16);
    const auto top = hn::Set(du16, maxValue);
#endif
    for (size_t y = 0; y < height; ++y) {
        uint16_t* row = image + y * width;
        size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
        for (; x + lanes <= width; x += lanes) {
            const auto v = hn::SaturatedAdd(hn::LoadU(du16, row + x), hn::LoadU(du16, add + x));
            hn::StoreU(hn::Min(hn::SaturatedSub(v, hn::LoadU(du16, subtract + x)), top), du16, row + x);
        }
#endif
        for (; x < width; ++x) {
            int32_t v = static_cast<int32_t>(row[x]) + add[x];
            v = v > 65535 ? 65535 : v;
            v -= subtract[x];
            v = v < 0 ? 0 : v;
            row[x] = static_cast<uint16_t>(v > maxValue ? maxValue : v);
        }
    }
}

void CorrectPixelsKernel(uint16_t* image, const int16_t* offset, size_t n) {
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> du16;
    const hn::RebindToSigned<decltype(du16)> di16;
    const size_t lanes = hn::Lanes(du16);
    for (; i + lanes <= n; i += lanes) {
        const auto o = hn::LoadU(di16, offset + i);
        const auto negative = hn::Lt(o, hn::Zero(di16));
        // A negative offset is added (its magnitude, up to 32768, as a
        // 16-bit unsigned value), a positive one subtracted, both saturating.
        const auto up = hn::BitCast(du16, hn::IfThenElseZero(negative, hn::Neg(o)));
        const auto down = hn::BitCast(du16, hn::IfThenZeroElse(negative, o));
        hn::StoreU(hn::SaturatedSub(hn::SaturatedAdd(hn::LoadU(du16, image + i), up), down), du16, image + i);
    }
#endif
    for (; i < n; ++i) {
        const int32_t v = static_cast<int32_t>(image[i]) - offset[i];
        image[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {

HWY_EXPORT(AccumulateResidualRowKernel);
HWY_EXPORT(CorrectColumnsKernel);
HWY_EXPORT(CorrectPixelsKernel);

void AccumulateResidualRowSimd(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                               size_t width, int32_t above, bool wrap, int32_t limit, int32_t* sum, int32_t* count,
                               int32_t* weight) {
    HWY_DYNAMIC_DISPATCH(AccumulateResidualRowKernel)
    (frame, smoothed, meanWeight, width, above, wrap, limit, sum, count, weight);
}

void CorrectColumnsSimd(uint16_t* image, size_t width, size_t height, const uint16_t* subtract, const uint16_t* add,
                        uint16_t maxValue) {
    HWY_DYNAMIC_DISPATCH(CorrectColumnsKernel)(image, width, height, subtract, add, maxValue);
}

void CorrectPixelsSimd(uint16_t* image, const int16_t* offset, size_t n) {
    HWY_DYNAMIC_DISPATCH(CorrectPixelsKernel)(image, offset, n);
}

}  // namespace irproc
#endif
