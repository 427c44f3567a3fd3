// Vector kernels of the range window smoothing one row high. Compiled once
// per instruction set (Highway's foreach_target) and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "frame/range_window_simd.cpp"  // NOLINT
#include "hwy/foreach_target.h"                          // IWYU pragma: keep
#include "hwy/highway.h"

#include <type_traits>

#include "frame/byte_table-inl.h"
#include "frame/floor_div-inl.h"
#include "frame/range_window_simd.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The weight of a difference d, one lane: the same int16 steps as
// StripeLinearWeight for the line, the entry for a table.
inline uint16_t PairWeight(const RowWindowWeights& w, uint16_t d) {
    if (w.table16 != nullptr) return w.table16[d < w.lastIndex ? d : w.lastIndex];
    const uint16_t near = d < w.beyond ? d : w.beyond;
    int16_t x = static_cast<int16_t>(w.base - static_cast<int16_t>(w.slope * static_cast<int16_t>(near)));
    x = x < 0 ? int16_t{0} : x;
    x = x > 4096 ? int16_t{4096} : x;
    return near == w.beyond ? uint16_t{0} : static_cast<uint16_t>(x);
}

// One pixel of the interior from the pair weights, in 64-bit sums: the form
// of range_window::RowInterior. Used where a row is shorter than a vector,
// and on the one-lane target.
inline void InteriorPixel(const uint16_t* v, size_t stride, int32_t hx, int64_t w0, const uint16_t* pairs, int32_t x,
                          uint16_t* smoothed, uint16_t* meanWeight, int32_t out, int32_t flagFrom) {
    int64_t s = static_cast<int64_t>(v[x]) * w0, t = w0;
    for (int32_t k = 1; k <= hx; ++k) {
        const uint16_t* pk = pairs + static_cast<size_t>(k - 1) * stride;
        const int64_t right = pk[x], left = pk[x - k];
        s += v[x + k] * right + v[x - k] * left;
        t += right + left;
    }
    smoothed[out] = t == 0 ? v[x] : static_cast<uint16_t>(s / t);
    meanWeight[out] = flagFrom >= 0 ? uint16_t{t >= flagFrom} : static_cast<uint16_t>(t / (2 * hx + 1));
}


#if HWY_TARGET != HWY_SCALAR
// The pair weights of one distance k from the byte tables of a short table
// (byteRows > 0, at most kRows, an even count: rows past the table's last
// hold 0): min(d, 255) is the index, and a row past byteRows keeps 0. Two
// vectors at a time (one twice over where the row holds fewer); the last
// step overlaps its predecessor (same values).
template <int32_t kRows>
void BytePairRow(const uint16_t* v, int32_t first, int32_t hi, int32_t k, const RowWindowWeights& weights,
                 int32_t lanes, uint16_t* pk) {
    const hn::ScalableTag<uint16_t> du16;
    const hn::Repartition<uint8_t, decltype(du16)> du8;
    const ByteTableRows<kRows, decltype(du8)> tables(du8, weights.lowBytes, weights.highBytes, weights.highRows);
    const auto top = hn::Set(du16, 255);
    auto difference = [&](int32_t j) {
        const auto a = hn::LoadU(du16, v + j), b = hn::LoadU(du16, v + j + k);
        return hn::Min(hn::Or(hn::SaturatedSub(a, b), hn::SaturatedSub(b, a)), top);
    };
    const int32_t step = hi - first >= 2 * lanes ? 2 * lanes : lanes;
    for (int32_t j = first;; j += step) {
        if (j > hi - step) j = hi - step;
        auto w0 = hn::Zero(du16), w1 = w0;
        tables.Lookup2(du16, difference(j), difference(j + step - lanes), w0, w1);
        hn::StoreU(w0, du16, pk + j);
        hn::StoreU(w1, du16, pk + j + step - lanes);
        if (j == hi - step) break;
    }
}
#endif

// The pair weights of one distance k: pk[j] = the weight of |v[j + k] -
// v[j]| for j = first .. hi - 1.
template <bool kTable>
void PairRow(const uint16_t* v, int32_t first, int32_t hi, int32_t k, const RowWindowWeights& weights,
             int32_t lanes, uint16_t* pk) {
    if (hi - first < lanes) {
        for (int32_t j = first; j < hi; ++j)
            pk[j] = PairWeight(weights, static_cast<uint16_t>(v[j] > v[j + k] ? v[j] - v[j + k] : v[j + k] - v[j]));
        return;
    }
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> du16;
    const hn::RebindToSigned<decltype(du16)> di16;
    auto difference = [&](int32_t j) {
        const auto a = hn::LoadU(du16, v + j), b = hn::LoadU(du16, v + j + k);
        return hn::Or(hn::SaturatedSub(a, b), hn::SaturatedSub(b, a));
    };
    if (kTable && weights.byteRows > 0) {
        // byteRows is 1 .. 16 (reach <= 254).
        WithEvenRowCount(weights.byteRows,
                         [&](auto rows) { BytePairRow<decltype(rows)::value>(v, first, hi, k, weights, lanes, pk); });
        return;
    }
    const auto beyond = hn::Set(du16, weights.beyond);
    const auto base = hn::Set(di16, weights.base), slope = hn::Set(di16, weights.slope);
    const auto zero = hn::Zero(di16), top = hn::Set(di16, 4096);
    const auto lastIndex = hn::Set(du16, weights.lastIndex);
    // Full vectors; the last one overlaps its predecessor (same values).
    for (int32_t j = first;; j += lanes) {
        if (j > hi - lanes) j = hi - lanes;
        const auto d = difference(j);
        if (kTable) {
            // The indices here; the entries are read below.
            hn::StoreU(hn::Min(d, lastIndex), du16, pk + j);
        } else {
            const auto near = hn::Min(d, beyond);
            // Wrapping int16 products and differences, as the casts of PairWeight.
            auto x = hn::Sub(base, hn::Mul(slope, hn::BitCast(di16, near)));
            x = hn::Min(hn::Max(x, zero), top);
            hn::StoreU(hn::IfThenZeroElse(hn::Eq(near, beyond), hn::BitCast(du16, x)), du16, pk + j);
        }
        if (j == hi - lanes) break;
    }
    // One load per entry: cheaper than vector gathers of 32-bit entries.
    if (kTable) {
        const uint16_t* table = weights.table16;
        int32_t j = first;
        for (; j + 4 <= hi; j += 4) {
            const uint16_t a = table[pk[j]], b = table[pk[j + 1]], c = table[pk[j + 2]], e = table[pk[j + 3]];
            pk[j] = a;
            pk[j + 1] = b;
            pk[j + 2] = c;
            pk[j + 3] = e;
        }
        for (; j < hi; ++j) pk[j] = table[pk[j]];
    }
#else
    (void)weights;
#endif
}

void RowWindowKernel(const uint16_t* v, int32_t width, int32_t hx, const RowWindowWeights& weightsIn,
                     uint16_t* pairs, uint16_t* smoothed, uint16_t* meanWeight, int32_t flagFrom) {
    // A copy, so that the stores below cannot be taken to change it.
    const RowWindowWeights weights = weightsIn;
    // The centres are v[hx .. hx + width - 1]; output x is the centre hx + x.
    const int32_t lo = hx, hi = width + hx;
    const size_t stride = static_cast<size_t>(width) + 2 * static_cast<size_t>(hx);
    const uint16_t w0 = PairWeight(weights, 0);
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> du16;
    const hn::RebindToSigned<decltype(du16)> di16;
    const hn::Repartition<int32_t, decltype(du16)> di32;
    const hn::Repartition<uint32_t, decltype(du16)> du32;
    const int32_t lanes = static_cast<int32_t>(hn::Lanes(du16));
#else
    const int32_t lanes = 1 << 30;  // every row is "shorter than a vector": lane by lane
#endif
    // pairs[(k - 1) stride + j]: the weight of cells j and j + k, j = lo - k .. hi - 1.
    for (int32_t k = 1; k <= hx; ++k) {
        uint16_t* pk = pairs + static_cast<size_t>(k - 1) * stride;
        if (weights.table16 != nullptr)
            PairRow<true>(v, lo - k, hi, k, weights, lanes, pk);
        else
            PairRow<false>(v, lo - k, hi, k, weights, lanes, pk);
    }
    if (width < lanes) {
        for (int32_t x = lo; x < hi; ++x) InteriorPixel(v, stride, hx, w0, pairs, x, smoothed, meanWeight, x - lo, flagFrom);
        return;
    }
#if HWY_TARGET != HWY_SCALAR
    // Each pixel's sums, as W and the deviation sum D = sum of (v - c) x w:
    // smoothed = floor(S / W) = c + floor(D / W) since S = D + c W. A
    // difference v - c with a weight above 0 lies within +-reach <= 32767,
    // so its wrapped int16 form is exact, and where the weight is 0 the
    // product is 0 whatever the form. ReorderWidenMulAccumulate adds the
    // products of the two 16-bit halves of a 32-bit lane, those of pixels 2i
    // and 2i + 1: summed over the terms in natural order they give T_i =
    // D(2i) + D(2i + 1), and with the weights of the odd pixels masked to 0
    // they give D(2i) alone; D(2i + 1) = T_i - D(2i). The partial sums of
    // D(2i) are sums of some of its terms, whose magnitudes add up to below
    // 2^31 (RowWindowSumBound), so they are exact; T_i, in lanes that wrap
    // modulo 2^32, may not be, but T_i - D(2i) is D(2i + 1) modulo 2^32,
    // and so D(2i + 1) itself, which lies within the same bound.
    // The pair weights of a distance k sum to at most 2 x largest <= 65534;
    // up to `group` of them add up in 16-bit lanes before they are widened.
    const int32_t group = weights.largest == 0 ? hx + 1 : 65535 / (2 * weights.largest);
    const auto low16 = hn::Set(di32, 0xFFFF);
    const auto evenLanes = hn::BitCast(du16, low16);  // the 16-bit lanes of the even pixels
    const auto area = hn::Set(di32, 2 * hx + 1);
    const auto one = hn::Set(di32, 1);
    const auto flag = hn::Set(di32, flagFrom);
    const auto centreWeight = hn::Set(di32, w0);
    // |D| + W < 2^24: the quotient needs no correction step.
    const bool small = RowWindowSumBound(weights, hx) < (int64_t{1} << 24);
    // The half widths of windows 3 .. 15 as constants, so that the distance
    // loop unrolls.
    auto blocks = [&](auto halfWidth) {
    const int32_t hxN = decltype(halfWidth)::value > 0 ? decltype(halfWidth)::value : hx;
    for (int32_t x = lo;; x += lanes) {
        if (x > hi - lanes) x = hi - lanes;
        const auto c = hn::LoadU(du16, v + x);
        auto s0e = hn::Zero(di32), s1e = hn::Zero(di32), s0t = hn::Zero(di32), s1t = hn::Zero(di32);
        auto we = centreWeight, wo = centreWeight;
        auto w16 = hn::Zero(du16);
        int32_t inGroup = 0;
        for (int32_t k = 1; k <= hxN; ++k) {
            const uint16_t* pk = pairs + static_cast<size_t>(k - 1) * stride;
            const auto pR = hn::LoadU(du16, pk + x), pL = hn::LoadU(du16, pk + x - k);
            const auto dR = hn::BitCast(di16, hn::Sub(hn::LoadU(du16, v + x + k), c));
            const auto dL = hn::BitCast(di16, hn::Sub(hn::LoadU(du16, v + x - k), c));
            s0t = hn::ReorderWidenMulAccumulate(di32, dR, hn::BitCast(di16, pR), s0t, s1t);
            s0t = hn::ReorderWidenMulAccumulate(di32, dL, hn::BitCast(di16, pL), s0t, s1t);
            s0e = hn::ReorderWidenMulAccumulate(di32, dR, hn::BitCast(di16, hn::And(pR, evenLanes)), s0e, s1e);
            s0e = hn::ReorderWidenMulAccumulate(di32, dL, hn::BitCast(di16, hn::And(pL, evenLanes)), s0e, s1e);
            w16 = hn::Add(w16, hn::Add(pR, pL));
            if (++inGroup == group || k == hxN) {
                we = hn::Add(we, hn::And(hn::BitCast(di32, w16), low16));
                wo = hn::Add(wo, hn::BitCast(di32, hn::ShiftRight<16>(hn::BitCast(du32, w16))));
                w16 = hn::Zero(du16);
                inGroup = 0;
            }
        }
        const auto de = hn::RearrangeToOddPlusEven(s0e, s1e);
        const auto dO = hn::Sub(hn::RearrangeToOddPlusEven(s0t, s1t), de);
        auto qe = de, qo = dO;
        if (small) {
            qe = FloorDiv<false>(di32, de, hn::Max(we, one));
            qo = FloorDiv<false>(di32, dO, hn::Max(wo, one));
        } else {
            qe = FloorDiv<true>(di32, de, hn::Max(we, one));
            qo = FloorDiv<true>(di32, dO, hn::Max(wo, one));
        }
        // W + area < 2^24 always (RowWindowSimdFits: W <= 65 x 32767). The
        // flags instead: W >= flagFrom, 1 or 0.
        auto me = we, mo = wo;
        if (flagFrom >= 0) {
            me = hn::IfThenElseZero(hn::Not(hn::Lt(we, flag)), one);
            mo = hn::IfThenElseZero(hn::Not(hn::Lt(wo, flag)), one);
        } else {
            me = FloorDiv<false>(di32, we, area);
            mo = FloorDiv<false>(di32, wo, area);
        }
        // W = 0 leaves D = 0 and q = 0: the centre itself.
        const auto se = hn::Add(hn::And(hn::BitCast(di32, c), low16), qe);
        const auto so = hn::Add(hn::BitCast(di32, hn::ShiftRight<16>(hn::BitCast(du32, c))), qo);
        hn::StoreU(hn::OddEven(hn::BitCast(du16, hn::ShiftLeft<16>(so)), hn::BitCast(du16, se)), du16,
                   smoothed + (x - lo));
        hn::StoreU(hn::OddEven(hn::BitCast(du16, hn::ShiftLeft<16>(mo)), hn::BitCast(du16, me)), du16,
                   meanWeight + (x - lo));
        if (x == hi - lanes) break;
    }
    };
    switch (hx) {
        case 1: blocks(std::integral_constant<int32_t, 1>()); break;
        case 2: blocks(std::integral_constant<int32_t, 2>()); break;
        case 3: blocks(std::integral_constant<int32_t, 3>()); break;
        case 4: blocks(std::integral_constant<int32_t, 4>()); break;
        case 5: blocks(std::integral_constant<int32_t, 5>()); break;
        case 6: blocks(std::integral_constant<int32_t, 6>()); break;
        case 7: blocks(std::integral_constant<int32_t, 7>()); break;
        default: blocks(std::integral_constant<int32_t, 0>()); break;
    }
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {

HWY_EXPORT(RowWindowKernel);

void RowWindowSimd(const uint16_t* padded, int32_t width, int32_t hx, const RowWindowWeights& weights,
                   uint16_t* pairs, uint16_t* smoothed, uint16_t* meanWeight, int32_t flagFrom) {
    HWY_DYNAMIC_DISPATCH(RowWindowKernel)(padded, width, hx, weights, pairs, smoothed, meanWeight, flagFrom);
}

}  // namespace irproc
#endif
