// The temporal filter's rows in 16-bit lanes. Every step below gives the
// plain arithmetic's value exactly (TimeNoiseFilterPassReference):
//
// - Column sums S(x) = |c0 - p0| + |c1 - p1| and the window sum D = S(x - 1)
//   + S(x) + S(x + 1) + S(x + 2) are formed with saturating 16-bit adds. All
//   terms are non-negative, so a chain of saturating adds gives min(true sum,
//   65535), and m = D >> 3 becomes min(m, 8191). The weight is 0 for every m
//   at or above the line's zero point z = ceil(base / slope) (at most 141 for
//   the table), so m is taken as min(m, z) before the product: that changes
//   no weight, and m * slope <= z * slope < base + slope <= 5163 fits 16
//   bits. k = max(base - m * slope, 0) is a saturating subtraction, then
//   min(k, 4096).
// - The blend c + floor((p - c) * k / 4096) with t = |p - c| <= 65535 and
//   0 <= k < 4096: MulHigh(t, k * 16) = floor(t * k * 16 / 65536) = floor(t *
//   k / 4096), and the low half of t * (k * 16) is (t * k mod 4096) * 16,
//   zero exactly when t * k is a multiple of 4096. So p >= c gives c +
//   MulHigh, p < c gives c - MulHigh - (low half != 0), the floor of a
//   negative quotient. k = 4096 (k * 16 does not fit 16 bits) gives p. The
//   result lies between c and p, so no lane wraps.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "stripe/temporal_noise_filter_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "stripe/temporal_noise_filter_simd.h"

#include <algorithm>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Outputs per chunk of a row: the chunk's column sums stay in a buffer of a
// few kilobytes on the stack.
constexpr size_t TimeNoiseChunk = 1024;
// Room for one vector beyond the data (512 bytes: the widest SVE vector is 256).
constexpr size_t TimeNoiseLanePad = 256;

void TimeNoiseRowInteriorKernel(const uint16_t* c0, const uint16_t* p0, const uint16_t* c1, const uint16_t* p1,
                                uint16_t* out, uint16_t* prevOut, size_t width, int32_t slope, int32_t base) {
    using D = hn::ScalableTag<uint16_t>;
    const D d;
    const size_t lanes = hn::Lanes(d);
    static_assert(hn::MaxLanes(D()) <= TimeNoiseLanePad, "a vector fits the padding");
    const int32_t zeroAt = (base + slope - 1) / slope;
    const auto vSlope = hn::Set(d, static_cast<uint16_t>(slope));
    const auto vBase = hn::Set(d, static_cast<uint16_t>(base));
    const auto vZeroAt = hn::Set(d, static_cast<uint16_t>(zeroAt));
    const auto vFull = hn::Set(d, static_cast<uint16_t>(4096));
    const auto vZero = hn::Zero(d);
    const auto vOne = hn::Set(d, static_cast<uint16_t>(1));

    auto absDiff = [](hn::Vec<D> a, hn::Vec<D> b) { return hn::Sub(hn::Max(a, b), hn::Min(a, b)); };
    // Column sum of x .. x + lanes - 1.
    auto columns = [&](size_t x) {
        return hn::SaturatedAdd(absDiff(hn::LoadU(d, c0 + x), hn::LoadU(d, p0 + x)),
                                absDiff(hn::LoadU(d, c1 + x), hn::LoadU(d, p1 + x)));
    };
    auto column = [&](size_t x) -> uint16_t {
        auto ad = [](uint16_t a, uint16_t b) { return a > b ? a - b : b - a; };
        return static_cast<uint16_t>(std::min(ad(c0[x], p0[x]) + ad(c1[x], p1[x]), 65535));
    };
    // Outputs of lanes consecutive pixels from their column sums s[0 .. lanes + 2]
    // (s[i] is the sum of column x + i - 1) and their inputs c, p.
    auto blend = [&](const uint16_t* s, hn::Vec<D> c, hn::Vec<D> p) {
        const auto sum = hn::SaturatedAdd(hn::SaturatedAdd(hn::LoadU(d, s), hn::LoadU(d, s + 1)),
                                          hn::SaturatedAdd(hn::LoadU(d, s + 2), hn::LoadU(d, s + 3)));
        const auto m = hn::Min(hn::ShiftRight<3>(sum), vZeroAt);
        const auto k = hn::Min(hn::SaturatedSub(vBase, hn::Mul(m, vSlope)), vFull);
        const auto hi = hn::Max(c, p), lo = hn::Min(c, p);
        const auto t = hn::Sub(hi, lo);
        const auto k16 = hn::ShiftLeft<4>(k);
        const auto q = hn::MulHigh(t, k16);
        const auto inexact = hn::IfThenElseZero(hn::Ne(hn::Mul(t, k16), vZero), vOne);
        const auto down = hn::Sub(hn::Sub(c, q), inexact);
        const auto blended = hn::IfThenElse(hn::Eq(hi, p), hn::Add(c, q), down);
        return hn::IfThenElse(hn::Eq(k, vFull), p, blended);
    };

    // sums[j] holds S(x0 - 1 + j) for the chunk of outputs x0 .. x1 - 1.
    uint16_t sums[TimeNoiseChunk + 3 + TimeNoiseLanePad];
    // Column sums S(x0 - 1 + j) for j = from .. to - 1, read from cells no output
    // has overwritten yet; a last partial vector is taken again from to - lanes.
    auto fill = [&](size_t x0, size_t from, size_t to) {
        size_t j = from;
        if (to - from >= lanes) {
            for (; j + lanes <= to; j += lanes) hn::StoreU(columns(x0 - 1 + j), d, sums + j);
            if (j < to) hn::StoreU(columns(x0 - 1 + to - lanes), d, sums + to - lanes);
        } else {
            for (; j < to; ++j) sums[j] = column(x0 - 1 + j);
        }
    };

    const size_t end = width - 2;  // outputs 1 .. width - 3
    size_t previous = 0;           // outputs of the chunk before
    for (size_t x0 = 1; x0 < end;) {
        const size_t x1 = std::min(x0 + TimeNoiseChunk, end);
        const size_t count = x1 - x0;
        if (x0 == 1) {
            fill(x0, 0, count + 3);
        } else {
            // S(x0 - 1 .. x0 + 1) come from the chunk before: column x0 - 1 holds
            // an output already.
            std::memmove(sums, sums + previous, 3 * sizeof(uint16_t));
            fill(x0, 3, count + 3);
        }
        size_t i = 0;
        for (; i + lanes <= count; i += lanes) {
            const size_t x = x0 + i;
            const auto v = blend(sums + i, hn::LoadU(d, c0 + x), hn::LoadU(d, p0 + x));
            hn::StoreU(v, d, out + x);
            hn::StoreU(v, d, prevOut + x);
        }
        if (i < count) {
            // The last few outputs through copies, so that nothing is read or
            // written beyond the row.
            const size_t x = x0 + i, rest = count - i;
            uint16_t c[TimeNoiseLanePad] = {}, p[TimeNoiseLanePad] = {}, o[TimeNoiseLanePad];
            std::memcpy(c, c0 + x, rest * sizeof(uint16_t));
            std::memcpy(p, p0 + x, rest * sizeof(uint16_t));
            std::fill(sums + count + 3, sums + i + lanes + 3, uint16_t{0});
            hn::StoreU(blend(sums + i, hn::LoadU(d, c), hn::LoadU(d, p)), d, o);
            std::memcpy(out + x, o, rest * sizeof(uint16_t));
            std::memcpy(prevOut + x, o, rest * sizeof(uint16_t));
        }
        previous = count;
        x0 = x1;
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {
HWY_EXPORT(TimeNoiseRowInteriorKernel);
void TimeNoiseRowInteriorSimd(const uint16_t* c0, const uint16_t* p0, const uint16_t* c1, const uint16_t* p1,
                              uint16_t* out, uint16_t* prevOut, size_t width, int32_t slope, int32_t base) {
    HWY_DYNAMIC_DISPATCH(TimeNoiseRowInteriorKernel)(c0, p0, c1, p1, out, prevOut, width, slope, base);
}
}  // namespace irproc
#endif
