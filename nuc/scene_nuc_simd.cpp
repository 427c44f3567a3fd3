// Vector kernels of the scene-based non-uniformity correction. Every result
// is the one of the plain code in scene_nuc.cpp; the comments give the bounds
// that make each lane operation exact.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "nuc/scene_nuc_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include <cmath>

#include "frame/byte_table-inl.h"
#include "frame/floor_div-inl.h"
#include "nuc/scene_nuc.h"
#include "nuc/scene_nuc_simd.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace {

// The twelve cells (dy, dx) that follow a centre in row-major order within
// its 5 x 5 window. Every pair of cells sharing a window is a cell p and
// p + o for one of these o; its range weight depends only on |v_p - v_q|, so
// it serves p's window (cell p + o) and that of p + o (cell p).
struct NucOffset {
    int32_t dy, dx;
};
constexpr NucOffset NucForward[] = {
    {0, 1},  {0, 2},                           //
    {1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2},  //
    {2, -2}, {2, -1}, {2, 0}, {2, 1}, {2, 2},  //
};
constexpr int32_t NucForwardCount = 12;
constexpr int32_t NucRingRows = NucWindowRadius + 1;  // rows whose forward weights are still read
constexpr int32_t NucSpanMax = NucStripColumns + 2 * NucWindowRadius;

// Working rows of one strip: local column j is frame column lo + j.
struct NucStrip {
    // For the pair of pixel (y, lo + j) and its cell o, in ring row y % 3:
    // its weight w and its term (v_cell - v_pixel) w, which the window of
    // the pixel adds and that of the cell subtracts.
    int32_t term[NucRingRows][NucForwardCount][NucSpanMax];
    uint16_t weight[NucRingRows][NucForwardCount][NucSpanMax];
    // Per centre of the current row: the sums of its twelve forward terms
    // and weights.
    int32_t forwardDev[NucSpanMax];
    int32_t forwardWeight[NucSpanMax];
    // floor(D / W) of the centres of the current row (see NucWindowDiffs).
    int32_t diff[NucSpanMax];
    // Sums of the input and of its squares over rows y - 2 .. y + 2.
    int32_t colSum[NucSpanMax];
    double colSq[NucSpanMax];
};

// The fixed-point weights split into bytes, sixteen entries per row, for
// byte table lookups: lo[k][i] and hi[k][i] are the low and high bytes of the
// weight of index min(16 k + i, 149). From row NucWeightHighRows on every
// high byte is 0 (weights of index >= NucWideWeightEntries are below 256), so
// those rows need no high-byte lookup; the count is a constant, so the row
// loop unrolls without a test per row.
constexpr int32_t NucWeightRows = (NucRangeWeightEntries + 15) / 16;
constexpr int32_t NucWeightHighRows = (NucWideWeightEntries + 15) / 16;
struct NucWeightBytes {
    alignas(16) uint8_t lo[NucWeightRows][16];
    alignas(16) uint8_t hi[NucWeightHighRows][16];
};

void NucSplitWeights(NucWeightBytes& t) {
    for (int32_t k = 0; k < NucWeightRows; ++k)
        for (int32_t i = 0; i < 16; ++i) {
            const int32_t d = 16 * k + i < NucRangeWeightEntries ? 16 * k + i : NucRangeWeightEntries - 1;
            const int32_t w = NucFixedWeights[static_cast<size_t>(d)];  // 1 .. 16384
            t.lo[k][i] = static_cast<uint8_t>(w & 0xFF);
            if (k < NucWeightHighRows) t.hi[k][i] = static_cast<uint8_t>(w >> 8);
        }
}

// floor(n / d) for d > 0, from the truncated quotient.
inline int32_t NucFloorDiv(int32_t n, int32_t d) {
    const int32_t q = n / d;
    return n % d < 0 ? q - 1 : q;
}

// One pair, pixel j of row p and its cell q[j]: its weight and its term.
inline void NucPairScalar(const uint16_t* p, const uint16_t* q, int32_t j, int32_t* term, uint16_t* weight) {
    const int32_t d = static_cast<int32_t>(q[j]) - p[j];
    const int32_t w = NucFixedWeights[static_cast<size_t>(NucRangeWeightIndex(d))];
    weight[j] = static_cast<uint16_t>(w);
    term[j] = d * w;  // |d| w(|d|) <= 347,760 (at |d| = 35), or |d| <= 65535 with w = 1
}

#if HWY_TARGET != HWY_SCALAR
// The weights of two vectors of indices 0 .. 149 (16-bit lanes); the row
// counts are constants, so the row loop unrolls without a test per row.
template <class D16>
HWY_INLINE void NucLookupWeights(D16 d16, hn::Vec<D16> index0, hn::Vec<D16> index1, const NucWeightBytes& t,
                                 hn::Vec<D16>& w0, hn::Vec<D16>& w1) {
    ByteTableLookup2(d16, index0, index1, &t.lo[0][0], &t.hi[0][0], NucWeightRows, NucWeightHighRows, w0, w1);
}
#endif

// The pairs of row y (pixel (y, lo + j) with its cells o inside the strip),
// for rows 0 .. height - 3, into ring row y % 3: their weights, and with
// kTerms their terms and, for the centres (2 <= j < span - 2), the sums of
// their forward terms and weights (NucWindowDiffs reads them; NucPairedDiffs
// needs the weights only). With wideReads
// the vectors also cover the four margin pixels, reading up to two samples
// beyond either end of the strip's rows (the caller guarantees that these
// lie inside corrected); the lanes of pairs whose cell leaves the strip are
// never read back.
template <bool kTerms>
void NucRowPairs(const uint16_t* corrected, int32_t width, int32_t lo, int32_t span, int32_t y, bool wideReads,
                 const NucWeightBytes& t, NucStrip& s) {
    const int32_t r = NucWindowRadius;
    const uint16_t* const p = corrected + static_cast<size_t>(y) * width + lo;
    // The cell of pixel 0 lies inside the frame: dx < 0 only with dy >= 1.
    const uint16_t* q[NucForwardCount];
    for (int32_t o = 0; o < NucForwardCount; ++o)
        q[o] = corrected + static_cast<size_t>(y + NucForward[o].dy) * width + (lo + NucForward[o].dx);
    int32_t(*const term)[NucSpanMax] = s.term[y % NucRingRows];
    uint16_t(*const weight)[NucSpanMax] = s.weight[y % NucRingRows];
    auto scalarPixel = [&](int32_t j) {
        int32_t dev = 0, total = 0;
        for (int32_t o = 0; o < NucForwardCount; ++o) {
            const int32_t dx = NucForward[o].dx;
            if (j + dx < 0 || j + dx >= span) continue;
            NucPairScalar(p, q[o], j, term[o], weight[o]);
            if (!kTerms) continue;
            dev += term[o][j];
            total += weight[o][j];
        }
        if (kTerms && j >= r && j < span - r) {
            s.forwardDev[j] = dev;
            s.forwardWeight[j] = total;
        }
    };
    bool vectorDone = false;
#if HWY_TARGET == HWY_SCALAR
    (void)t;  // one lane: the scalar loop does it all
    (void)wideReads;
#else
    const hn::ScalableTag<uint16_t> d16;
    const hn::Half<decltype(d16)> dh;
    const hn::Repartition<int32_t, decltype(d16)> d32;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d16)), H = N / 2;
    const auto lastEntry = hn::Set(d16, static_cast<uint16_t>(NucRangeWeightEntries - 1));
    const int32_t from = wideReads ? 0 : r, to = wideReads ? span : span - r;
    if (to - from >= N) {
        // The last vector is moved back to end at to: it recomputes some
        // lanes, with the same values.
        for (int32_t j = from;; j += N) {
            if (j > to - N) j = to - N;
            const auto a = hn::LoadU(d16, p + j);
            const auto aLo = kTerms ? hn::PromoteTo(d32, hn::LowerHalf(dh, a)) : hn::Zero(d32);
            const auto aHi = kTerms ? hn::PromoteTo(d32, hn::UpperHalf(dh, a)) : hn::Zero(d32);
            auto devLo = hn::Zero(d32), devHi = hn::Zero(d32), wLo = hn::Zero(d32), wHi = hn::Zero(d32);
            auto indexOf = [&](int32_t o) {
                const auto b = hn::LoadU(d16, q[o] + j);
                return hn::Min(hn::Or(hn::SaturatedSub(a, b), hn::SaturatedSub(b, a)), lastEntry);
            };
            auto addPair = [&](int32_t o, hn::Vec<decltype(d16)> w) {
                hn::StoreU(w, d16, weight[o] + j);
                if (!kTerms) return;
                const auto b = hn::LoadU(d16, q[o] + j);
                const auto wl = hn::PromoteTo(d32, hn::LowerHalf(dh, w)), wh = hn::PromoteTo(d32, hn::UpperHalf(dh, w));
                // (b - a) w: |b - a| <= 65535 and w <= 16384, below 2^30.
                const auto tl = hn::Mul(hn::Sub(hn::PromoteTo(d32, hn::LowerHalf(dh, b)), aLo), wl);
                const auto th = hn::Mul(hn::Sub(hn::PromoteTo(d32, hn::UpperHalf(dh, b)), aHi), wh);
                hn::StoreU(tl, d32, term[o] + j);
                hn::StoreU(th, d32, term[o] + j + H);
                devLo = hn::Add(devLo, tl);
                devHi = hn::Add(devHi, th);
                wLo = hn::Add(wLo, wl);
                wHi = hn::Add(wHi, wh);
            };
            for (int32_t o = 0; o < NucForwardCount; o += 2) {
                hn::Vec<decltype(d16)> w0, w1;
                NucLookupWeights(d16, indexOf(o), indexOf(o + 1), t, w0, w1);
                addPair(o, w0);
                addPair(o + 1, w1);
            }
            if (kTerms) {
                hn::StoreU(devLo, d32, s.forwardDev + j);
                hn::StoreU(devHi, d32, s.forwardDev + j + H);
                hn::StoreU(wLo, d32, s.forwardWeight + j);
                hn::StoreU(wHi, d32, s.forwardWeight + j + H);
            }
            if (j == to - N) break;
        }
        vectorDone = true;
    }
#endif
    if (vectorDone && wideReads) return;
    if (vectorDone) {
        for (int32_t j = 0; j < r; ++j) scalarPixel(j);
        for (int32_t j = span - r; j < span; ++j) scalarPixel(j);
    } else {
        for (int32_t j = 0; j < span; ++j) scalarPixel(j);
    }
}

// colSum and colSq over input rows y - 2 .. y + 2, from scratch at y = 2 and
// otherwise by adding row y + 2 and removing row y - 3. Every value is a
// whole number below 2^37, so the double sums are exact in any order.
void NucRawColumns(const uint16_t* image, int32_t width, int32_t lo, int32_t span, int32_t y, NucStrip& s) {
    const hn::ScalableTag<double> d64;
    const hn::Rebind<int32_t, decltype(d64)> d32;
    const hn::Rebind<uint16_t, decltype(d64)> d16;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d64));
    auto row = [&](int32_t r) { return image + static_cast<size_t>(r) * width + lo; };
    if (y == NucWindowRadius) {
        int32_t j = 0;
        for (; j + N <= span; j += N) {
            auto sum = hn::Zero(d32);
            auto sq = hn::Zero(d64);
            for (int32_t r = 0; r < 2 * NucWindowRadius + 1; ++r) {
                const auto v = hn::PromoteTo(d32, hn::LoadU(d16, row(r) + j));
                const auto vd = hn::PromoteTo(d64, v);
                sum = hn::Add(sum, v);
                sq = hn::Add(sq, hn::Mul(vd, vd));
            }
            hn::StoreU(sum, d32, s.colSum + j);
            hn::StoreU(sq, d64, s.colSq + j);
        }
        for (; j < span; ++j) {
            int32_t sum = 0;
            double sq = 0.0;
            for (int32_t r = 0; r < 2 * NucWindowRadius + 1; ++r) {
                const int32_t v = row(r)[j];
                sum += v;
                sq += static_cast<double>(v) * v;
            }
            s.colSum[j] = sum;
            s.colSq[j] = sq;
        }
        return;
    }
    const uint16_t* const in = row(y + NucWindowRadius);
    const uint16_t* const out = row(y - NucWindowRadius - 1);
    int32_t j = 0;
    for (; j + N <= span; j += N) {
        const auto a = hn::PromoteTo(d32, hn::LoadU(d16, in + j));
        const auto b = hn::PromoteTo(d32, hn::LoadU(d16, out + j));
        const auto ad = hn::PromoteTo(d64, a), bd = hn::PromoteTo(d64, b);
        hn::StoreU(hn::Sub(hn::Add(hn::LoadU(d32, s.colSum + j), a), b), d32, s.colSum + j);
        hn::StoreU(hn::Sub(hn::Add(hn::LoadU(d64, s.colSq + j), hn::Mul(ad, ad)), hn::Mul(bd, bd)), d64, s.colSq + j);
    }
    for (; j < span; ++j) {
        const int32_t a = in[j], b = out[j];
        s.colSum[j] += a - b;
        s.colSq[j] += static_cast<double>(a) * a - static_cast<double>(b) * b;
    }
}

// For the centres j of row y: D = the sum over the 24 other cells of (v - c)
// w, and W = 16384 + the sum of their weights (the centre weighs 16384 and
// adds nothing to D), then diff[j] = floor(D / W). The window's weighted sum
// S = c W + D is >= 0, so trunc(S / W) = c + floor(D / W): diff is the
// weighted mean minus c. The cells o give the forward sums of row y; each
// cell -o is the pixel of the pair (y - dy, j - dx) with cell o, whose term
// it subtracts.
//
// Bounds: |v - c| w(|v - c|) <= 347,760 inside the table and |v - c| <=
// 65535 with w = 1 beyond it, so |D| <= 24 x 347,760 < 2^23; 16384 <= W <=
// 409,600.
void NucWindowDiffs(int32_t span, int32_t y, NucStrip& s) {
    const int32_t r = NucWindowRadius;
    const hn::ScalableTag<int32_t> di;
    const hn::Rebind<float, decltype(di)> df;
    const hn::Rebind<uint16_t, decltype(di)> d16;
    const int32_t N = static_cast<int32_t>(hn::Lanes(di));
    if (span - 2 * r >= N) {
        const auto one = hn::Set(di, 1);
        const auto centreWeight = hn::Set(di, NucFixedWeights[0]);
        // The last vector moved back to end at span - 2 (same values again).
        for (int32_t j = r;; j += N) {
            if (j > span - r - N) j = span - r - N;
            auto dev = hn::LoadU(di, s.forwardDev + j);
            auto weight = hn::Add(hn::LoadU(di, s.forwardWeight + j), centreWeight);
            for (int32_t o = 0; o < NucForwardCount; ++o) {
                const int32_t ring = (y - NucForward[o].dy) % NucRingRows, at = j - NucForward[o].dx;
                dev = hn::Sub(dev, hn::LoadU(di, s.term[ring][o] + at));
                weight = hn::Add(weight, hn::PromoteTo(di, hn::LoadU(d16, s.weight[ring][o] + at)));
            }
            // floor(D / W): |D| and W are below 2^24, so both convert to
            // float exactly, and the rounded quotient (|D / W| < 2^9) lies
            // within 2^-15 of the true one: its floor is off by at most one,
            // which the remainder D - q W (|q W| < 2^28) shows and corrects.
            auto q = hn::ConvertTo(di, hn::Floor(hn::Div(hn::ConvertTo(df, dev), hn::ConvertTo(df, weight))));
            const auto rem = hn::Sub(dev, hn::Mul(q, weight));
            q = hn::IfThenElse(hn::Lt(rem, hn::Zero(di)), hn::Sub(q, one), q);
            q = hn::IfThenElse(hn::Gt(rem, hn::Sub(weight, one)), hn::Add(q, one), q);
            hn::StoreU(q, di, s.diff + j);
            if (j == span - r - N) break;
        }
        return;
    }
    for (int32_t j = r; j < span - r; ++j) {
        int32_t dev = s.forwardDev[j], weight = s.forwardWeight[j] + NucFixedWeights[0];
        for (int32_t o = 0; o < NucForwardCount; ++o) {
            const int32_t ring = (y - NucForward[o].dy) % NucRingRows, at = j - NucForward[o].dx;
            dev -= s.term[ring][o][at];
            weight += s.weight[ring][o][at];
        }
        s.diff[j] = NucFloorDiv(dev, weight);
    }
}

// For the centres j of row y, D, W and diff[j] = floor(D / W) as in
// NucWindowDiffs, from the weights alone: cell o of a centre c pairs it with
// its forward cell (y + dy, j + dx), under c's own forward weight (ring row
// y), and with its backward cell (y - dy, j - dx), under that pixel's forward
// weight (ring row y - dy); each adds (v - c) w to D and w to W.
//
// On the vectors the frame's corrected samples span at most 32767 levels
// (the caller checks it), so every v - c lies in [-32767, 32767] and its
// wrapped 16-bit difference is exact as int16; the weights (1 .. 16384) are
// int16 too. The products, exact in 32 bits, are taken two to a 32-bit lane
// (ReorderWidenMulAccumulate adds the products of the two 16-bit halves of a
// lane), so the centres are split into even and odd ones: the lane of even
// centre 2i holds its forward and its backward term (the backward one
// shifted up from lane 2i of its vector), that of odd centre 2i + 1 its
// forward term (shifted down) and its backward one; W likewise, as products
// with 1. |D| <= 24 x 347,760 < 2^23 and W <= 25 x 16384 (NucWindowDiffs),
// so |D| + W < 2^24 and the single-precision floor quotient is exact
// (FloorDiv<false>); |diff| <= 32767 as a weighted mean of the v - c.
// Strips narrower than a vector, and the one-lane target, take each centre
// in 32-bit sums, exact on any frame.
void NucPairedDiffs(const uint16_t* corrected, int32_t width, int32_t lo, int32_t span, int32_t y, NucStrip& s) {
    const int32_t r = NucWindowRadius;
    auto row = [&](int32_t yy) { return corrected + static_cast<size_t>(yy) * width + lo; };
    const uint16_t* const p = row(y);
    const uint16_t(*const weight)[NucSpanMax] = s.weight[y % NucRingRows];
    auto backWeights = [&](int32_t o) { return s.weight[(y - NucForward[o].dy) % NucRingRows][o]; };
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> du16;
    const hn::RebindToSigned<decltype(du16)> di16;
    const hn::Half<decltype(di16)> di16h;
    const hn::Repartition<int32_t, decltype(du16)> di32;
    const hn::Repartition<uint32_t, decltype(du16)> du32;
    const int32_t N = static_cast<int32_t>(hn::Lanes(du16)), H = N / 2;
    if (span - 2 * r >= N) {
        const auto ones = hn::Set(di16, 1);
        const auto centreWeight = hn::Set(di32, NucFixedWeights[0]);
        auto up = [&](hn::Vec<decltype(du16)> v) { return hn::BitCast(di16, hn::ShiftLeft<16>(hn::BitCast(du32, v))); };
        auto down = [&](hn::Vec<decltype(du16)> v) {
            return hn::BitCast(di16, hn::ShiftRight<16>(hn::BitCast(du32, v)));
        };
        // Each cell's forward and backward samples and weights for centre
        // r (|dx| <= r, so these stay inside their rows), read at j - r.
        const uint16_t *cellF[NucForwardCount], *cellB[NucForwardCount], *weightB[NucForwardCount];
        for (int32_t o = 0; o < NucForwardCount; ++o) {
            const int32_t dy = NucForward[o].dy, dx = NucForward[o].dx;
            cellF[o] = row(y + dy) + (r + dx);
            cellB[o] = row(y - dy) + (r - dx);
            weightB[o] = backWeights(o) + (r - dx);
        }
        // The last vector moved back to end at span - 2 (same values again).
        for (int32_t j = r;; j += N) {
            if (j > span - r - N) j = span - r - N;
            const auto c = hn::LoadU(du16, p + j);
            auto dE0 = hn::Zero(di32), dE1 = hn::Zero(di32), dO0 = hn::Zero(di32), dO1 = hn::Zero(di32);
            auto wE0 = hn::Zero(di32), wE1 = hn::Zero(di32), wO0 = hn::Zero(di32), wO1 = hn::Zero(di32);
            for (int32_t o = 0; o < NucForwardCount; ++o) {
                const auto dF = hn::Sub(hn::LoadU(du16, cellF[o] + (j - r)), c);
                const auto dB = hn::Sub(hn::LoadU(du16, cellB[o] + (j - r)), c);
                const auto wF = hn::LoadU(du16, weight[o] + j);
                const auto wB = hn::LoadU(du16, weightB[o] + (j - r));
                const auto aE = hn::OddEven(up(dB), hn::BitCast(di16, dF));
                const auto bE = hn::OddEven(up(wB), hn::BitCast(di16, wF));
                const auto aO = hn::OddEven(hn::BitCast(di16, dB), down(dF));
                const auto bO = hn::OddEven(hn::BitCast(di16, wB), down(wF));
                dE0 = hn::ReorderWidenMulAccumulate(di32, aE, bE, dE0, dE1);
                dO0 = hn::ReorderWidenMulAccumulate(di32, aO, bO, dO0, dO1);
                wE0 = hn::ReorderWidenMulAccumulate(di32, bE, ones, wE0, wE1);
                wO0 = hn::ReorderWidenMulAccumulate(di32, bO, ones, wO0, wO1);
            }
            const auto qE = FloorDiv<false>(di32, hn::RearrangeToOddPlusEven(dE0, dE1),
                                            hn::Add(hn::RearrangeToOddPlusEven(wE0, wE1), centreWeight));
            const auto qO = FloorDiv<false>(di32, hn::RearrangeToOddPlusEven(dO0, dO1),
                                            hn::Add(hn::RearrangeToOddPlusEven(wO0, wO1), centreWeight));
            // Both fit int16: back into lane order, then widened.
            const auto q = hn::OddEven(up(hn::BitCast(du16, qO)), hn::BitCast(di16, qE));
            hn::StoreU(hn::PromoteTo(di32, hn::LowerHalf(di16h, q)), di32, s.diff + j);
            hn::StoreU(hn::PromoteTo(di32, hn::UpperHalf(di16h, q)), di32, s.diff + j + H);
            if (j == span - r - N) break;
        }
        return;
    }
#endif
    for (int32_t j = r; j < span - r; ++j) {
        const int32_t c = p[j];
        int32_t dev = 0, total = NucFixedWeights[0];
        for (int32_t o = 0; o < NucForwardCount; ++o) {
            const int32_t dy = NucForward[o].dy, dx = NucForward[o].dx;
            const int32_t wF = weight[o][j], wB = backWeights(o)[j - dx];
            dev += (row(y + dy)[j + dx] - c) * wF + (row(y - dy)[j - dx] - c) * wB;
            total += wF + wB;
        }
        s.diff[j] = NucFloorDiv(dev, total);
    }
}

// Whether the n samples of corrected span at most 32767 levels.
bool NucRangeWithinInt16(const uint16_t* corrected, size_t n) {
    uint16_t low = 65535, high = 0;
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> du16;
    const size_t N = hn::Lanes(du16);
    if (n >= N) {
        auto vLow = hn::Set(du16, 65535), vHigh = hn::Zero(du16);
        for (; i + N <= n; i += N) {
            const auto v = hn::LoadU(du16, corrected + i);
            vLow = hn::Min(vLow, v);
            vHigh = hn::Max(vHigh, v);
        }
        low = hn::GetLane(hn::MinOfLanes(du16, vLow));
        high = hn::GetLane(hn::MaxOfLanes(du16, vHigh));
    }
#endif
    for (; i < n; ++i) {
        low = corrected[i] < low ? corrected[i] : low;
        high = corrected[i] > high ? corrected[i] : high;
    }
    return high - low <= 32767;
}

// The offsets of the centres of row y from diff and the raw column sums:
// m = trunc(sum / 25), variance = trunc(sq / 25) - m^2, g = min(trunc(2e8 /
// (variance + 1)), 1e8), e = diff * g / 1e8 in double precision, raised to
// -1 in (-1, 0), and the offset moves by trunc(e) within [-32767, 32767].
void NucLearnRow(int16_t* map, int32_t width, int32_t lo, int32_t span, int32_t y, const NucStrip& s) {
    const hn::ScalableTag<double> d64;
    const hn::Rebind<int32_t, decltype(d64)> d32;
    const hn::Rebind<float, decltype(d64)> df;
    const hn::Rebind<int16_t, decltype(d64)> d16;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d64));
    int16_t* const mrow = map + static_cast<size_t>(y) * width + lo;
    const int32_t r = NucWindowRadius;
    const auto area = hn::Set(d64, static_cast<double>(NucWindowArea));
    const auto areaF = hn::Set(df, static_cast<float>(NucWindowArea));
    const auto numerator = hn::Set(d64, NucGainNumerator);
    const auto ceiling = hn::Set(d64, NucGainCeiling);
    const auto oneD = hn::Set(d64, 1.0), minusOne = hn::Set(d64, -1.0), zeroD = hn::Zero(d64);
    const auto lowest = hn::Set(d32, -NucOffsetLimit), highest = hn::Set(d32, NucOffsetLimit);
    int32_t j = r;
    for (; j + N <= span - r; j += N) {
        const auto diff = hn::LoadU(d32, s.diff + j);
        auto step = hn::Zero(d32);
        // A zero diff gives e = 0 whatever the gain.
        if (!hn::AllTrue(d32, hn::Eq(diff, hn::Zero(d32)))) {
            const auto sum = hn::Add(hn::Add(hn::Add(hn::LoadU(d32, s.colSum + j - 2), hn::LoadU(d32, s.colSum + j - 1)),
                                             hn::Add(hn::LoadU(d32, s.colSum + j), hn::LoadU(d32, s.colSum + j + 1))),
                                     hn::LoadU(d32, s.colSum + j + 2));
            const auto sq = hn::Add(hn::Add(hn::Add(hn::LoadU(d64, s.colSq + j - 2), hn::LoadU(d64, s.colSq + j - 1)),
                                            hn::Add(hn::LoadU(d64, s.colSq + j), hn::LoadU(d64, s.colSq + j + 1))),
                                    hn::LoadU(d64, s.colSq + j + 2));
            // m: the sum (< 2^21) converts exactly; a quotient that is not
            // whole lies >= 1/25 from the whole numbers, far more than the
            // rounding of a float below 2^16 (2^-9), so it truncates right.
            const auto m = hn::PromoteTo(d64, hn::ConvertTo(d32, hn::Div(hn::ConvertTo(df, sum), areaF)));
            // trunc(sq / 25): sq < 2^37 is exact, the quotient < 2^33 rounds
            // by at most 2^-20, far less than 1/25.
            const auto variance = hn::Sub(hn::Trunc(hn::Div(sq, area)), hn::Mul(m, m));
            // The plain code's double operations, in its order.
            auto g = hn::Trunc(hn::Div(numerator, hn::Add(variance, oneD)));
            g = hn::Min(g, ceiling);
            auto e = hn::Div(hn::Mul(hn::PromoteTo(d64, diff), g), ceiling);
            e = hn::IfThenElse(hn::And(hn::Lt(e, zeroD), hn::Gt(e, minusOne)), minusOne, e);
            step = hn::DemoteTo(d32, e);  // truncates; |e| <= 65535
        }
        const auto updated = hn::Add(hn::PromoteTo(d32, hn::LoadU(d16, mrow + j)), step);
        hn::StoreU(hn::DemoteTo(d16, hn::Min(hn::Max(updated, lowest), highest)), d16, mrow + j);
    }
    for (; j < span - r; ++j) {
        const int32_t diff = s.diff[j];
        int32_t step = 0;
        if (diff != 0) {
            const int64_t sum = static_cast<int64_t>(s.colSum[j - 2]) + s.colSum[j - 1] + s.colSum[j] + s.colSum[j + 1] +
                                s.colSum[j + 2];
            const double sq = s.colSq[j - 2] + s.colSq[j - 1] + s.colSq[j] + s.colSq[j + 1] + s.colSq[j + 2];
            const int64_t m = sum / NucWindowArea;
            const int64_t variance = static_cast<int64_t>(sq) / NucWindowArea - m * m;
            double g = std::trunc(NucGainNumerator / static_cast<double>(variance + 1));
            if (g > NucGainCeiling) g = NucGainCeiling;
            double e = static_cast<double>(diff) * g / NucGainCeiling;
            if (e < 0.0 && e > -1.0) e = -1.0;
            step = static_cast<int32_t>(e);
        }
        mrow[j] = static_cast<int16_t>(Clamp<int32_t>(mrow[j] + step, -NucOffsetLimit, NucOffsetLimit));
    }
}

}  // namespace

void NucLearnInteriorKernel(const uint16_t* image, const uint16_t* corrected, size_t correctedSize, int16_t* map,
                            int32_t width, int32_t height) {
    const int32_t r = NucWindowRadius;
    if (width <= 2 * r || height <= 2 * r) return;
    NucStrip s;
    NucWeightBytes t;
    NucSplitWeights(t);
    // The pairs of the margin pixels read up to two samples past the end
    // of the frame's last row (and before its first, which stays inside).
    const bool wideReads = static_cast<size_t>(width) * static_cast<size_t>(height) + 2 <= correctedSize;
    // The 16-bit products of NucPairedDiffs need corrected samples that span
    // at most 32767 levels; other frames take the 32-bit terms of
    // NucWindowDiffs.
    const bool paired = NucRangeWithinInt16(corrected, static_cast<size_t>(width) * static_cast<size_t>(height));
    // Strips of at most NucStripColumns centres, of equal widths (so that
    // none is left too narrow for the vectors), with two margin columns on
    // either side, each walked top down; row y's forward weights reach rows
    // y .. y + 2, so rows below height - 3 hold none and no centre.
    const int32_t centres = width - 2 * r;
    const int32_t strips = (centres + NucStripColumns - 1) / NucStripColumns;
    const int32_t perStrip = (centres + strips - 1) / strips;
    for (int32_t x0 = r; x0 < width - r; x0 += perStrip) {
        const int32_t x1 = x0 + perStrip < width - r ? x0 + perStrip : width - r;
        const int32_t lo = x0 - r, span = x1 - x0 + 2 * r;
        for (int32_t y = 0; y <= height - 1 - r; ++y) {
            if (paired)
                NucRowPairs<false>(corrected, width, lo, span, y, wideReads, t, s);
            else
                NucRowPairs<true>(corrected, width, lo, span, y, wideReads, t, s);
            if (y < r) continue;
            NucRawColumns(image, width, lo, span, y, s);
            if (paired)
                NucPairedDiffs(corrected, width, lo, span, y, s);
            else
                NucWindowDiffs(span, y, s);
            NucLearnRow(map, width, lo, span, y, s);
        }
    }
}

void NucApplyOffsetsKernel(const uint16_t* image, const int16_t* map, uint16_t* corrected, int32_t n) {
    const hn::ScalableTag<int32_t> d32;
    const hn::Rebind<uint16_t, decltype(d32)> du16;
    const hn::Rebind<int16_t, decltype(d32)> di16;
    const int32_t N = static_cast<int32_t>(hn::Lanes(d32));
    int32_t i = 0;
    // The sum lies in [-32768, 98302]; the demotion to 16 bits saturates,
    // which is the clamp to [0, 65535].
    for (; i + N <= n; i += N) {
        const auto v = hn::Add(hn::PromoteTo(d32, hn::LoadU(du16, image + i)), hn::PromoteTo(d32, hn::LoadU(di16, map + i)));
        hn::StoreU(hn::DemoteTo(du16, v), du16, corrected + i);
    }
    for (; i < n; ++i) corrected[i] = static_cast<uint16_t>(Clamp(static_cast<int32_t>(image[i]) + map[i], 0, 65535));
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {

HWY_EXPORT(NucLearnInteriorKernel);
HWY_EXPORT(NucApplyOffsetsKernel);

void NucLearnInteriorSimd(const uint16_t* image, const uint16_t* corrected, size_t correctedSize, int16_t* map,
                          int32_t width, int32_t height) {
    HWY_DYNAMIC_DISPATCH(NucLearnInteriorKernel)(image, corrected, correctedSize, map, width, height);
}

void NucApplyOffsetsSimd(const uint16_t* image, const int16_t* map, uint16_t* corrected, int32_t n) {
    HWY_DYNAMIC_DISPATCH(NucApplyOffsetsKernel)(image, map, corrected, n);
}

}  // namespace irproc
#endif
