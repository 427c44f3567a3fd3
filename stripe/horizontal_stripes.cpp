#include "stripe/horizontal_stripes.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "frame/conventions.h"
#include "frame/gauss_table.h"
#include "frame/pair_sums.h"
#include "frame/range_weights.h"
#include "irproc.h"
#include "stripe/horizontal_stripes_simd.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
HorStripeGaussTableRecord HorStripeGaussTable = {};
// ---------------------------------------------------------------------------

void ResetHorizontalStripesState() {
    ZeroStore(HorStripeGaussTable);
}

namespace {

// How HorStripeSmooth keeps its window sums. For the centre c of a window
// with cells v of weights w, S = sum(v * w), W = sum(w) and
// D = sum((v - c) * w) = S - c * W (an integer identity). Each form is taken
// only where the caller has shown from the table that its sums fit.
enum class SumForm {
    Sums32,  // S and W in uint32_t
    Dev32,   // D and W, each within int32, kept modulo 2^32 in uint32_t
    Wide64,  // D and W in int64_t
};

// HorStripeSmooth with sums of the given form. The weight of the cells of
// rows y and y + k in one column depends only on their difference, the same
// whichever of the two is the centre, so each in-frame pair is weighed once:
// its weight p goes to both rows' W, and v[y + k] * p to row y's S and
// v[y] * p to row y + k's S; for D, q = (v[y + k] - v[y]) * p to row y's D
// and -q to row y + k's (integer sums do not depend on the order of their
// terms). Window rows outside the frame repeat the centre: they add table[0]
// to W, c * table[0] to S and nothing to D. The sums of the rows that still
// await pairs, y .. y + K, live in a ring of K + 1 rows, K = min(h, height - 1)
// being the largest distance of a pair, each of two sums per column; the
// ring spans a strip of columns that keeps it within ringBudget bytes.
//
// Dev32: q and the D sums are formed modulo 2^32 from two widening 16 x 16-bit
// products; the final D, whose true value lies within int32, is that value
// read as int32 (two's complement, as GCC and Clang define it), and so is W.
// Wide64: |D| <= 2K x 65535^2 < 2^63, W <= windowHeight x 65535 < 2^47, and
// c * W + D = S <= windowHeight x 65535^2 < 2^63.
template <SumForm Form>
void HorStripeSmoothPairs(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                          int32_t height, int32_t windowHeight, const uint16_t* table, size_t ringBudget) {
    using Acc = std::conditional_t<Form == SumForm::Wide64, int64_t, uint32_t>;
    constexpr bool byDev = Form != SumForm::Sums32;
    const size_t stride = static_cast<size_t>(width);
    const int32_t h = windowHeight / 2;
    const int32_t reach = std::min(h, height - 1);
    const size_t slots = static_cast<size_t>(reach) + 1;
    // Columns are independent: the frame is smoothed in strips of `strip`
    // columns, as many as keep the ring within the budget (at least one).
    const size_t strip = std::max<size_t>(1, std::min(stride, ringBudget / (slots * 2 * sizeof(Acc))));
    std::vector<Acc> sum(slots * strip), total(slots * strip);  // sum: S or D by form
    std::vector<uint16_t> pair(strip);
    const TableIndex<HorStripeGaussTableSize> indexOf;
    const auto weightOf = [table](uint16_t i) { return table[i]; };
    const Acc t0 = table[0];
    for (size_t x0 = 0; x0 < stride; x0 += strip) {
        const size_t w = std::min(strip, stride - x0);
        // A new row's sums start with its centre sample, once for itself and
        // once for each window row outside the frame, all of weight table[0].
        auto start = [&](int32_t y) {
            const int64_t top = std::max<int64_t>(0, static_cast<int64_t>(y) - h);
            const int64_t bottom = std::min<int64_t>(height - 1, static_cast<int64_t>(y) + h);
            const Acc same = static_cast<Acc>(static_cast<int64_t>(windowHeight) - (bottom - top));
            const uint16_t* v = frame + static_cast<size_t>(y) * stride + x0;
            Acc* s = sum.data() + static_cast<size_t>(y % static_cast<int32_t>(slots)) * w;
            Acc* t = total.data() + static_cast<size_t>(y % static_cast<int32_t>(slots)) * w;
            for (size_t x = 0; x < w; ++x) {
                s[x] = byDev ? Acc{0} : static_cast<Acc>(v[x]) * t0 * same;
                t[x] = t0 * same;
            }
        };
        for (int32_t y = 0; y < reach; ++y) start(y);
        for (int32_t y = 0; y < height; ++y) {
            if (static_cast<int64_t>(y) + reach < height) start(y + reach);
            const uint16_t* a = frame + static_cast<size_t>(y) * stride + x0;
            Acc* sa = sum.data() + static_cast<size_t>(y % static_cast<int32_t>(slots)) * w;
            Acc* ta = total.data() + static_cast<size_t>(y % static_cast<int32_t>(slots)) * w;
            for (int32_t k = 1; k <= reach && static_cast<int64_t>(y) + k < height; ++k) {
                const uint16_t* b = a + static_cast<size_t>(k) * stride;
                PairWeights(a, b, w, indexOf, weightOf, pair.data());
                Acc* sb = sum.data() + static_cast<size_t>((y + k) % static_cast<int32_t>(slots)) * w;
                Acc* tb = total.data() + static_cast<size_t>((y + k) % static_cast<int32_t>(slots)) * w;
                // The terms of each pair for both rows' windows: AddPairTerms
                // of frame/pair_sums.h, written out here because inlining
                // that helper measured about 10 % slower in this loop
                // (GCC 12, x86-64).
                for (size_t x = 0; x < w; ++x) {
                    const Acc p = pair[x];
                    const Acc toA = static_cast<Acc>(b[x]) * p, toB = static_cast<Acc>(a[x]) * p;
                    if constexpr (byDev) {
                        sa[x] += toA - toB;
                        sb[x] -= toA - toB;
                    } else {
                        sa[x] += toA;
                        sb[x] += toB;
                    }
                    ta[x] += p;
                    tb[x] += p;
                }
            }
            uint16_t* out = smoothed + static_cast<size_t>(y) * stride + x0;
            uint16_t* mean = meanWeight + static_cast<size_t>(y) * stride + x0;
            if (Form == SumForm::Sums32) {
                range_window::WindowQuotients(sa, ta, a, windowHeight, t0 > 0, static_cast<int32_t>(w), out, mean);
            } else if (Form == SumForm::Dev32 && t0 > 0) {
                // Every W is positive (at least table[0]) and below 2^31,
                // every |D| below 2^31, so c * W + D is a whole number below
                // 2^48 and exact in double, as is c * W alone; both
                // quotients are below 2^16 (TruncatedQuotient).
                const double areaD = static_cast<double>(windowHeight);
                for (size_t x = 0; x < w; ++x) {
                    const double t = static_cast<double>(static_cast<int32_t>(ta[x]));
                    const double s = static_cast<double>(a[x]) * t + static_cast<double>(static_cast<int32_t>(sa[x]));
                    out[x] = static_cast<uint16_t>(TruncatedQuotient(s, t));
                    mean[x] = static_cast<uint16_t>(TruncatedQuotient(t, areaD));
                }
            } else {
                for (size_t x = 0; x < w; ++x) {
                    const int64_t t =
                        Form == SumForm::Dev32 ? static_cast<int32_t>(ta[x]) : static_cast<int64_t>(ta[x]);
                    const int64_t d =
                        Form == SumForm::Dev32 ? static_cast<int32_t>(sa[x]) : static_cast<int64_t>(sa[x]);
                    out[x] = t == 0 ? a[x] : static_cast<uint16_t>((static_cast<int64_t>(a[x]) * t + d) / t);
                    mean[x] = static_cast<uint16_t>(t / windowHeight);
                }
            }
        }
    }
}

// Bounds of the sums from the table itself: a cell adds at most the
// largest entry to W and 65535 times it to S, and at most
// |v - c| x table[min(|v - c|, 999)] to |D|, which is largest at some
// d < 999 or at d = 65535 (the last entry stands for every d >= 999).
// S and W have windowHeight terms, D at most `terms` = 2 min(h, height - 1).
struct SumBounds {
    int64_t largestTerm, terms, largestW, largestWeight;
};
SumBounds BoundsOfSums(const uint16_t* table, int32_t windowHeight, int32_t height) {
    int64_t largestWeight = 0;
    int64_t largestTerm = 65535 * static_cast<int64_t>(table[HorStripeGaussTableSize - 1]);
    for (int32_t d = 0; d < HorStripeGaussTableSize; ++d) {
        largestWeight = std::max<int64_t>(largestWeight, table[d]);
        largestTerm = std::max<int64_t>(largestTerm, static_cast<int64_t>(d) * table[d]);
    }
    const int64_t terms = 2 * static_cast<int64_t>(std::min(windowHeight / 2, height - 1));
    return {largestTerm, terms, windowHeight * largestWeight, largestWeight};  // largestW < 2^31 x 2^16
}

// Where the vector paths' float sums stay exact (whole numbers below 2^24)
// and every W is at least 1; they check the weights themselves.
bool VectorSumsExact(const SumBounds& b, const uint16_t* table) {
    constexpr int64_t floatExact = int64_t{1} << 24;
    return table[0] > 0 && b.largestW < floatExact && b.terms * b.largestTerm < floatExact;
}

// Where the removal's byte-table weights are exact (the conditions of
// HorStripeRemoveSimd's byteTable): the weights of every difference beyond
// 254 are 0 (entries 255 .. 999, and so every larger difference, which reads
// entry 999), every weight fits int16, the ring stays small, and |D| + W <
// 2^24 (D has at most `terms` terms, each within largestTerm, the largest d
// x table[d]).
bool ByteTableSumsExact(const SumBounds& b, const uint16_t* table, int32_t windowHeight, int32_t height) {
    for (int32_t d = 255; d < HorStripeGaussTableSize; ++d)
        if (table[d] != 0) return false;
    const int32_t reach = std::min(windowHeight / 2, height - 1);
    return reach >= 1 && reach <= HorStripeByteMaxReach && b.largestWeight <= 32767 &&
           b.terms * b.largestTerm + b.largestW < (int64_t{1} << 24);
}

}  // namespace

bool HorStripeByteTableExact(const uint16_t* table, int32_t windowHeight, int32_t height) {
    return ByteTableSumsExact(BoundsOfSums(table, windowHeight, height), table, windowHeight, height);
}

void HorStripeSmoothReference(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                              int32_t height, int32_t windowHeight, const uint16_t* table) {
    const int64_t h = windowHeight / 2;
    const size_t stride = static_cast<size_t>(width);
    for (int64_t y = 0; y < height; ++y) {
        const int64_t top = std::max<int64_t>(0, y - h), bottom = std::min<int64_t>(height - 1, y + h);
        const int64_t outside = windowHeight - (bottom - top + 1);
        for (size_t x = 0; x < stride; ++x) {
            const size_t i = static_cast<size_t>(y) * stride + x;
            const int64_t c = frame[i];
            int64_t s = outside * c * table[0], wsum = outside * table[0];
            for (int64_t r = top; r <= bottom; ++r) {
                const int64_t v = frame[static_cast<size_t>(r) * stride + x];
                const int64_t wt = table[std::min<int64_t>(v > c ? v - c : c - v, HorStripeGaussTableSize - 1)];
                s += v * wt;
                wsum += wt;
            }
            smoothed[i] = static_cast<uint16_t>(wsum == 0 ? c : s / wsum);
            meanWeight[i] = static_cast<uint16_t>(wsum / windowHeight);
        }
    }
}

void HorStripeSmooth(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width, int32_t height,
                     int32_t windowHeight, const uint16_t* table, size_t ringBudget, int32_t sigma) {
    if (!FastPathsEnabled) {
        HorStripeSmoothReference(frame, smoothed, meanWeight, width, height, windowHeight, table);
        return;
    }
    const SumBounds bounds = BoundsOfSums(table, windowHeight, height);
    const int64_t largestTerm = bounds.largestTerm, terms = bounds.terms, largestW = bounds.largestW;
    if (sigma != 0 && VectorSumsExact(bounds, table) &&
        HorStripeSmoothSimd(frame, smoothed, meanWeight, width, height, windowHeight, table, sigma))
        return;
    // S < 2^32 with W < 2^31 (WindowQuotients' terms) fits the plain sums,
    // whose one multiplication per cell is the cheapest.
    if (largestW * 65535 <= 4294967295 && largestW <= 2147483647)
        HorStripeSmoothPairs<SumForm::Sums32>(frame, smoothed, meanWeight, width, height, windowHeight, table,
                                              ringBudget);
    else if (terms * largestTerm <= 2147483647 && largestW <= 2147483647)
        HorStripeSmoothPairs<SumForm::Dev32>(frame, smoothed, meanWeight, width, height, windowHeight, table,
                                              ringBudget);
    else
        HorStripeSmoothPairs<SumForm::Wide64>(frame, smoothed, meanWeight, width, height, windowHeight, table,
                                              ringBudget);
}

void HorStripeRowOffsetsReference(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                                  int32_t width, int32_t height, int32_t weightThreshold, int32_t limit,
                                  int32_t* offsets) {
    const int32_t lim = limit < 0 ? 0 : limit;
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        // 64-bit sum: a row wider than 32768 columns could overflow 32 bits.
        // It gathers 32-bit partial sums of 32768 columns (each residual is
        // within +-65535), so that the inner loop vectorises.
        int64_t sum = 0, count = 0;
        for (size_t x0 = 0; x0 < w; x0 += 32768) {
            const size_t x1 = std::min(w, x0 + 32768);
            int32_t part = 0, partCount = 0;
            for (size_t x = x0; x < x1; ++x) {
                const int32_t r = Clamp(static_cast<int32_t>(frame[row + x]) - smoothed[row + x], -lim, lim);
                const bool takes = meanWeight[row + x] > weightThreshold;
                part += takes ? r : 0;
                partCount += takes ? 1 : 0;
            }
            sum += part;
            count += partCount;
        }
        offsets[y] = count == 0 ? 0 : static_cast<int32_t>(sum / count);
    }
}

void HorStripeRowOffsets(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                         int32_t height, int32_t weightThreshold, int32_t limit, int32_t* offsets) {
    if (FastPathsEnabled)
        HorStripeRowOffsetsSimd(frame, smoothed, meanWeight, width, height, weightThreshold, limit < 0 ? 0 : limit,
                                offsets);
    else
        HorStripeRowOffsetsReference(frame, smoothed, meanWeight, width, height, weightThreshold, limit, offsets);
}

void HorStripeCorrectReference(uint16_t* frame, int32_t width, int32_t height, const int32_t* offsets) {
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* row = frame + static_cast<size_t>(y) * w;
        const int32_t off = offsets[y];
        if (off == 0) continue;
        for (size_t x = 0; x < w; ++x) row[x] = static_cast<uint16_t>(Clamp(row[x] - off, 0, 65535));
    }
}

void HorStripeCorrect(uint16_t* frame, int32_t width, int32_t height, const int32_t* offsets) {
    if (FastPathsEnabled)
        HorStripeCorrectSimd(frame, width, height, offsets);
    else
        HorStripeCorrectReference(frame, width, height, offsets);
}

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void RemoveHorStripeNoise(uint16_t* image, int32_t width, int32_t height, int32_t sigma,
                                                int32_t windowHeight, int32_t weightThreshold, int32_t limit) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const int32_t window = NearestOddSize(windowHeight);
    const int32_t s = sigma == 0 ? 1 : sigma;

    // A new table is built aside and stored only once the smoothing, which
    // takes working memory of its own, has run; all working memory is taken
    // before the table or the frame changes.
    HorStripeGaussTableRecord& table = HorStripeGaussTable;
    const bool rebuild = !table.built || table.sigma != s || table.windowHeight != window;
    uint16_t fresh[HorStripeGaussTableSize];
    if (rebuild) BuildStripeGaussTable(fresh, HorStripeGaussTableSize, s);
    const uint16_t* weights = rebuild ? fresh : table.entries;
    auto keepTable = [&] {
        if (!rebuild) return;
        std::copy(fresh, fresh + HorStripeGaussTableSize, table.entries);
        table.built = true;
        table.sigma = s;
        table.windowHeight = window;
    };
    // The fast path: the whole removal in vector lanes, without the planes
    // (it takes its memory before it changes the frame, and nothing after
    // it can fail, so the table may be stored after it), with byte-table
    // weights where they are exact, else computed ones.
    const SumBounds bounds = BoundsOfSums(weights, window, height);
    if (FastPathsEnabled && VectorSumsExact(bounds, weights) &&
        HorStripeRemoveSimd(image, width, height, window, weights, s, weightThreshold, limit,
                            ByteTableSumsExact(bounds, weights, window, height))) {
        keepTable();
        return;
    }

    std::vector<uint16_t> smoothed(static_cast<size_t>(n)), meanWeight(static_cast<size_t>(n));
    std::vector<int32_t> offsets(static_cast<size_t>(height));
    HorStripeSmooth(image, smoothed.data(), meanWeight.data(), width, height, window, weights, HorStripeRingBudget, s);
    keepTable();

    HorStripeRowOffsets(image, smoothed.data(), meanWeight.data(), width, height, weightThreshold, limit,
                        offsets.data());
    HorStripeCorrect(image, width, height, offsets.data());
}
