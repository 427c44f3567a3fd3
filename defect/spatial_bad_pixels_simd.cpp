// Vector kernel of the spatial bad-pixel detection
// (spatial_bad_pixels_simd.h), compiled once per instruction set and chosen
// at run time.
//
// A sample s differs from the centre c when |c - s| > T, that is when s lies
// outside [lo, hi] = [max(c - T, 0), min(c + T, 65535)] (the clamped ends
// change nothing: no sample lies beyond them). In 16-bit lanes, wrapping,
// s - lo lands in [0, hi - lo] exactly for the s inside, and in
// [65536 - lo, 65535], above hi - lo, for the s below lo; so s differs
// exactly when s - lo > hi - lo, unsigned. Flipping the top bit of both
// sides (s - (lo ^ 0x8000) and (hi - lo) ^ 0x8000) turns that into a signed
// 16-bit comparison, which every instruction set has. The counts reach at
// most 24 (the centre never differs from itself for T >= 0).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "defect/spatial_bad_pixels_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "defect/flagged_lanes-inl.h"

#include "defect/spatial_bad_pixels_simd.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace {

using DU = hn::ScalableTag<uint16_t>;
using DI = hn::RebindToSigned<DU>;
using VU = hn::Vec<DU>;
using VI = hn::Vec<DI>;

// Adds to differ, lane by lane, whether the samples at s differ.
HWY_INLINE VI CountTap(DU du, DI di, const uint16_t* s, VU lo2, VI range2, VI differ) {
    const VI t = hn::BitCast(di, hn::Sub(hn::LoadU(du, s), lo2));
    return hn::Sub(differ, hn::VecFromMask(di, hn::Gt(t, range2)));
}

// Mask of the lanes of centre[0..lanes) whose count exceeds half.
// Full = true: all five window rows, with the loops known to the compiler.
template <bool Full>
HWY_INLINE hn::Mask<DI> FlagVector(const uint16_t* c, ptrdiff_t stride, int32_t dyLo, int32_t dyHi, VU threshold,
                                   VI half) {
    const DU du;
    const DI di;
    const VU centre = hn::LoadU(du, c);
    const VU bias = hn::Set(du, 0x8000);
    const VU lo = hn::SaturatedSub(centre, threshold);
    const VU hi = hn::SaturatedAdd(centre, threshold);
    const VU lo2 = hn::Xor(lo, bias);
    const VI range2 = hn::BitCast(di, hn::Xor(hn::Sub(hi, lo), bias));
    VI differ = hn::Zero(di);
    const int32_t first = Full ? -2 : dyLo, last = Full ? 2 : dyHi;
    for (int32_t dy = first; dy <= last; ++dy) {
        const uint16_t* const row = c + dy * stride;
        differ = CountTap(du, di, row - 2, lo2, range2, differ);
        differ = CountTap(du, di, row - 1, lo2, range2, differ);
        if (dy != 0) differ = CountTap(du, di, row, lo2, range2, differ);
        differ = CountTap(du, di, row + 1, lo2, range2, differ);
        differ = CountTap(du, di, row + 2, lo2, range2, differ);
    }
    return hn::Gt(differ, half);
}

template <bool Full>
size_t FlagRun(const uint16_t* centre, ptrdiff_t stride, int32_t dyLo, int32_t dyHi, size_t len, uint16_t threshold,
               int32_t* flagged) {
    const DI di;
    const size_t lanes = hn::Lanes(di);
    const VU t = hn::Set(DU(), threshold);
    const int32_t samples = (dyHi - dyLo + 1) * 5;
    const VI half = hn::Set(di, static_cast<int16_t>(samples / 2));
    size_t found = 0;
    // Appends the flagged lanes of the vector at k from lane skip on.
    auto report = [&](size_t k, size_t skip, hn::Mask<DI> m) {
        found = AppendFlaggedLanes(di, m, k, skip, flagged, found);
    };
    size_t k = 0;
    if (len >= lanes) {
        // The smallest and largest sample of each window column (window
        // rows dyLo..dyHi), for the columns -2 .. len + 1 of the run.
        const DU du;
        const size_t span = len + 4;
        HWY_ALIGN uint16_t columnMin[SpatialFlagRunMax + 4 + HWY_MAX_BYTES / sizeof(uint16_t)];
        HWY_ALIGN uint16_t columnMax[SpatialFlagRunMax + 4 + HWY_MAX_BYTES / sizeof(uint16_t)];
        const uint16_t* const left = centre - 2;
        auto columns = [&](size_t j) {
            VU lo = hn::LoadU(du, left + dyLo * stride + j), hi = lo;
            for (int32_t dy = dyLo + 1; dy <= dyHi; ++dy) {
                const VU s = hn::LoadU(du, left + dy * stride + j);
                lo = hn::Min(lo, s);
                hi = hn::Max(hi, s);
            }
            hn::StoreU(lo, du, columnMin + j);
            hn::StoreU(hi, du, columnMax + j);
        };
        size_t j = 0;
        for (; j + lanes <= span; j += lanes) columns(j);
        if (j < span) columns(span - lanes);
        // A vector whose every window lies within [lo, hi] of its centre
        // (its smallest sample at or above lo, its largest at or below hi)
        // has no differing sample in any lane: nothing to count or flag.
        auto quiet = [&](size_t at) {
            const VU c = hn::LoadU(du, centre + at);
            VU lo = hn::LoadU(du, columnMin + at), hi = hn::LoadU(du, columnMax + at);
            for (size_t dx = 1; dx <= 4; ++dx) {
                lo = hn::Min(lo, hn::LoadU(du, columnMin + at + dx));
                hi = hn::Max(hi, hn::LoadU(du, columnMax + at + dx));
            }
            const VU below = hn::SaturatedSub(hn::SaturatedSub(c, t), lo);
            const VU above = hn::SaturatedSub(hi, hn::SaturatedAdd(c, t));
            return hn::AllFalse(du, hn::Ne(hn::Or(below, above), hn::Zero(du)));
        };
        for (; k + lanes <= len; k += lanes)
            if (!quiet(k)) report(k, 0, FlagVector<Full>(centre + k, stride, dyLo, dyHi, t, half));
        if (k < len) {
            // The last vector ends at len and overlaps the previous one;
            // only its new lanes are reported.
            const size_t last = len - lanes;
            if (!quiet(last)) report(last, k - last, FlagVector<Full>(centre + last, stride, dyLo, dyHi, t, half));
        }
        return found;
    }
    // A run shorter than one vector, one pixel at a time.
    for (; k < len; ++k) {
        const int32_t c = centre[k];
        int32_t differ = 0;
        for (int32_t dy = dyLo; dy <= dyHi; ++dy)
            for (int32_t dx = -2; dx <= 2; ++dx) {
                const int32_t d = c - static_cast<int32_t>(centre[static_cast<ptrdiff_t>(k) + dy * stride + dx]);
                differ += (d < 0 ? -d : d) > threshold;
            }
        if (differ > samples / 2) flagged[found++] = static_cast<int32_t>(k);
    }
    return found;
}

}  // namespace

size_t SpatialFlagRunKernel(const uint16_t* centre, ptrdiff_t stride, int32_t dyLo, int32_t dyHi, size_t len,
                            uint16_t threshold, int32_t* flagged) {
    if (dyLo == -2 && dyHi == 2) return FlagRun<true>(centre, stride, dyLo, dyHi, len, threshold, flagged);
    return FlagRun<false>(centre, stride, dyLo, dyHi, len, threshold, flagged);
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {
HWY_EXPORT(SpatialFlagRunKernel);
size_t SpatialFlagRunSimd(const uint16_t* centre, ptrdiff_t stride, int32_t dyLo, int32_t dyHi, size_t len,
                          uint16_t threshold, int32_t* flagged) {
    return HWY_DYNAMIC_DISPATCH(SpatialFlagRunKernel)(centre, stride, dyLo, dyHi, len, threshold, flagged);
}
}  // namespace irproc
#endif
