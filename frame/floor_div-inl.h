// Exact floor quotients of 32-bit integer lanes for the vector kernels (there
// is no integer vector division): a single-precision estimate, corrected on
// the remainder where it may be one off. Included by the kernels' per-target
// compilation, once per instruction set.
#if defined(IRPROC_FRAME_FLOOR_DIV_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef IRPROC_FRAME_FLOOR_DIV_INL_H_
#undef IRPROC_FRAME_FLOOR_DIV_INL_H_
#else
#define IRPROC_FRAME_FLOOR_DIV_INL_H_
#endif

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {

#if HWY_TARGET != HWY_SCALAR

// floor(n / d), lane by lane, for d >= 1.
// kCorrect, for |n| + d < 2^31 and |n / d| < 2^22: the rounded operands and
// their rounded single-precision quotient are within 3.001 x 2^-24 of n / d
// relatively, so within 2^22 x 3.001 x 2^-24 < 1 of it, and the floor of the
// estimate is floor(n / d) or one of its neighbours. One step on the
// remainder r = n - q d (|q d| <= |n| + d: no overflow) corrects it: r < 0
// means q is one too large, r >= d one too small.
// !kCorrect, for |n| + d < 2^24 and |n / d| < 2^22: the floor of the
// rounded quotient is already exact. n and d convert exactly; for k =
// floor(n / d) < n / d the quotient lies at least 1 / d below k + 1, more
// than half the spacing of floats next to k + 1 (at most |k + 1| x 2^-24,
// and d |k + 1| <= |n| + d < 2^24), so it cannot round to k + 1, nor below
// k, which is a float. That whole number k (|k| <= 2^22) goes to an integer
// lane through its bits: k + 1.5 x 2^23 is exact and lies in [2^23, 2^24],
// where a float's bits are 0x4B400000 + k, which takes two operations
// instead of the conversion's range fix-ups.
template <bool kCorrect, class DI>
HWY_INLINE hwy::HWY_NAMESPACE::Vec<DI> FloorDiv(DI di, hwy::HWY_NAMESPACE::Vec<DI> n,
                                                 hwy::HWY_NAMESPACE::Vec<DI> d) {
    namespace hn = hwy::HWY_NAMESPACE;
    const hn::RebindToFloat<DI> df;
    const auto f = hn::Floor(hn::Div(hn::ConvertTo(df, n), hn::ConvertTo(df, d)));
    if (!kCorrect)
        return hn::Sub(hn::BitCast(di, hn::Add(f, hn::Set(df, 12582912.0f))), hn::Set(di, 0x4B400000));
    const auto q = hn::ConvertTo(di, f);
    const auto r = hn::Sub(n, hn::Mul(q, d));
    const auto one = hn::Set(di, 1);
    const auto down = hn::IfThenElse(hn::Lt(r, hn::Zero(di)), hn::Sub(q, one), q);
    return hn::IfThenElse(hn::Lt(r, d), down, hn::Add(down, one));
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#endif
