/*
 * Denoises 16-bit or 8-bit frames in place by averaging each pixel with candidates whose
 * surroundings match its own. The exported functions at the end copy the frame to a 16-bit buffer,
 * describe the weights in an NlmWeighting, run NlMeansFilter into a second buffer and write that
 * back. NlMeansFilter takes either the brute-force path or the fast one, which turns the weighting
 * into a rule object and lets FastDispatch choose the sum width and instruction set for FastCore.
 * Both paths have to agree bit for bit, so a change to a weight, cut-off or rounding in one needs
 * its twin in the other.
 */
#include "denoise/nl_means.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "denoise/strength_map.h"
#include "frame/conventions.h"
#include "frame/range_weights.h"
#include "irproc.h"

namespace irproc {

// Entry 8192 is 2.0 grey levels, so gain 20 gives h = 40 and a cut-off of 120; entry 0 is raised
// to 0.7 and gives h = 14. A zero or negative gain ends at 10, so h is never 0 and can be divided
// by.
float NlmNoiseStrength(int32_t noiseEntry, int32_t strengthGain) {
    float sigma = static_cast<float>(noiseEntry) / 4096.0f;
    if (sigma < 0.7f) sigma = 0.7f;
    float h = sigma * static_cast<float>(strengthGain);
    if (h < 10.0f) h = 10.0f;
    if (h > 100.0f) h = 100.0f;
    return h;
}

namespace {

// 4096 exp(D^2 / (-2 h^2)) for D < 3 h <= 300: D^2 a 32-bit integer, the
// divisor and the quotient in single precision, the rest in double.
inline int32_t GaussWeight(int32_t d, float divisor) {
    // The callers have already rejected d >= 3 h, so d is below 300 and d * d stays under 90000.
    // Without that test the 32-bit square could overflow. With h = 10 and d = 10, q is -0.5 and
    // the weight 2484.
    const float q = static_cast<float>(d * d) / divisor;
    return static_cast<int32_t>(4096.0 * std::exp(static_cast<double>(q)));
}

// Shared by both paths so that the divisor is rounded identically in each. As h is at least 10,
// the result is at most -200.
inline float GaussDivisor(float h) { return -2.0f * (h * h); }

// The line of strength s (1..100) at distance d, clamped to 0..4096.
inline int64_t LineWeight(int32_t s, int64_t d) {
    // The product is formed in 64 bits because a strength far above 100 keeps its own cut-off 3 s,
    // which lets large distances reach this line.
    const int64_t w = RangeWeightBase[s - 1] - static_cast<int64_t>(RangeWeightSlope[s - 1]) * d;
    return w < 0 ? 0 : (w > 4096 ? 4096 : w);
}

}  // namespace

// Reads just the parameters of the active rule; i matters only to the two per-pixel rules. The
// fast rule objects further down restate these formulas and must return the same integers.
int32_t NlmWeightReference(const NlmWeighting& weighting, int32_t i, int64_t d) {
    switch (weighting.rule) {
        case NlmRule::FixedLine: {
            // The cut-off follows the strength itself, not the line chosen from it: strength 23
            // stops at distance 69.
            if (d >= 3 * static_cast<int64_t>(weighting.strength)) return 0;
            const int32_t line = StripeWeightLine(weighting.strength);
            // The line number is used as the table index directly, whereas LineWeight takes a
            // strength from 1 up and subtracts 1.
            const int64_t w = RangeWeightBase[line] - static_cast<int64_t>(RangeWeightSlope[line]) * d;
            return static_cast<int32_t>(w < 0 ? 0 : (w > 4096 ? 4096 : w));
        }
        case NlmRule::PixelLine: {
            const int32_t s = weighting.strengths[i];
            if (d >= 3 * static_cast<int64_t>(s)) return 0;  // every strength <= 0 too
            // Strengths above 100 share the line of 100 but not its cut-off: s = 150 still accepts
            // distances up to 449. The test above has removed s <= 0, so the index s - 1 cannot be
            // negative.
            return static_cast<int32_t>(LineWeight(s < 100 ? s : 100, d));
        }
        case NlmRule::NoiseGauss: {
            const float h = NlmNoiseStrength(weighting.noiseMap[i], weighting.strengthGain);
            // Past this test d is below 300, so narrowing it to 32 bits loses nothing.
            if (static_cast<float>(d) >= 3.0f * h) return 0;
            return GaussWeight(static_cast<int32_t>(d), GaussDivisor(h));
        }
    }
    // Reached only when rule holds a value outside the three enumerators.
    return 0;
}

// Needs a frame of at least 1 x 1, since the first and last sample of each row are read. Rows are
// clamped first and columns filled after, so a corner of the margin repeats the corner sample.
// With height 4 and marginY 3, the ten padded rows come from frame rows 0 0 0 0 1 2 3 3 3 3.
NlmPadded NlmPad(const uint16_t* frame, int32_t width, int32_t height, int32_t marginX, int32_t marginY) {
    NlmPadded p;
    // Summed in 64 bits so that the range check sees the true side rather than a wrapped one.
    const int64_t pw64 = width + 2 * static_cast<int64_t>(marginX), ph64 = height + 2 * static_cast<int64_t>(marginY);
    // Only a frame within a few hundred samples of 2^31 on a side can fail this.
    if (pw64 > INT32_MAX || ph64 > INT32_MAX) throw std::length_error("padded frame side beyond 2^31 - 1");
    p.width = static_cast<int32_t>(pw64);
    p.height = static_cast<int32_t>(ph64);
    p.marginX = marginX;
    p.marginY = marginY;
    const size_t pw = static_cast<size_t>(p.width);
    p.samples.resize(pw * static_cast<size_t>(p.height));
    for (int32_t r = 0; r < p.height; ++r) {
        const int32_t y = Clamp(r - marginY, 0, height - 1);
        const uint16_t* src = frame + static_cast<size_t>(y) * static_cast<size_t>(width);
        uint16_t* dst = p.samples.data() + static_cast<size_t>(r) * pw;
        std::fill(dst, dst + marginX, src[0]);
        std::memcpy(dst + marginX, src, static_cast<size_t>(width) * sizeof(uint16_t));
        std::fill(dst + marginX + width, dst + p.width, src[width - 1]);
    }
    return p;
}

namespace {

// Margins of the padded copy: the patch reach plus the search reach.
inline NlmPadded PadFor(const uint16_t* frame, int32_t width, int32_t height, const NlmWindow& win) {
    // A 2 x 2 patch reaches 1 before its centre and 0 after; the larger reach is used on all four
    // sides. A 21 x 21 search with patch radius 3 gets margins of 10 + 3 = 13, so the furthest
    // cell of the furthest candidate's patch still lies inside the copy.
    const int32_t reach = std::max(win.patchBefore, win.patchAfter);
    return NlmPad(frame, width, height, reach + win.halfX, reach + win.halfY);
}

}  // namespace

// Defines the result that NlMeansFast has to reproduce. Its cost grows with pixels x candidates x
// patch cells. Neighbours come from the padded copy, so the inner loops need no bounds tests.
void NlMeansReference(const uint16_t* frame, int32_t width, int32_t height, const NlmWindow& win,
                      const NlmWeighting& weighting, uint16_t* out) {
    const NlmPadded pad = PadFor(frame, width, height, win);
    const size_t pw = static_cast<size_t>(pad.width);
    // Returns a signed 32-bit value so that differences and products of samples are not formed in
    // 16 bits.
    auto at = [&](int64_t row, int64_t col) -> int32_t {
        return pad.samples[static_cast<size_t>(row) * pw + static_cast<size_t>(col)];
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const int32_t i = y * width + x;
            const int64_t py = static_cast<int64_t>(y) + pad.marginY, px = static_cast<int64_t>(x) + pad.marginX;
            int32_t weightSum = 0;
            double weighted = 0.0;
            // The offsets include 0, 0, so the pixel is a candidate for itself, at distance 0.
            for (int32_t dy = -win.halfY; dy <= win.halfY; ++dy) {
                for (int32_t dx = -win.halfX; dx <= win.halfX; ++dx) {
                    int64_t d = 0;
                    for (int32_t a = -win.patchBefore; a <= win.patchAfter; ++a)
                        for (int32_t b = -win.patchBefore; b <= win.patchAfter; ++b) {
                            const int32_t u = at(py + a, px + b), v = at(py + dy + a, px + dx + b);
                            d += u > v ? u - v : v - u;
                        }
                    // Multiplied before dividing, with the fraction dropped: d = 10 gives 90 / 4 =
                    // 22. FastCore has to round in the same way.
                    if (win.scaleTwoByTwo) d = (9 * d) / 4;
                    const int32_t w = NlmWeightReference(weighting, i, d);
                    weightSum += w;
                    // The product is at most 4096 x 65535, which fits 32 bits, and the double
                    // holds the sum of all such products exactly.
                    weighted += static_cast<double>(w * at(py + dy, px + dx));
                }
            }
            // Weights 4096 and 2048 on samples 100 and 104 give 101.33, stored as 101. The mean
            // cannot exceed the largest candidate, so it fits 16 bits. A weight sum of 0 occurs,
            // for example, where a per-pixel strength is 0 or less, and such a pixel passes
            // through unchanged.
            out[i] = weightSum == 0 ? frame[i] : static_cast<uint16_t>(static_cast<int32_t>(weighted / weightSum));
        }
    }
}

namespace {

// Per-pixel weight rules of the fast path, evaluated for one row of patch
// distances at a time. Row(y) points them at that row's parameters.

// NlMeansDll: one line for the frame. The line helper of the stripe filters
// gives clamp(b - a d, 0, 4096) below its `beyond` and 0 from there on;
// beyond = 3 strength is the cut-off here (the stripe filters use one more).
struct FixedLineRule {
    // NlMeansFast overwrites the `beyond` of this line with the cut-off before the rule is used.
    StripeLinearWeight line;
    // Nothing varies per row here; the method exists because FastCore calls Row on whichever rule
    // it is given.
    void Row(int32_t) {}
    // Distances are capped at 65535 before the signed cast. Cut-offs here are at most 312, so a
    // capped distance already has weight 0.
    int32_t operator()(int32_t, uint32_t d) const { return line(static_cast<int32_t>(d < 65535u ? d : 65535u)); }
};

// NlMeansDll_newest: per-pixel lines and cut-offs 3 s.
struct PixelLineRule {
    // The three tables are borrowed from vectors in NlMeansFast, which outlive the filtering. Each
    // has one entry per frame pixel in row order.
    const int32_t* slopeAll;
    const int32_t* baseAll;
    const uint32_t* cutAll;
    int32_t width;
    const int32_t* slope = nullptr;
    const int32_t* base = nullptr;
    const uint32_t* cut = nullptr;
    // Has to run before the first weight of a row is asked for: the row pointers start out null.
    // Afterwards x is a frame column, not a column of the strip.
    void Row(int32_t y) {
        const size_t o = static_cast<size_t>(y) * static_cast<size_t>(width);
        slope = slopeAll + o;
        base = baseAll + o;
        cut = cutAll + o;
    }
    int32_t operator()(int32_t x, uint32_t d) const {
        // near == cut means weight 0. Every line is 0 from a distance of 258
        // on (base <= 4124, slope >= 16), so the product may take near
        // brought down to 4096 without changing a weight, and cannot overflow.
        const uint32_t near = d < cut[x] ? d : cut[x];
        const int32_t m = static_cast<int32_t>(near < 4096u ? near : 4096u);
        int32_t w = base[x] - slope[x] * m;
        w = w < 0 ? 0 : (w > 4096 ? 4096 : w);
        // With cut 90, distances 90 and 120 both give near = 90 and so weight 0, while 89 follows
        // the line. A cut of 0 makes near equal to it at every distance, so such a pixel gives no
        // candidate any weight.
        return near == cut[x] ? 0 : w;
    }
};

// NlMeans_EstNoiseDll: per-pixel Gaussians.
struct NoiseGaussRule {
    // Holds 3 h and -2 h^2 per pixel, worked out once by NlMeansFast instead of for every
    // candidate. The pointers are borrowed, as in PixelLineRule.
    const float* cutAll;
    const float* divisorAll;
    int32_t width;
    const float* cut = nullptr;
    const float* divisor = nullptr;
    void Row(int32_t y) {
        const size_t o = static_cast<size_t>(y) * static_cast<size_t>(width);
        cut = cutAll + o;
        divisor = divisorAll + o;
    }
    int32_t operator()(int32_t x, uint32_t d) const {
        // This return has to precede GaussWeight, whose 32-bit square relies on d being below 300.
        if (static_cast<float>(d) >= cut[x]) return 0;
        return GaussWeight(static_cast<int32_t>(d), divisor[x]);
    }
};

#if defined(__x86_64__) && defined(__GNUC__)
#define IRPROC_NLM_AVX2 1
// Forced inlining puts the body of FastCore inside FastCoreAvx2, where it is compiled for that
// function's target. As a separate function it would be built for the baseline only.
#define IRPROC_NLM_INLINE __attribute__((always_inline)) inline
#else
// Elsewhere just the baseline build exists, and FastCoreChosen ignores the requested vectors.
#define IRPROC_NLM_AVX2 0
#define IRPROC_NLM_INLINE inline
#endif

// Offsets between flushes of the 32-bit weighted sums: each adds at most
// 4096 x 65535 < 2^28.
constexpr int32_t FlushEvery = 16;

// The frame is filtered in vertical strips of equal width, so that the
// column sums of every offset stay in the cache and their memory is bounded
// whatever the frame's width: at most StripEntries sums per strip, and
// strips between 64 and 512 columns wide.
constexpr int64_t StripEntries = int64_t{1} << 18;

// Divides the width evenly instead of leaving a narrow remainder. A 21 x 21 search has 441
// offsets, so the widest strip is 262144 / 441 = 594, limited to 512; a 640-column frame then
// becomes two strips of 320, not 512 and 128.
inline int32_t StripWidthFor(int32_t width, int32_t offsets) {
    const int64_t widest = Clamp<int64_t>(StripEntries / offsets, 64, 512);
    const int64_t strips = (width + widest - 1) / widest;
    return static_cast<int32_t>((width + strips - 1) / strips);
}

// Sum is the type of the column and patch sums, and Scale applies the 9 / 4 factor. Within a strip
// the rows must run from 0 downwards without gaps, because each row's column sums are made from
// those of the row above. The rule is taken by value since Row changes it.
template <class Sum, bool Scale, class Rule>
IRPROC_NLM_INLINE void FastCore(const NlmPadded& pad, const uint16_t* frame, int32_t width, int32_t height,
                                const NlmWindow& win, Rule rule, uint16_t dLimit, uint16_t* out) {
    const int32_t pa = win.patchBefore, pb = win.patchAfter, span = pa + pb + 1;
    const int32_t offsets = (2 * win.halfX + 1) * (2 * win.halfY + 1);
    const int32_t stripMax = StripWidthFor(width, offsets);
    const size_t pw = static_cast<size_t>(pad.width);
    const uint16_t* P = pad.samples.data();
    const size_t colsMax = static_cast<size_t>(stripMax + pa + pb);
    // One block of colsMax sums per offset, kept from row to row; the other buffers are refilled
    // for each row.
    std::vector<Sum> colSums(static_cast<size_t>(offsets) * colsMax);
    std::vector<Sum> dist(static_cast<size_t>(stripMax));
    std::vector<uint32_t> weightSum(static_cast<size_t>(stripMax)), weighted32(static_cast<size_t>(stripMax));
    std::vector<uint64_t> weighted64(static_cast<size_t>(stripMax));

    // The padded sample at frame row r, frame column 0.
    auto rowPtr = [&](int64_t r) { return P + static_cast<size_t>(r + pad.marginY) * pw + pad.marginX; };
    // Absolute difference of two samples, brought down to dLimit.
    auto diff = [dLimit](uint16_t u, uint16_t v) -> uint16_t {
        const uint16_t d = static_cast<uint16_t>(u > v ? u - v : v - u);
        return d < dLimit ? d : dLimit;
    };

    for (int32_t x0 = 0; x0 < width; x0 += stripMax) {
        const int32_t sw = std::min(stripMax, width - x0);
        // Column sums of the frame columns x0 - pa .. x0 + sw - 1 + pb, per offset.
        const int32_t cols = sw + pa + pb;
        // Entry j of a block stands for frame column first + j. This is negative in the first
        // strip when the patch reaches left, and then lands in the padding.
        const int32_t first = x0 - pa;
        for (int32_t y = 0; y < height; ++y) {
            std::fill(weightSum.begin(), weightSum.end(), 0u);
            std::fill(weighted32.begin(), weighted32.end(), 0u);
            std::fill(weighted64.begin(), weighted64.end(), uint64_t{0});
            rule.Row(y);
            int32_t sinceFlush = 0;
            int32_t k = 0;
            for (int32_t dy = -win.halfY; dy <= win.halfY; ++dy) {
                // k has to advance with every offset, in the same order on each row, so that block
                // k always belongs to the same dy, dx.
                for (int32_t dx = -win.halfX; dx <= win.halfX; ++dx, ++k) {
                    Sum* cs = colSums.data() + static_cast<size_t>(k) * colsMax;
                    // The top row is summed in full, which also clears what the previous strip
                    // left in the block.
                    if (y == 0) {
                        std::fill(cs, cs + cols, Sum{0});
                        for (int32_t a = -pa; a <= pb; ++a) {
                            const uint16_t* u = rowPtr(a) + first;
                            const uint16_t* v = rowPtr(a + dy) + first + dx;
                            for (int32_t j = 0; j < cols; ++j) cs[j] = static_cast<Sum>(cs[j] + diff(u[j], v[j]));
                        }
                    } else {
                        // Slide down one row: add row y + pb, drop row y - pa - 1.
                        const uint16_t* uIn = rowPtr(y + pb) + first;
                        const uint16_t* vIn = rowPtr(y + pb + dy) + first + dx;
                        const uint16_t* uOut = rowPtr(y - pa - 1) + first;
                        const uint16_t* vOut = rowPtr(y - pa - 1 + dy) + first + dx;
                        // The outgoing difference is recomputed exactly as it was when added, cap
                        // included, so no error builds up down the frame. With 16-bit sums the
                        // arithmetic runs in int, so the moment when both rows are counted does
                        // not wrap. For y >= 1, row y - pa - 1 is at least -pa and stays within
                        // the margin.
                        for (int32_t j = 0; j < cols; ++j)
                            cs[j] = static_cast<Sum>(cs[j] + diff(uIn[j], vIn[j]) - diff(uOut[j], vOut[j]));
                    }
                    // Patch distances: the span column sums of each pixel's patch.
                    Sum* d = dist.data();
                    // The patch of strip column x covers entries x to x + span - 1. For the 2 x 2
                    // patch that is cs[x] + cs[x + 1], the columns just left of the pixel and its
                    // own.
                    std::copy(cs, cs + sw, d);
                    for (int32_t b = 1; b < span; ++b)
                        for (int32_t x = 0; x < sw; ++x) d[x] = static_cast<Sum>(d[x] + cs[x + b]);
                    const uint16_t* cand = rowPtr(y + dy) + x0 + dx;
                    uint32_t* ws = weightSum.data();
                    uint32_t* acc = weighted32.data();
                    for (int32_t x = 0; x < sw; ++x) {
                        uint32_t dd = d[x];
                        // Scaling is done on the 32-bit copy because nine times a 16-bit sum may
                        // not fit 16 bits. It never lowers a distance, so one that was capped at
                        // the cut-off stays at or beyond it.
                        if (Scale) dd = (9 * dd) / 4;
                        const uint32_t w = static_cast<uint32_t>(rule(x0 + x, dd));
                        ws[x] += w;
                        acc[x] += w * cand[x];
                    }
                    // Sixteen products reach at most 16 x 4096 x 65535 = 4294901760, just below
                    // 2^32; a seventeenth could wrap. FlushEvery therefore cannot be raised.
                    if (++sinceFlush == FlushEvery) {
                        sinceFlush = 0;
                        for (int32_t x = 0; x < sw; ++x) {
                            weighted64[static_cast<size_t>(x)] += acc[x];
                            acc[x] = 0;
                        }
                    }
                }
            }
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x0);
            for (int32_t x = 0; x < sw; ++x) {
                // Adds what has gathered since the last flush: 441 offsets make 27 flushes and
                // leave 9 products in the 32-bit sums.
                const uint64_t total = weighted64[static_cast<size_t>(x)] + weighted32[static_cast<size_t>(x)];
                const uint32_t wsum = weightSum[static_cast<size_t>(x)];
                out[row + static_cast<size_t>(x)] =
                    wsum == 0 ? frame[row + static_cast<size_t>(x)]
                              : static_cast<uint16_t>(
                                    static_cast<int32_t>(static_cast<double>(total) / static_cast<double>(wsum)));
            }
        }
    }
}

// FastCore compiled for the baseline instruction set and, on x86-64, once
// more for AVX2 (twice as many 16-bit lanes), picked at run time. Integer
// arithmetic gives the same results on both.
template <class Sum, bool Scale, class Rule>
void FastCoreBaseline(const NlmPadded& pad, const uint16_t* frame, int32_t width, int32_t height,
                      const NlmWindow& win, const Rule& rule, uint16_t dLimit, uint16_t* out) {
    FastCore<Sum, Scale>(pad, frame, width, height, win, rule, dLimit, out);
}

#if IRPROC_NLM_AVX2
// May run only on a processor with AVX2; FastCoreChosen tests for it first.
template <class Sum, bool Scale, class Rule>
__attribute__((target("avx2"))) void FastCoreAvx2(const NlmPadded& pad, const uint16_t* frame, int32_t width,
                                                  int32_t height, const NlmWindow& win, const Rule& rule,
                                                  uint16_t dLimit, uint16_t* out) {
    FastCore<Sum, Scale>(pad, frame, width, height, win, rule, dLimit, out);
}
#endif

template <class Sum, bool Scale, class Rule>
void FastCoreChosen(const NlmPadded& pad, const uint16_t* frame, int32_t width, int32_t height,
                    const NlmWindow& win, const Rule& rule, uint16_t dLimit, NlmVectors vectors, uint16_t* out) {
#if IRPROC_NLM_AVX2
    // Widest is a preference: without AVX2 it falls through to the baseline build.
    if (vectors == NlmVectors::Widest && __builtin_cpu_supports("avx2")) {
        FastCoreAvx2<Sum, Scale>(pad, frame, width, height, win, rule, dLimit, out);
        return;
    }
#else
    (void)vectors;
#endif
    FastCoreBaseline<Sum, Scale>(pad, frame, width, height, win, rule, dLimit, out);
}

// Picks the 16-bit column sums when a whole patch of brought-down
// differences fits them.
template <class Rule>
void FastDispatch(const uint16_t* frame, int32_t width, int32_t height, const NlmWindow& win, const Rule& rule,
                  uint32_t dLimit, NlmVectors vectors, uint16_t* out) {
    // Capping differences at dLimit is correct only if dLimit is no smaller than any pixel's
    // cut-off. Then one capped difference already brings the patch to weight 0, and a patch with
    // none keeps its exact distance.
    const NlmPadded pad = PadFor(frame, width, height, win);
    const int64_t span = win.patchBefore + win.patchAfter + 1;
    // A limit of 0, when every cut-off is 0, becomes 1, and weights stay 0. A limit of 65535 caps
    // nothing, as no difference is larger.
    const uint16_t limit = static_cast<uint16_t>(dLimit < 1 ? 1 : (dLimit > 65535 ? 65535 : dLimit));
    // With the limit of 300, a 13 x 13 patch totals at most 50700 and uses 16-bit sums, while 15 x
    // 15 could reach 67500 and needs 32-bit ones.
    if (span * span * limit <= 65535) {
        if (win.scaleTwoByTwo)
            FastCoreChosen<uint16_t, true>(pad, frame, width, height, win, rule, limit, vectors, out);
        else
            FastCoreChosen<uint16_t, false>(pad, frame, width, height, win, rule, limit, vectors, out);
    } else {
        if (win.scaleTwoByTwo)
            FastCoreChosen<uint32_t, true>(pad, frame, width, height, win, rule, limit, vectors, out);
        else
            FastCoreChosen<uint32_t, false>(pad, frame, width, height, win, rule, limit, vectors, out);
    }
}

}  // namespace

// Prepares the rule's parameters once and hands them to FastDispatch. The vectors filled in the
// cases below must live until that call returns, because the rule objects hold bare pointers into
// them.
void NlMeansFast(const uint16_t* frame, int32_t width, int32_t height, const NlmWindow& win,
                 const NlmWeighting& weighting, uint16_t* out, NlmVectors vectors) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    switch (weighting.rule) {
        case NlmRule::FixedLine: {
            FixedLineRule rule{StripeLinearWeight::ForStrength(weighting.strength)};
            const int32_t cut = 3 * Clamp(weighting.strength, 5, 104);
            rule.line.beyond = static_cast<uint16_t>(cut);
            FastDispatch(frame, width, height, win, rule, static_cast<uint32_t>(cut), vectors, out);
            return;
        }
        case NlmRule::PixelLine: {
            std::vector<int32_t> slope(n), base(n);
            std::vector<uint32_t> cut(n);
            uint32_t largest = 0;
            for (size_t i = 0; i < n; ++i) {
                const int32_t s = weighting.strengths[i];
                const int32_t line = s < 1 ? 1 : (s > 100 ? 100 : s);
                slope[i] = RangeWeightSlope[line - 1];
                base[i] = RangeWeightBase[line - 1];
                // Above 2^32 - 1 a cut-off is beyond every distance anyway.
                cut[i] = s <= 0 ? 0u : static_cast<uint32_t>(std::min<int64_t>(3 * static_cast<int64_t>(s), UINT32_MAX));
                // The shared cap has to be the largest cut-off in the frame: a smaller one would
                // shrink distances that still carry weight for the stronger pixels.
                largest = std::max(largest, cut[i]);
            }
            const PixelLineRule rule{slope.data(), base.data(), cut.data(), width};
            FastDispatch(frame, width, height, win, rule, largest, vectors, out);
            return;
        }
        case NlmRule::NoiseGauss: {
            std::vector<float> cut(n), divisor(n);
            for (size_t i = 0; i < n; ++i) {
                // Uses the same function as the reference path, so h, and with it the cut-off and
                // divisor, match to the last bit.
                const float h = NlmNoiseStrength(weighting.noiseMap[i], weighting.strengthGain);
                cut[i] = 3.0f * h;
                divisor[i] = GaussDivisor(h);
            }
            const NoiseGaussRule rule{cut.data(), divisor.data(), width};
            // Every cut-off is at most 300.
            FastDispatch(frame, width, height, win, rule, 300u, vectors, out);
            return;
        }
    }
}

void NlMeansFilter(const uint16_t* frame, int32_t width, int32_t height, const NlmWindow& window,
                   const NlmWeighting& weighting, uint16_t* out) {
    if (FastPathsEnabled) {
        NlMeansFast(frame, width, height, window, weighting, out);
    } else {
        NlMeansReference(frame, width, height, window, weighting, out);
    }
}

// A side of 21 gives offsets -10 to 10. The limit of 255 is itself odd, so narrowing keeps the
// window centred on the pixel.
NlmWindow NlmWindowOf(int32_t searchWidth, int32_t searchHeight, int32_t patchRadius, bool twoByTwoForZero) {
    NlmWindow w{};
    w.halfX = std::min(NearestOddSize(searchWidth), NlmMaxSearchSide) / 2;
    w.halfY = std::min(NearestOddSize(searchHeight), NlmMaxSearchSide) / 2;
    const int32_t p = Clamp(patchRadius, 0, NlmMaxPatchRadius);
    // Tested after clamping, so a negative radius counts as 0 and can select the 2 x 2 patch as
    // well.
    w.scaleTwoByTwo = p == 0 && twoByTwoForZero;
    w.patchBefore = w.scaleTwoByTwo ? 1 : p;
    w.patchAfter = w.scaleTwoByTwo ? 0 : p;
    return w;
}

}  // namespace irproc

using namespace irproc;

namespace {

// The 16-bit working copy of the frame the mode selects (Y8 samples
// widened), or an empty one when that frame pointer is null.
std::vector<uint16_t> TakeFrame(uint8_t mode, const uint16_t* image16, const uint8_t* image8, int32_t n) {
    // An empty result tells the callers to leave without touching the frame. They have already
    // ruled out n = 0, so it can only mean a null pointer. Any mode other than 8 selects the
    // 16-bit frame.
    std::vector<uint16_t> work;
    if (mode == 8 ? image8 == nullptr : image16 == nullptr) return work;
    work.resize(static_cast<size_t>(n));
    if (mode == 8)
        for (int32_t i = 0; i < n; ++i) work[static_cast<size_t>(i)] = image8[i];
    else
        std::memcpy(work.data(), image16, static_cast<size_t>(n) * sizeof(uint16_t));
    return work;
}

// Relies on TakeFrame having found the pointer for this mode non-null. Means of 8-bit samples
// never exceed 255, so the mask drops no bits from them.
void GiveFrame(uint8_t mode, uint16_t* image16, uint8_t* image8, const std::vector<uint16_t>& result) {
    const size_t n = result.size();
    if (mode == 8)
        for (size_t i = 0; i < n; ++i) image8[i] = static_cast<uint8_t>(result[i] & 0xFF);
    else
        std::memcpy(image16, result.data(), n * sizeof(uint16_t));
}

}  // namespace

// Filters the selected frame in place. A frame of no pixels or a null pointer returns silently
// with nothing changed.
extern "C" IRPROC_API void NlMeansDll(uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width,
                                      int32_t height, int32_t searchWidth, int32_t searchHeight,
                                      int32_t patchRadius, int32_t strength) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const std::vector<uint16_t> work = TakeFrame(mode, image16, image8, n);
    if (work.empty()) return;
    NlmWeighting weighting{};
    weighting.rule = NlmRule::FixedLine;
    // Keeps the strength in the range FixedLine requires, giving cut-offs from 15 to 312.
    weighting.strength = Clamp(strength, 5, 104);
    std::vector<uint16_t> result(work.size());
    NlMeansFilter(work.data(), width, height, NlmWindowOf(searchWidth, searchHeight, patchRadius, true), weighting,
                  result.data());
    GiveFrame(mode, image16, image8, result);
}

extern "C" IRPROC_API void NlMeansDll_newest(uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width,
                                             int32_t height, int32_t searchWidth, int32_t searchHeight,
                                             int32_t patchRadius, int32_t strengthGain, int32_t /*reserved*/) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const std::vector<uint16_t> work = TakeFrame(mode, image16, image8, n);
    if (work.empty()) return;
    std::vector<int32_t> strengths(work.size());
    std::vector<uint16_t> result(work.size());
    // The map is built from the unfiltered copy and has to be complete before filtering starts, as
    // the weighting only points at it.
    BuildStrengthMap(work.data(), width, height, strengthGain, strengths.data());
    NlmWeighting weighting{};
    weighting.rule = NlmRule::PixelLine;
    weighting.strengths = strengths.data();
    NlMeansFilter(work.data(), width, height, NlmWindowOf(searchWidth, searchHeight, patchRadius, true), weighting,
                  result.data());
    GiveFrame(mode, image16, image8, result);
}

extern "C" IRPROC_API void NlMeans_EstNoiseDll(uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width,
                                               int32_t height, int32_t searchWidth, int32_t searchHeight,
                                               int32_t patchRadius, int32_t strengthGain, int32_t showNoise,
                                               const int32_t* noiseMap) {
    const int32_t n = FramePixels(width, height);
    // noiseMap is read at every pixel index, so it needs width x height entries; without a map the
    // frame is left as it was.
    if (n == 0 || noiseMap == nullptr) return;
    const std::vector<uint16_t> work = TakeFrame(mode, image16, image8, n);
    if (work.empty()) return;
    NlmWeighting weighting{};
    weighting.rule = NlmRule::NoiseGauss;
    weighting.noiseMap = noiseMap;
    weighting.strengthGain = strengthGain;
    std::vector<uint16_t> result(work.size());
    // Passing false makes patch radius 0 compare single samples, unlike the other two exports.
    NlMeansFilter(work.data(), width, height, NlmWindowOf(searchWidth, searchHeight, patchRadius, false), weighting,
                  result.data());
    // The noise view exists for 16-bit frames only; in mode 8 showNoise has no effect.
    if (showNoise == 0 || mode == 8) {
        GiveFrame(mode, image16, image8, result);
        return;
    }
    // The removed noise, input - filtered, stretched over 0..254.
    int32_t smallest = 65535, largest = -65535;
    // The full range must be known before the first pixel can be scaled, hence two passes over the
    // differences.
    for (size_t i = 0; i < work.size(); ++i) {
        const int32_t d = static_cast<int32_t>(work[i]) - result[i];
        smallest = std::min(smallest, d);
        largest = std::max(largest, d);
    }
    for (size_t i = 0; i < work.size(); ++i) {
        const int32_t d = static_cast<int32_t>(work[i]) - result[i];
        // The + 1 avoids dividing by zero when all differences are equal, in which case every
        // pixel becomes 0, and keeps the result below 255. Differences from -3 to 6 map 6 to 9 *
        // 255 / 10 = 229. The product is at most 131070 * 255, well within 32 bits.
        image16[i] = static_cast<uint16_t>((d - smallest) * 255 / (largest - smallest + 1));
    }
}
