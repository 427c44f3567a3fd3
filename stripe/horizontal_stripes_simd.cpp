// Vector kernels of the horizontal stripe removal, one copy per instruction
// set (Highway's dynamic dispatch picks the best one the CPU has).
//
// The window smoothing. A table lookup per pair of cells costs far more in
// vector lanes (a gather, or one load per lane) than the rest of the pair's
// arithmetic, so the weight of a grey-level difference d is computed
// instead: 4096 x 2^(-d^2 c) + 0.5, truncated, with c close to
// log2(e) / (2 sigma^2), in single precision by a fixed sequence of
// operations (BiasedWeightOf). That sequence is evaluated once per call for every
// index of the table, 0 .. 999, by the same code on the same instruction set
// as the smoothing, and compared entry by entry with the table: the kernel
// runs only when every entry is reproduced, after a few neighbouring values
// of c and up to MaxExceptions corrected entries (below 999) have been
// tried. Differences of 999 or more all give the value of 999 (the
// clamping below). So the weights are the table's, whatever the rounding of
// the approximation, and the sums are exact integers (see SmoothStrips).
// Two forms of the sequence: a degree-4 polynomial, tried first and taken
// only when it reproduces every entry without corrections (the tables of
// most sigmas, the tool's 40 among them), and the degree-6 one with up to
// MaxExceptions corrected entries; each kernel is compiled for both.
// The fused removal has a second form for short tables (every entry from
// index 255 on 0, the tool's sigma 40 among them): the weights read from
// byte tables by byte shuffles, with the sums in 16-bit lanes
// (BytesRemoveStrips), fewer operations per pair than the computed weights.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "stripe/horizontal_stripes_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "hwy/aligned_allocator.h"
#include "stripe/horizontal_stripes_simd.h"
#include "frame/byte_table-inl.h"
#include "frame/floor_div-inl.h"
#include "frame/range_window_simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#ifndef IRPROC_STRIPE_HORIZONTAL_STRIPES_SIMD_ONCE
#define IRPROC_STRIPE_HORIZONTAL_STRIPES_SIMD_ONCE
namespace irproc {
namespace hor_stripe_simd {

// Table indices (grey-level differences) the weights are checked on.
constexpr int32_t TableEntries = 1000;
// Entries the approximation may get wrong and have corrected one by one.
constexpr int32_t MaxExceptions = 4;
// Bytes of the ring of rows and sums a strip of columns keeps (kept within
// the first-level cache).
constexpr size_t RingBytes = 32768;

// The constants of the weights: c, the largest exponent t (every difference
// of 999 or more gives that of 999; t of 24 already gives weight 0), and the
// corrected entries, by the square of their difference.
struct WeightFit {
    bool shortForm;  // the degree-4 polynomial (no exceptions) or the degree-6 one
    float c;
    float largestExponent;
    int32_t exceptions;
    float exceptionSquare[MaxExceptions];
    float exceptionWeight[MaxExceptions];
};

// 4096 x 2^-f on [-1/2, 1/2]: least-squares polynomial (relative error
// below 2e-8), coefficients of f^0 .. f^6.
constexpr float PowerPolynomial[7] = {4096.0f,     -2839.13086f, 983.96759f,   -227.341476f,
                                      39.3974571f, -5.48858261f, 0.628226876f};
// The same to degree 4, interpolating at the Chebyshev nodes (relative error
// below 3.5e-6): 4096 x 2^-f is then off by up to 0.02, which still rounds
// to the table's entry for every difference of most tables (sigma 40
// included), a fifth fewer operations per weight. Taken only where it does,
// with no corrected entries.
constexpr float ShortPowerPolynomial[5] = {4096.0f, -2839.0238f, 983.955417f, -229.056413f, 39.5934454f};
// 2^23: the float 2^23 + w, w a whole number below 2^23, holds w in the low
// bits of its significand; its bits as int32 are WeightBiasBits + w.
constexpr float WeightBias = 8388608.0f;
constexpr uint32_t WeightBiasBits = 0x4B000000u;

}  // namespace hor_stripe_simd
}  // namespace irproc
#endif

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace {

using hor_stripe_simd::WeightFit;
using DF = hn::ScalableTag<float>;
using VF = hn::Vec<DF>;

// The weight of the differences d (whole numbers, |d| <= 65535), returned
// as the float 2^23 + weight (the bias puts the whole number in the low bits
// of the significand, so that its bits read as int32 are 0x4B000000 +
// weight): t = min(d^2 c, largestExponent), split into n + f (n whole, |f| <=
// 1/2, f >= 0 where n = 0); 4096 x 2^-f by the polynomial, times 2^-n by
// lowering the exponent field (the polynomial lies in [2896, 5793] and n <=
// 24, so the result stays a normal number); rounded to a whole number by the
// addition of 2^23 (4096 x 2^-t + 0.5 truncated, but for exact ties, which
// the check of every entry covers like any other rounding). Plain
// multiplications and additions, no fused ones, so that every instruction
// set evaluates the same arithmetic (each is checked on its own anyway).
// d^2 is exact for |d| <= 999 and, rounded, still at least 999^2 beyond, so
// every difference of 999 or more reaches largestExponent, as 999 does.
// The min of t is taken on the bits as int32 (integer lanes, off the
// floating-point adders): t and largestExponent are non-negative floats
// (d^2 >= +0, c > 0), whose bits order as their values.
template <bool Short>
HWY_INLINE VF BiasedWeightOf(DF df, VF d, const WeightFit& fit) {
    const hn::RebindToSigned<DF> di;
    const VF square = hn::Mul(d, d);
    const VF t = hn::BitCast(df, hn::Min(hn::BitCast(di, hn::Mul(square, hn::Set(df, fit.c))),
                                         hn::BitCast(di, hn::Set(df, fit.largestExponent))));
    // t + 1.5 x 2^23 is rounded to a whole number, 1.5 x 2^23 + n with n = t
    // rounded to nearest, so that f = t - n lies in [-1/2, 1/2] and is exact;
    // the low bits of its significand hold n, and shifted left by 23 they
    // become n << 23 (the rest shifts out).
    const VF magic = hn::Set(df, 12582912.0f);
    const VF rounded = hn::Add(t, magic);
    const VF f = hn::Sub(t, hn::Sub(rounded, magic));
    const auto exponentStep = hn::ShiftLeft<23>(hn::BitCast(di, rounded));
    VF p;
    if constexpr (Short) {
        // Horner's scheme: the fewest operations; the pairs of a row give
        // the independent chains that keep the vector units busy.
        constexpr const float* c = hor_stripe_simd::ShortPowerPolynomial;
        p = hn::Add(hn::Mul(f, hn::Set(df, c[4])), hn::Set(df, c[3]));
        p = hn::Add(hn::Mul(f, p), hn::Set(df, c[2]));
        p = hn::Add(hn::Mul(f, p), hn::Set(df, c[1]));
        p = hn::Add(hn::Mul(f, p), hn::Set(df, c[0]));
    } else {
        constexpr const float* c = hor_stripe_simd::PowerPolynomial;
        // Estrin's scheme: the same polynomial in a shorter chain of
        // dependent operations than Horner's.
        const VF f2 = hn::Mul(f, f);
        const VF f4 = hn::Mul(f2, f2);
        const VF a0 = hn::Add(hn::Mul(f, hn::Set(df, c[1])), hn::Set(df, c[0]));
        const VF a1 = hn::Add(hn::Mul(f, hn::Set(df, c[3])), hn::Set(df, c[2]));
        const VF a2 = hn::Add(hn::Mul(f, hn::Set(df, c[5])), hn::Set(df, c[4]));
        const VF b0 = hn::Add(hn::Mul(f2, a1), a0);
        const VF b1 = hn::Add(hn::Mul(f2, hn::Set(df, c[6])), a2);
        p = hn::Add(hn::Mul(f4, b1), b0);
    }
    const VF scaled = hn::BitCast(df, hn::Sub(hn::BitCast(di, p), exponentStep));
    // scaled lies in (0, 5793]: 2^23 + scaled is rounded to the nearest
    // whole number (ties to even), 2^23 + the weight.
    VF w = hn::Add(scaled, hn::Set(df, hor_stripe_simd::WeightBias));
    if (Short) return w;
    for (int32_t e = 0; e < fit.exceptions; ++e)
        w = hn::IfThenElse(hn::Eq(square, hn::Set(df, fit.exceptionSquare[e])),
                           hn::Set(df, fit.exceptionWeight[e] + hor_stripe_simd::WeightBias), w);
    return w;
}

// A whole number 0 .. 65535 held in float, as uint16_t: v + 2^23 is exact
// and holds v in the low 16 bits of its significand.
HWY_INLINE hn::Vec<hn::Rebind<uint16_t, DF>> Sample16(VF v) {
    const DF df;
    return hn::TruncateTo(hn::Rebind<uint16_t, DF>(),
                          hn::BitCast(hn::RebindToUnsigned<DF>(), hn::Add(v, hn::Set(df, 8388608.0f))));
}

// Entries of `table` that BiasedWeightOf (less its bias) with these
// constants (and no exceptions) gets wrong, at most MaxExceptions + 1 of
// them.
template <bool Short>
int32_t Mismatches(const uint16_t* table, const WeightFit& fit, int32_t* wrong) {
    const DF df;
    const size_t lanes = hn::Lanes(df);
    std::vector<float> weights(static_cast<size_t>(hor_stripe_simd::TableEntries) + lanes);
    for (size_t i = 0; i < static_cast<size_t>(hor_stripe_simd::TableEntries); i += lanes)
        hn::StoreU(hn::Sub(BiasedWeightOf<Short>(df, hn::Iota(df, static_cast<float>(i)), fit),
                           hn::Set(df, hor_stripe_simd::WeightBias)),
                   df, weights.data() + i);
    int32_t count = 0;
    for (int32_t i = 0; i < hor_stripe_simd::TableEntries && count <= hor_stripe_simd::MaxExceptions; ++i)
        if (weights[static_cast<size_t>(i)] != static_cast<float>(table[i])) wrong[count++] = i;
    return count;
}

// Looks for constants that reproduce `table`: c = log2(e) / (2 sigma^2)
// rounded to float, then its neighbours up to 4 units of the last place
// away; first in the short form with no corrected entries, else in the long
// form, the first c with the fewest corrected entries (none, if any does).
bool FitWeights(const uint16_t* table, int32_t sigma, WeightFit& fit) {
    const double s = static_cast<double>(sigma);
    const float base = static_cast<float>(1.4426950408889634 / (2.0 * s * s));
    constexpr int32_t tries = 9;
    // The constants of try `step` (0, +1, -1, +2, ... units of the last
    // place); false for a c that is not a positive finite number.
    auto trialAt = [base](int32_t step, WeightFit& trial) {
        const int32_t ulps = step % 2 == 1 ? (step + 1) / 2 : -(step / 2);
        int32_t bits;
        std::memcpy(&bits, &base, sizeof bits);
        bits += ulps;
        trial = WeightFit{};
        std::memcpy(&trial.c, &bits, sizeof bits);
        if (!(trial.c > 0.0f) || !std::isfinite(trial.c)) return false;
        trial.largestExponent = std::min(998001.0f * trial.c, 24.0f);
        return true;
    };
    int32_t wrong[hor_stripe_simd::MaxExceptions + 1];
    WeightFit trial{};
    for (int32_t step = 0; step < tries; ++step) {
        if (!trialAt(step, trial) || Mismatches<true>(table, trial, wrong) != 0) continue;
        trial.shortForm = true;
        fit = trial;
        return true;
    }
    bool found = false;
    for (int32_t step = 0; step < tries; ++step) {
        if (!trialAt(step, trial)) continue;
        const int32_t count = Mismatches<false>(table, trial, wrong);
        if (count > hor_stripe_simd::MaxExceptions || (found && count >= fit.exceptions)) continue;
        if (count > 0 && wrong[count - 1] == hor_stripe_simd::TableEntries - 1) continue;
        trial.exceptions = count;
        for (int32_t e = 0; e < count; ++e) {
            trial.exceptionSquare[e] = static_cast<float>(wrong[e] * wrong[e]);
            trial.exceptionWeight[e] = static_cast<float>(table[wrong[e]]);
        }
        fit = trial;
        found = true;
        if (count == 0) break;
    }
    return found;
}

// Working memory that raises std::bad_alloc when it cannot be had, as the
// standard allocator does.
template <class T>
hwy::AlignedFreeUniquePtr<T[]> Working(size_t n) {
    hwy::AlignedFreeUniquePtr<T[]> p = hwy::AllocateAligned<T>(n);
    if (!p) throw std::bad_alloc();
    return p;
}

// What the fused form (RemoveKernel) gathers per row instead of storing the
// planes: the sum and count of the clamped residuals of the pixels whose
// meanWeight exceeds the threshold. limit is min(limit, 65535), which
// clamps the residuals (|c - smoothed| <= 65535) alike. A pixel takes part
// when floor(W / area) > threshold, that is W >= (threshold + 1) x area for
// whole numbers, so leastTotal is that product with threshold clamped to
// [-1, 65535] (floor(W / area) <= 65535 always) and the product to 2^24
// (above every W): a whole number of float, compared with W exactly.
struct RowStats {
    int64_t* sum;
    int64_t* count;
    float limit;
    float leastTotal;
};

// The smoothing, strip by strip of columns, in float lanes. The pairs of
// rows (y, y + k), 1 <= k <= K = min(h, height - 1), are weighed once, as in
// the scalar pairs form (horizontal_stripes.cpp): the weight p of
// d = v[y + k] - v[y] goes to both rows' W, q = d x p to row y's D and -q to
// row y + k's; window rows outside the frame add table[0] to W and nothing
// to D. A ring of K + 1 rows keeps each row's samples (as float) and its two
// sums. Exactness: every sample, d, p, q and partial sum is a whole number
// below 2^24 in magnitude (the caller's preconditions), so each float
// operation on them is exact. Then smoothed = floor(S / W) = c + floor(D / W)
// for the centre c (S = c W + D >= 0), and floor(D / W) is the floor of the
// correctly rounded float quotient: a quotient that is not whole lies at
// least 1 / W from the whole numbers, while rounding moves it by at most
// |D / W| 2^-24 < 1 / W. meanWeight = floor(W / windowHeight) by the same
// argument (W < 2^24).
// W is summed in int32 lanes from the bits of the biased weights, each term
// WeightBiasBits + p, modulo 2^32: a row's sum starts at table[0] x (window
// rows outside the frame) less WeightBiasBits x (its in-frame rows other
// than the centre, bottom - top, the number of pairs it takes part in), so
// that once all its pairs are in it holds W itself (below 2^24), which
// converts to float exactly. The float p for q = d x p is the biased weight
// less 2^23, exact (both are whole numbers below 2^24).
// Fused: instead of smoothed and meanWeight, the residual statistics of
// each row go to stats; a strip's lane sums stay below 2^31 (at most
// RingBytes / 12 columns of residuals of at most 65535).
template <bool Fused, bool Short>
void SmoothStrips(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width, int32_t height,
                  int32_t windowHeight, float t0, const WeightFit& weightFit, const RowStats& stats) {
    // A local copy, which no store to the ring can alias: its constants stay
    // in registers through the pair loop.
    const WeightFit fit = weightFit;
    static_assert(hor_stripe_simd::RingBytes / 12 * int64_t{65535} < (int64_t{1} << 31), "strip lane sums fit");
    const DF df;
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du32;
    const hn::Rebind<uint16_t, DF> du16;
    const size_t lanes = hn::Lanes(df);
    const size_t stride = static_cast<size_t>(width);
    const int32_t h = windowHeight / 2;
    const int32_t reach = std::min(h, height - 1);
    const size_t slots = static_cast<size_t>(reach) + 1;
    const size_t step = 2 * lanes;
    const size_t padded = (stride + step - 1) / step * step;
    const size_t fitting = hor_stripe_simd::RingBytes / (slots * 3 * sizeof(float)) / step * step;
    const size_t strip = std::min(padded, std::max(step, fitting));
    hwy::AlignedFreeUniquePtr<float[]> samples = Working<float>(slots * strip);
    hwy::AlignedFreeUniquePtr<float[]> devs = Working<float>(slots * strip);
    hwy::AlignedFreeUniquePtr<int32_t[]> totals = Working<int32_t>(slots * strip);
    hwy::AlignedFreeUniquePtr<uint16_t[]> outS = Working<uint16_t>(strip);
    hwy::AlignedFreeUniquePtr<uint16_t[]> outM = Working<uint16_t>(strip);
    std::vector<size_t> ahead(slots);  // ring offsets of rows y + k
    const VF area = hn::Set(df, static_cast<float>(windowHeight));
    const VF hi = hn::Set(df, stats.limit), lo = hn::Set(df, -stats.limit);
    const VF leastTotal = hn::Set(df, stats.leastTotal);
    const VF residualBias = hn::Set(df, 12582912.0f);
    const auto residualBits = hn::Set(di, 0x4B400000);
    const VF bias = hn::Set(df, hor_stripe_simd::WeightBias);
    const auto t0Bits = static_cast<uint32_t>(t0);
    for (size_t x0 = 0; x0 < stride; x0 += strip) {
        const size_t w = std::min(strip, stride - x0);
        const size_t wp = (w + step - 1) / step * step;
        // Row y enters the ring: its samples as float (0 in the padding) and
        // its sums, W starting with the centre once for itself and once for
        // each window row outside the frame.
        auto enter = [&](int32_t y) {
            const size_t at = static_cast<size_t>(y % static_cast<int32_t>(slots)) * strip;
            const uint16_t* src = frame + static_cast<size_t>(y) * stride + x0;
            float* row = samples.get() + at;
            size_t x = 0;
            for (; x + lanes <= w; x += lanes)
                hn::Store(hn::ConvertTo(df, hn::BitCast(di, hn::PromoteTo(du32, hn::LoadU(du16, src + x)))), df,
                          row + x);
            for (; x < w; ++x) row[x] = static_cast<float>(src[x]);
            for (; x < wp; ++x) row[x] = 0.0f;
            const int64_t top = std::max<int64_t>(0, static_cast<int64_t>(y) - h);
            const int64_t bottom = std::min<int64_t>(height - 1, static_cast<int64_t>(y) + h);
            const auto inside = static_cast<uint32_t>(bottom - top);
            const uint32_t first = t0Bits * (static_cast<uint32_t>(windowHeight) - inside) -
                                   hor_stripe_simd::WeightBiasBits * inside;  // modulo 2^32
            const auto start = hn::Set(di, static_cast<int32_t>(first));
            for (x = 0; x < wp; x += lanes) {
                hn::Store(hn::Zero(df), df, devs.get() + at + x);
                hn::Store(start, di, totals.get() + at + x);
            }
        };
        for (int32_t y = 0; y < reach; ++y) enter(y);
        for (int32_t y = 0; y < height; ++y) {
            if (static_cast<int64_t>(y) + reach < height) enter(y + reach);
            const int32_t pairs = static_cast<int32_t>(std::min<int64_t>(reach, static_cast<int64_t>(height) - 1 - y));
            for (int32_t k = 0; k <= pairs; ++k)
                ahead[static_cast<size_t>(k)] = static_cast<size_t>((y + k) % static_cast<int32_t>(slots)) * strip;
            const float* a = samples.get() + ahead[0];
            const float* da = devs.get() + ahead[0];
            const int32_t* ta = totals.get() + ahead[0];
            // Two vectors at a time: the weights are long chains of
            // dependent operations, and two independent ones keep more of
            // the vector units busy.
            auto partSum = hn::Zero(di), partCount = hn::Zero(di);
            for (size_t x = 0; x < w; x += step) {
                const VF centre0 = hn::Load(df, a + x), centre1 = hn::Load(df, a + x + lanes);
                VF dev0 = hn::Load(df, da + x), dev1 = hn::Load(df, da + x + lanes);
                auto sum0 = hn::Load(di, ta + x), sum1 = hn::Load(di, ta + x + lanes);
                for (int32_t k = 1; k <= pairs; ++k) {
                    const size_t at = ahead[static_cast<size_t>(k)] + x;
                    float* const db = devs.get() + at;
                    int32_t* const tb = totals.get() + at;
                    const VF d0 = hn::Sub(hn::Load(df, samples.get() + at), centre0);
                    const VF d1 = hn::Sub(hn::Load(df, samples.get() + at + lanes), centre1);
                    const VF r0 = BiasedWeightOf<Short>(df, d0, fit), r1 = BiasedWeightOf<Short>(df, d1, fit);
                    const auto b0 = hn::BitCast(di, r0), b1 = hn::BitCast(di, r1);
                    const VF q0 = hn::Mul(d0, hn::Sub(r0, bias)), q1 = hn::Mul(d1, hn::Sub(r1, bias));
                    dev0 = hn::Add(dev0, q0);
                    dev1 = hn::Add(dev1, q1);
                    sum0 = hn::Add(sum0, b0);
                    sum1 = hn::Add(sum1, b1);
                    hn::Store(hn::Sub(hn::Load(df, db), q0), df, db);
                    hn::Store(hn::Sub(hn::Load(df, db + lanes), q1), df, db + lanes);
                    hn::Store(hn::Add(hn::Load(di, tb), b0), di, tb);
                    hn::Store(hn::Add(hn::Load(di, tb + lanes), b1), di, tb + lanes);
                }
                const VF total0 = hn::ConvertTo(df, sum0), total1 = hn::ConvertTo(df, sum1);
                // floor(D / W) = smoothed - c.
                const VF shift0 = hn::Floor(hn::Div(dev0, total0)), shift1 = hn::Floor(hn::Div(dev1, total1));
                if constexpr (Fused) {
                    // The residual c - smoothed = -floor(D / W), clamped, where
                    // the pixel takes part; padding lanes (past w) take none.
                    auto takes0 = hn::RebindMask(di, hn::Ge(total0, leastTotal));
                    auto takes1 = hn::RebindMask(di, hn::Ge(total1, leastTotal));
                    if (x + step > w) {
                        const VF end = hn::Set(df, static_cast<float>(w));
                        takes0 = hn::RebindMask(di, hn::And(hn::RebindMask(df, takes0),
                                                            hn::Lt(hn::Iota(df, static_cast<float>(x)), end)));
                        takes1 = hn::RebindMask(di, hn::And(hn::RebindMask(df, takes1),
                                                            hn::Lt(hn::Iota(df, static_cast<float>(x + lanes)), end)));
                    }
                    // The clamped residual is a whole number within +-65535:
                    // plus 1.5 x 2^23 it is exact, its bits 0x4B400000 + r.
                    const auto r0 = hn::Sub(
                        hn::BitCast(di, hn::Add(hn::Min(hn::Max(hn::Neg(shift0), lo), hi), residualBias)),
                        residualBits);
                    const auto r1 = hn::Sub(
                        hn::BitCast(di, hn::Add(hn::Min(hn::Max(hn::Neg(shift1), lo), hi), residualBias)),
                        residualBits);
                    partSum = hn::Add(partSum, hn::Add(hn::IfThenElseZero(takes0, r0), hn::IfThenElseZero(takes1, r1)));
                    partCount = hn::Sub(partCount, hn::Add(hn::VecFromMask(di, takes0), hn::VecFromMask(di, takes1)));
                } else {
                    hn::StoreU(Sample16(hn::Add(centre0, shift0)), du16, outS.get() + x);
                    hn::StoreU(Sample16(hn::Add(centre1, shift1)), du16, outS.get() + x + lanes);
                    hn::StoreU(Sample16(hn::Floor(hn::Div(total0, area))), du16, outM.get() + x);
                    hn::StoreU(Sample16(hn::Floor(hn::Div(total1, area))), du16, outM.get() + x + lanes);
                }
            }
            if constexpr (Fused) {
                stats.sum[y] += hn::GetLane(hn::SumOfLanes(di, partSum));
                stats.count[y] += hn::GetLane(hn::SumOfLanes(di, partCount));
            } else {
                const size_t row = static_cast<size_t>(y) * stride + x0;
                std::copy(outS.get(), outS.get() + w, smoothed + row);
                std::copy(outM.get(), outM.get() + w, meanWeight + row);
            }
        }
    }
}

#if HWY_TARGET != HWY_SCALAR
// The fused removal statistics (SmoothStrips<true, ...>) with the weights
// read from byte tables (frame/byte_table-inl.h) instead of computed, in
// 16-bit lanes, for a table whose entries are 0 from index 255 on and at
// most 32767 (HorStripeRemoveSimd's byteTable). Per strip of columns and
// centre row y, each pair (y, y + k), k = 1 .. reach, is looked up once: its
// weights go to a ring of reach + 1 rows of reach weight rows each, from
// which row y + k reads them back as its pair (y + k, y). Then per column
// D = sum of (v - c) w and W = sum of w, the rows outside the frame adding
// table[0] to W and 0 to D (the centre repeated), and the residual c -
// smoothed = -floor(D / W) as in SmoothStrips.
// Exactness: the weight of a pair is table[min(|v - c|, 999)], and the index
// min(|v - c|, 255) of the byte tables gives the same (entry 255 and every
// entry from 255 on are 0). A weight is not 0 only where |v - c| <= 254, so
// there the wrapped 16-bit difference v - c read as int16 is v - c itself,
// and where it is 0 the product is 0 whatever the wrapped difference; every
// weight is a non-negative int16. So the int16 x int16 products summed in
// int32 (two per lane by ReorderWidenMulAccumulate, and every partial sum of
// a lane is a sum of some of one column's terms) are the terms of D, whose
// magnitudes add up to below 2^24 (the caller's bound on |D| + W), and W <
// 2^24 likewise: no sum overflows, and FloorDiv<false> is exact. The two
// 16-bit weights of a column added in one 16-bit lane stay below 2^16.
// Columns: a strip holds at least two vectors (width >= 2 x lanes), the
// last vector of a row and the last strip overlap their predecessors (the
// same weights again), and a column takes part in its row's sums only the
// first time (`before`). A row's sums over a strip take at most
// RingBytes / 2 residuals of at most 65535, below 2^31.
// kRows: the table's byte rows rounded up to an even count (the byte
// tables hold 16 rows, 0 past the table's last), a constant of the lookups.
template <int32_t kRows>
void BytesRemoveStrips(const uint16_t* frame, int32_t width, int32_t height, int32_t windowHeight, uint16_t t0,
                       const RowWindowWeights& bytesIn, const RowStats& stats) {
    const RowWindowWeights bytes = bytesIn;  // a local copy, which no store to the ring can alias
    const hn::ScalableTag<uint16_t> du16;
    const hn::Repartition<uint8_t, decltype(du16)> du8;
    const ByteTableRows<kRows, decltype(du8)> tables(du8, bytes.lowBytes, bytes.highBytes, bytes.highRows);
    const hn::RebindToSigned<decltype(du16)> di16;
    const hn::Repartition<int32_t, decltype(du16)> di32;
    const hn::Repartition<uint32_t, decltype(du16)> du32;
    const size_t lanes = hn::Lanes(du16);
    const size_t step = 2 * lanes;
    const size_t stride = static_cast<size_t>(width);
    const int32_t h = windowHeight / 2;
    const int32_t reach = std::min(h, height - 1);  // >= 1
    const size_t slots = static_cast<size_t>(reach) + 1;
    const size_t slotSize = static_cast<size_t>(reach);  // weight rows of one ring slot
    static_assert(hor_stripe_simd::RingBytes / 2 * int64_t{65535} < (int64_t{1} << 31), "row lane sums fit");
    // Strips of at most `longest` columns (a multiple of step), as even as
    // the steps allow, so that the last one overlaps little.
    const size_t fitting = hor_stripe_simd::RingBytes / (slots * slotSize * sizeof(uint16_t)) / step * step;
    const size_t longest = std::max(step, fitting);
    const size_t strips = (stride + longest - 1) / longest;
    const size_t strip = std::min(stride, ((stride + strips - 1) / strips + step - 1) / step * step);
    hwy::AlignedFreeUniquePtr<uint16_t[]> ring = Working<uint16_t>(slots * slotSize * strip);
    std::vector<const uint16_t*> back(slots);  // back[k]: the ring row of the pairs (y - k, y)
    const auto low16 = hn::Set(di32, 0xFFFF);
    const auto one = hn::Set(di32, 1), two = hn::Set(di32, 2);
    const auto hiL = hn::Set(di32, static_cast<int32_t>(stats.limit)), loL = hn::Neg(hiL);
    const auto least = hn::Set(di32, static_cast<int32_t>(stats.leastTotal));
    size_t counted = 0;  // columns whose statistics are in
    for (size_t s0 = 0; s0 < stride; s0 += strip) {
        const size_t x0 = std::min(s0, stride - strip);
        for (int32_t y = 0; y < height; ++y) {
            const int32_t up = std::min(reach, y), down = std::min(reach, height - 1 - y);
            const int32_t outside = windowHeight - 1 - up - down;  // rows in place of the centre
            const auto centreW = hn::Set(di32, static_cast<int32_t>(t0) * (outside + 1));
            const uint16_t* c0 = frame + static_cast<size_t>(y) * stride + x0;
            uint16_t* fwd = ring.get() + static_cast<size_t>(y % static_cast<int32_t>(slots)) * slotSize * strip;
            // The weights of the pairs (y - k, y), stored by row y - k, once
            // per row rather than per vector.
            for (int32_t k = 1; k <= up; ++k) {
                const auto slot = static_cast<size_t>((y - k) % static_cast<int32_t>(slots));
                back[static_cast<size_t>(k)] = ring.get() + (slot * slotSize + static_cast<size_t>(k - 1)) * strip;
            }
            auto partSum = hn::Zero(di32), partCount = hn::Zero(di32);
            const size_t before0 = counted > x0 ? counted - x0 : 0;
            size_t doneInStrip = 0;
            for (size_t x = 0;; x += step) {
                if (x > strip - step) x = strip - step;
                const size_t before = std::max(before0, doneInStrip);
                doneInStrip = x + step;
                const auto c_0 = hn::LoadU(du16, c0 + x), c_1 = hn::LoadU(du16, c0 + x + lanes);
                // D of the even and the odd columns of each vector, in the
                // two sums of ReorderWidenMulAccumulate; W likewise.
                auto s0e = hn::Zero(di32), s1e = s0e, s0o = s0e, s1o = s0e;
                auto t0e = s0e, t1e = s0e, t0o = s0e, t1o = s0e;
                auto we0 = centreW, wo0 = centreW, we1 = centreW, wo1 = centreW;
                for (int32_t k = 1; k <= reach; ++k) {
                    auto dF0 = hn::Zero(du16), dF1 = dF0, pF0 = dF0, pF1 = dF0, dB0 = dF0, dB1 = dF0, pB0 = dF0,
                         pB1 = dF0;
                    if (k <= down) {
                        const uint16_t* b = c0 + static_cast<size_t>(k) * stride + x;
                        const auto v0 = hn::LoadU(du16, b), v1 = hn::LoadU(du16, b + lanes);
                        const auto top = hn::Set(du16, 255);
                        const auto a0 = hn::Or(hn::SaturatedSub(v0, c_0), hn::SaturatedSub(c_0, v0));
                        const auto a1 = hn::Or(hn::SaturatedSub(v1, c_1), hn::SaturatedSub(c_1, v1));
                        tables.Lookup2(du16, hn::Min(a0, top), hn::Min(a1, top), pF0, pF1);
                        hn::StoreU(pF0, du16, fwd + static_cast<size_t>(k - 1) * strip + x);
                        hn::StoreU(pF1, du16, fwd + static_cast<size_t>(k - 1) * strip + x + lanes);
                        dF0 = hn::Sub(v0, c_0);
                        dF1 = hn::Sub(v1, c_1);
                    }
                    if (k <= up) {
                        const uint16_t* b = c0 - static_cast<size_t>(k) * stride + x;
                        const uint16_t* pb = back[static_cast<size_t>(k)] + x;
                        pB0 = hn::LoadU(du16, pb);
                        pB1 = hn::LoadU(du16, pb + lanes);
                        dB0 = hn::Sub(hn::LoadU(du16, b), c_0);
                        dB1 = hn::Sub(hn::LoadU(du16, b + lanes), c_1);
                    }
                    // The forward and the backward term of each column side
                    // by side in one 32-bit lane (even columns, then odd
                    // ones), multiplied and added in pairs.
                    auto pair = [&](auto dR, auto dL, auto pR, auto pL, auto& se, auto& se1, auto& so, auto& so1,
                                    auto& we, auto& wo) {
                        const auto aE = hn::OddEven(hn::BitCast(di16, hn::ShiftLeft<16>(hn::BitCast(du32, dL))),
                                                    hn::BitCast(di16, dR));
                        const auto bE = hn::OddEven(hn::BitCast(di16, hn::ShiftLeft<16>(hn::BitCast(du32, pL))),
                                                    hn::BitCast(di16, pR));
                        const auto aO = hn::OddEven(hn::BitCast(di16, dL),
                                                    hn::BitCast(di16, hn::ShiftRight<16>(hn::BitCast(du32, dR))));
                        const auto bO = hn::OddEven(hn::BitCast(di16, pL),
                                                    hn::BitCast(di16, hn::ShiftRight<16>(hn::BitCast(du32, pR))));
                        se = hn::ReorderWidenMulAccumulate(di32, aE, bE, se, se1);
                        so = hn::ReorderWidenMulAccumulate(di32, aO, bO, so, so1);
                        const auto w16 = hn::Add(pR, pL);
                        we = hn::Add(we, hn::And(hn::BitCast(di32, w16), low16));
                        wo = hn::Add(wo, hn::BitCast(di32, hn::ShiftRight<16>(hn::BitCast(du32, w16))));
                    };
                    pair(dF0, dB0, pF0, pB0, s0e, s1e, s0o, s1o, we0, wo0);
                    pair(dF1, dB1, pF1, pB1, t0e, t1e, t0o, t1o, we1, wo1);
                }
                // The residual -floor(D / W), clamped, of the columns that
                // take part: W >= leastTotal, counted the first time.
                auto stat = [&](auto sa, auto sb, auto wsum, size_t firstColumn) {
                    const auto dsum = hn::RearrangeToOddPlusEven(sa, sb);
                    const auto q = FloorDiv<false>(di32, dsum, hn::Max(wsum, one));
                    const auto r = hn::Min(hn::Max(hn::Neg(q), loL), hiL);
                    const auto col = hn::Add(hn::Mul(hn::Iota(di32, 0), two),
                                             hn::Set(di32, static_cast<int32_t>(x + firstColumn)));
                    const auto takes = hn::Not(
                        hn::Or(hn::Lt(wsum, least), hn::Lt(col, hn::Set(di32, static_cast<int32_t>(before)))));
                    partSum = hn::Add(partSum, hn::IfThenElseZero(takes, r));
                    partCount = hn::Sub(partCount, hn::VecFromMask(di32, takes));
                };
                stat(s0e, s1e, we0, 0);
                stat(s0o, s1o, wo0, 1);
                stat(t0e, t1e, we1, lanes);
                stat(t0o, t1o, wo1, lanes + 1);
                if (x == strip - step) break;
            }
            stats.sum[y] += hn::GetLane(hn::SumOfLanes(di32, partSum));
            stats.count[y] += hn::GetLane(hn::SumOfLanes(di32, partCount));
        }
        counted = x0 + strip;
    }
}
#endif
}  // namespace

// HorStripeRowOffsets: per row, 32-bit lane sums over blocks of 32768
// columns (a lane sums at most 32768 residuals of at most 65535, below
// 2^31, and so do all lanes together), gathered in 64 bits; integer sums do
// not depend on the order of their terms.
void RowOffsetsKernel(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                      int32_t height, int32_t weightThreshold, int32_t lim, int32_t* offsets) {
    const hn::ScalableTag<int32_t> di;
    const hn::Rebind<uint16_t, decltype(di)> du16;
    const hn::RebindToUnsigned<decltype(di)> du32;
    const size_t lanes = hn::Lanes(di);
    const size_t w = static_cast<size_t>(width);
    const auto hi = hn::Set(di, lim), lo = hn::Set(di, -lim), threshold = hn::Set(di, weightThreshold);
    auto widen = [&](const uint16_t* p) { return hn::BitCast(di, hn::PromoteTo(du32, hn::LoadU(du16, p))); };
    for (int32_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        int64_t sum = 0, count = 0;
        for (size_t x0 = 0; x0 < w; x0 += 32768) {
            const size_t x1 = std::min(w, x0 + 32768);
            auto part = hn::Zero(di), taken = hn::Zero(di);
            size_t x = x0;
            for (; x + lanes <= x1; x += lanes) {
                const auto r = hn::Min(hn::Max(hn::Sub(widen(frame + row + x), widen(smoothed + row + x)), lo), hi);
                const auto takes = hn::Gt(widen(meanWeight + row + x), threshold);
                part = hn::Add(part, hn::IfThenElseZero(takes, r));
                taken = hn::Sub(taken, hn::VecFromMask(di, takes));  // mask lanes are -1
            }
            sum += hn::GetLane(hn::SumOfLanes(di, part));
            count += hn::GetLane(hn::SumOfLanes(di, taken));
            for (; x < x1; ++x) {
                if (meanWeight[row + x] <= weightThreshold) continue;
                const int32_t r = static_cast<int32_t>(frame[row + x]) - smoothed[row + x];
                sum += r < -lim ? -lim : (r > lim ? lim : r);
                ++count;
            }
        }
        offsets[y] = count == 0 ? 0 : static_cast<int32_t>(sum / count);
    }
}

// HorStripeCorrect: v - offset clamped to [0, 65535] is a saturating
// 16-bit subtraction of offset, or addition of -offset (|offset| <= 65535).
void CorrectKernel(uint16_t* frame, int32_t width, int32_t height, const int32_t* offsets) {
    const hn::ScalableTag<uint16_t> du;
    const size_t lanes = hn::Lanes(du);
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* row = frame + static_cast<size_t>(y) * w;
        const int32_t off = offsets[y];
        if (off == 0) continue;
        const auto amount = hn::Set(du, static_cast<uint16_t>(off > 0 ? off : -off));
        size_t x = 0;
        if (off > 0)
            for (; x + lanes <= w; x += lanes) hn::StoreU(hn::SaturatedSub(hn::LoadU(du, row + x), amount), du, row + x);
        else
            for (; x + lanes <= w; x += lanes) hn::StoreU(hn::SaturatedAdd(hn::LoadU(du, row + x), amount), du, row + x);
        for (; x < w; ++x) {
            const int32_t v = row[x] - off;
            row[x] = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
        }
    }
}

int32_t WeightFormKernel(const uint16_t* table, int32_t sigma) {
    WeightFit fit{};
    if (!FitWeights(table, sigma, fit)) return 0;
    return fit.shortForm ? 1 : 2;
}

bool SmoothKernel(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width, int32_t height,
                  int32_t windowHeight, const uint16_t* table, int32_t sigma) {
    WeightFit fit{};
    if (!FitWeights(table, sigma, fit)) return false;
    (fit.shortForm ? SmoothStrips<false, true> : SmoothStrips<false, false>)(
        frame, smoothed, meanWeight, width, height, windowHeight, static_cast<float>(table[0]), fit, RowStats{});
    return true;
}

// The whole removal in place: the smoothing's residuals summed per row as
// they are formed (no smoothed or meanWeight plane), then the offsets and
// the correction. All working memory is taken before the frame changes.
bool RemoveKernel(uint16_t* image, int32_t width, int32_t height, int32_t windowHeight, const uint16_t* table,
                  int32_t sigma, int32_t weightThreshold, int32_t limit, bool byteTable) {
    bool bytes = false;
#if HWY_TARGET != HWY_SCALAR
    bytes = byteTable && static_cast<size_t>(width) >= 2 * hn::Lanes(hn::ScalableTag<uint16_t>());
#else
    (void)byteTable;
#endif
    WeightFit fit{};
    if (!bytes && !FitWeights(table, sigma, fit)) return false;
    const size_t rows = static_cast<size_t>(height);
    std::vector<int64_t> sum(rows), count(rows);
    std::vector<int32_t> offsets(rows);
    const int32_t lim = std::min(std::max(limit, 0), 65535);
    const int64_t threshold = std::min(std::max(weightThreshold, -1), 65535);
    const int64_t leastTotal = std::min((threshold + 1) * windowHeight, int64_t{1} << 24);
    const RowStats stats{sum.data(), count.data(), static_cast<float>(lim), static_cast<float>(leastTotal)};
#if HWY_TARGET != HWY_SCALAR
    if (bytes) {
        RowWindowWeights weights{};
        weights.table16 = table;
        for (int32_t i = 0; i < hor_stripe_simd::TableEntries; ++i)
            if (table[i] != 0) weights.reach = i;
        RowWindowByteTables storage;
        DescribeRowWindowBytes(weights, storage);
        // byteRows is 1 .. 16 (HorStripeByteTableExact: reach <= 254).
        WithEvenRowCount(weights.byteRows, [&](auto rows) {
            BytesRemoveStrips<decltype(rows)::value>(image, width, height, windowHeight, table[0], weights, stats);
        });
    } else
#endif
        (fit.shortForm ? SmoothStrips<true, true> : SmoothStrips<true, false>)(
            image, nullptr, nullptr, width, height, windowHeight, static_cast<float>(table[0]), fit, stats);
    for (size_t y = 0; y < rows; ++y) offsets[y] = count[y] == 0 ? 0 : static_cast<int32_t>(sum[y] / count[y]);
    CorrectKernel(image, width, height, offsets.data());
    return true;
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {

HWY_EXPORT(SmoothKernel);
HWY_EXPORT(RowOffsetsKernel);
HWY_EXPORT(CorrectKernel);
HWY_EXPORT(RemoveKernel);
HWY_EXPORT(WeightFormKernel);

int32_t HorStripeWeightFormSimd(const uint16_t* table, int32_t sigma) {
    return HWY_DYNAMIC_DISPATCH(WeightFormKernel)(table, sigma);
}

bool HorStripeSmoothSimd(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                         int32_t height, int32_t windowHeight, const uint16_t* table, int32_t sigma) {
    return HWY_DYNAMIC_DISPATCH(SmoothKernel)(frame, smoothed, meanWeight, width, height, windowHeight, table,
                                              sigma);
}

void HorStripeRowOffsetsSimd(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                             int32_t width, int32_t height, int32_t weightThreshold, int32_t limit,
                             int32_t* offsets) {
    HWY_DYNAMIC_DISPATCH(RowOffsetsKernel)(frame, smoothed, meanWeight, width, height, weightThreshold, limit,
                                           offsets);
}

void HorStripeCorrectSimd(uint16_t* frame, int32_t width, int32_t height, const int32_t* offsets) {
    HWY_DYNAMIC_DISPATCH(CorrectKernel)(frame, width, height, offsets);
}

bool HorStripeRemoveSimd(uint16_t* image, int32_t width, int32_t height, int32_t windowHeight, const uint16_t* table,
                         int32_t sigma, int32_t weightThreshold, int32_t limit, bool byteTable) {
    return HWY_DYNAMIC_DISPATCH(RemoveKernel)(image, width, height, windowHeight, table, sigma, weightThreshold,
                                              limit, byteTable);
}

}  // namespace irproc
#endif
