#include "stripe/vertical_stripes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "frame/conventions.h"
#include "frame/gauss_table.h"
#include "frame/range_weights.h"
#include "irproc.h"
#include "stripe/vertical_stripes_simd.h"

namespace irproc {

// ---- process-wide state ---------------------------------------------------
StripeGaussTableRecord StripeGaussTable = {};
std::vector<int32_t> StripePrevColumnOffset = {};
// ---------------------------------------------------------------------------

void ResetVerticalStripesState() {
    ZeroStore(StripeGaussTable);
    std::vector<int32_t>().swap(StripePrevColumnOffset);
}

bool UpdateStripeGaussTable(int32_t sigma, int32_t windowWidth) {
    if (StripeGaussTable.built && StripeGaussTable.sigma == sigma && StripeGaussTable.windowWidth == windowWidth)
        return false;
    BuildStripeGaussTable(StripeGaussTable.weights, StripeGaussEntries, sigma);
    StripeGaussTable.sigma = sigma;
    StripeGaussTable.windowWidth = windowWidth;
    StripeGaussTable.built = true;
    return true;
}

void StripeSmoothGauss(const uint16_t* frame, uint16_t* smoothed, const uint16_t* table, uint16_t* meanWeight,
                       int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight) {
    if (FramePixels(width, height) == 0) return;
    // The sums are sized from the table's largest entry, so any table will do.
    const uint16_t largest = *std::max_element(table, table + StripeGaussEntries);
    RangeWindowSmooth(frame, smoothed, meanWeight, width, height, windowWidth, windowHeight, largest,
                      TableRangeWeight{table, StripeGaussEntries});
}

void StripeSmoothGaussReference(const uint16_t* frame, uint16_t* smoothed, const uint16_t* table,
                                uint16_t* meanWeight, int32_t width, int32_t height, int32_t windowWidth,
                                int32_t windowHeight) {
    if (FramePixels(width, height) == 0) return;
    RangeWindowSmoothReference(frame, smoothed, meanWeight, width, height, windowWidth, windowHeight,
                               TableRangeWeight{table, StripeGaussEntries});
}

int32_t FlattestBand(const int64_t* averageWeight, int32_t count) {
    int32_t best = 0;
    int64_t bestAverage = 0;
    for (int32_t p = 0; p < count; ++p) {
        if (averageWeight[p] > bestAverage) {
            best = p;
            bestAverage = averageWeight[p];
        }
    }
    return best;
}

// Sums and counts are 64-bit so that no frame height can overflow them; for
// every frame whose 32-bit sums would not overflow the results are the same.

void AccumulateColumnSums(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                          int32_t rowBegin, int32_t rowEnd, const VecStripeRule& rule, int32_t weightThreshold,
                          int32_t limit, int64_t* sum, int64_t* count, int64_t* weight) {
    // Branch-free, so that the row loop vectorises: a pixel qualifies when
    // its meanWeight exceeds VecStripeWeightAbove, and the wrapped residual
    // is VecStripeWrap16. Rows are taken in blocks of 32767 into 32-bit
    // partial sums (each term is at most 65535 in magnitude), which are then
    // added to the 64-bit ones.
    const size_t w = static_cast<size_t>(width);
    const int32_t above = VecStripeWeightAbove(weightThreshold, rule.acceptEqualWeight);
    const bool wrap = rule.wrapResidual;
    std::vector<int32_t> partSum(w), partCount(w), partWeight(w);
    for (int32_t y0 = rowBegin, y1; y0 < rowEnd; y0 = y1) {
        y1 = y0 + std::min(32767, rowEnd - y0);
        std::fill(partSum.begin(), partSum.end(), 0);
        std::fill(partCount.begin(), partCount.end(), 0);
        std::fill(partWeight.begin(), partWeight.end(), 0);
        for (int32_t y = y0; y < y1; ++y) {
            const size_t row = static_cast<size_t>(y) * w;
            // The wrap choice outside the loop; the qualification as a mask.
            auto rowSums = [&](auto residualOf) {
                int32_t* const ps = partSum.data();
                int32_t* const pc = partCount.data();
                int32_t* const pw = partWeight.data();
                for (size_t x = 0; x < w; ++x) {
                    const size_t i = row + x;
                    const int32_t r = residualOf(static_cast<int32_t>(frame[i]) - static_cast<int32_t>(smoothed[i]));
                    const int32_t m = meanWeight[i];
                    const int32_t mask = -static_cast<int32_t>(m > above);  // all ones or 0
                    ps[x] += std::min(std::max(r, -limit), limit) & mask;
                    pc[x] += mask & 1;
                    pw[x] += m & mask;
                }
            };
            if (wrap)
                rowSums([](int32_t d) { return VecStripeWrap16(d); });
            else
                rowSums([](int32_t d) { return d; });
        }
        for (size_t x = 0; x < w; ++x) {
            sum[x] += partSum[x];
            count[x] += partCount[x];
            weight[x] += partWeight[x];
        }
    }
}

namespace {

// The whole-column offsets from the columns' 64-bit sums and counts: the
// quotient in double precision, truncated. The mean of residuals clamped to
// [-limit, limit] stays in that range.
void WholeColumnOffsetsFromSums(const int64_t* sum, const int64_t* count, size_t width, int32_t* offsets) {
    for (size_t x = 0; x < width; ++x)
        offsets[x] = count[x] == 0 || sum[x] == 0
                         ? 0
                         : TruncToInt32(static_cast<double>(sum[x]) / static_cast<double>(count[x]));
}

// The four-band offsets from the bands' 64-bit sums, counts and weight sums,
// entry [p * width + x] for band p: the flattest band's sum / count, integer
// division. Each residual was clamped, so the quotient needs no further clamp.
void FlattestBandOffsetsFromSums(const int64_t* sum, const int64_t* count, const int64_t* weight, size_t width,
                                 int32_t* offsets) {
    int64_t average[StripePartCount];
    for (size_t x = 0; x < width; ++x) {
        for (int32_t p = 0; p < StripePartCount; ++p) {
            const size_t k = static_cast<size_t>(p) * width + x;
            average[p] = count[k] == 0 ? 0 : weight[k] / count[k];
        }
        const size_t k = static_cast<size_t>(FlattestBand(average, StripePartCount)) * width + x;
        offsets[x] = count[k] == 0 ? 0 : static_cast<int32_t>(sum[k] / count[k]);
    }
}

}  // namespace

void WholeColumnOffsets(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                        int32_t rowEnd, const VecStripeRule& rule, int32_t weightThreshold, int32_t limit,
                        int32_t* offsets) {
    const size_t w = static_cast<size_t>(width);
    std::vector<int64_t> sum(w, 0), count(w, 0), weight(w, 0);
    AccumulateColumnSums(frame, smoothed, meanWeight, width, 0, rowEnd, rule, weightThreshold, limit, sum.data(),
                         count.data(), weight.data());
    WholeColumnOffsetsFromSums(sum.data(), count.data(), w, offsets);
}

void FlattestBandOffsets(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                         int32_t height, const VecStripeRule& rule, int32_t weightThreshold, int32_t limit,
                         int32_t* offsets) {
    // Band p covers rows p * bandHeight .. (p + 1) * bandHeight - 1; the last
    // height mod StripePartCount rows belong to no band.
    const int32_t bandHeight = height / StripePartCount;
    const size_t w = static_cast<size_t>(width);
    const size_t cells = static_cast<size_t>(StripePartCount) * w;  // [p * width + x]
    std::vector<int64_t> sum(cells, 0), count(cells, 0), weight(cells, 0);
    for (int32_t p = 0; p < StripePartCount; ++p) {
        const size_t band = static_cast<size_t>(p) * w;
        AccumulateColumnSums(frame, smoothed, meanWeight, width, p * bandHeight, (p + 1) * bandHeight, rule,
                             weightThreshold, limit, sum.data() + band, count.data() + band, weight.data() + band);
    }
    FlattestBandOffsetsFromSums(sum.data(), count.data(), weight.data(), w, offsets);
}

namespace {

// PixelWindowOffsets with sums of type Sum: int32_t when a window holds at
// most 32767 cells (radius <= 16383), else int64_t. The running sums slide
// down by adding the new rows before removing the old ones, so for a moment
// they hold 2 radius + 2 <= 32768 rows; residuals of at most 65535 in
// magnitude then sum to at most 32768 x 65535 < 2^31, within 32 bits, and so
// does a whole window of 2 radius + 1 cells with its edge-row copies. The loops over a row carry
// no branches and, with 32-bit sums, vectorise: a pixel qualifies when its
// meanWeight exceeds VecStripeWeightAbove, and the wrapped residual is
// VecStripeWrap16.
template <class Sum>
void PixelWindowOffsetsOf(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                          int32_t height, int32_t radius, const VecStripeRule& rule, int32_t weightThreshold,
                          int32_t limit, int16_t* offsets) {
    const size_t w = static_cast<size_t>(width);
    const int32_t above = VecStripeWeightAbove(weightThreshold, rule.acceptEqualWeight);
    const bool wrap = rule.wrapResidual;
    std::vector<Sum> sum(w, 0), count(w, 0), edgeResidual(w, 0), edgeTakes(w, 0);
    // Qualifying residual (0 for the others) and flag of pixel i.
    auto cell = [&](size_t i, Sum& residual, Sum& takes) {
        const int32_t d = static_cast<int32_t>(frame[i]) - static_cast<int32_t>(smoothed[i]);
        const int32_t r = wrap ? VecStripeWrap16(d) : d;
        const bool q = static_cast<int32_t>(meanWeight[i]) > above;
        residual = q ? static_cast<Sum>(r) : 0;
        takes = q ? 1 : 0;
    };
    auto slide = [&](int64_t y, Sum sign) {
        const size_t row = static_cast<size_t>(y) * w;
        for (size_t x = 0; x < w; ++x) {
            Sum r, q;
            cell(row + x, r, q);
            sum[x] += sign * r;
            count[x] += sign * q;
        }
    };
    // Offsets of one row from its sums plus `repeat` copies of the edge row.
    auto finish = [&](int16_t* out, Sum repeat) {
        for (size_t x = 0; x < w; ++x) {
            const Sum s = sum[x] + repeat * edgeResidual[x];
            const Sum n = count[x] + repeat * edgeTakes[x];
            // Rounded half away from zero: m and s have the same sign, and
            // for s = 0 (always so when n = 0) m = 0 truncates to 0 either
            // way. |mean| <= 65535, so it fits.
            const double m = static_cast<double>(s) / static_cast<double>(n > 0 ? n : 1);
            const int32_t mean = static_cast<int32_t>(m + std::copysign(0.5, m));
            out[x] = static_cast<int16_t>(std::min(std::max(mean, -limit), limit));
        }
    };
    const int64_t r = radius;
    int64_t a = 0, b = -1;  // rows held in the running sums
    int64_t edgeRow = -1;   // row held in edgeResidual, edgeTakes
    for (int32_t y = 0; y < height; ++y) {
        const int64_t first = y - r, last = y + r;
        const int64_t wantA = first < 0 ? 0 : first;
        const int64_t wantB = last > height - 1 ? height - 1 : last;
        while (b < wantB) slide(++b, 1);
        while (a < wantA) slide(a++, -1);
        const int64_t outside = (first < 0 ? -first : 0) + (last > height - 1 ? last - (height - 1) : 0);
        // Without rows outside the frame the edge row is counted 0 times.
        const int64_t edge = y <= height / 2 ? 0 : height - 1;
        if (outside > 0 && edge != edgeRow) {
            const size_t row = static_cast<size_t>(edge) * w;
            for (size_t x = 0; x < w; ++x) cell(row + x, edgeResidual[x], edgeTakes[x]);
            edgeRow = edge;
        }
        finish(offsets + static_cast<size_t>(y) * w, static_cast<Sum>(outside));  // outside <= 2 x radius
    }
}

}  // namespace

void PixelWindowOffsets(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                        int32_t height, int32_t radius, const VecStripeRule& rule, int32_t weightThreshold,
                        int32_t limit, int16_t* offsets) {
    // The window of pixel (x, y) is rows y - radius .. y + radius of column x;
    // rows past either edge all become row 0 when y <= height / 2 (note: <=,
    // where the smoothing tests <) and row height - 1 otherwise. The window
    // is therefore the in-frame rows [a, b] plus `outside` copies of one edge
    // row. The in-frame part is kept as running per-column sums that slide
    // down with y, so the cost does not grow with the radius. Residuals are
    // summed unclamped; only the rounded mean is clamped to [-limit, limit].
    if (radius < 0) {  // a negative radius visits nothing
        std::fill(offsets, offsets + static_cast<size_t>(width) * static_cast<size_t>(height), int16_t{0});
        return;
    }
    if (!FastPathsEnabled)
        PixelWindowOffsetsReference(frame, smoothed, meanWeight, width, height, radius, rule, weightThreshold, limit,
                                    offsets);
    else if (radius <= 16383)
        PixelWindowOffsetsOf<int32_t>(frame, smoothed, meanWeight, width, height, radius, rule, weightThreshold, limit,
                                      offsets);
    else
        PixelWindowOffsetsOf<int64_t>(frame, smoothed, meanWeight, width, height, radius, rule, weightThreshold, limit,
                                      offsets);
}

void PixelWindowOffsetsReference(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                                 int32_t width, int32_t height, int32_t radius, const VecStripeRule& rule,
                                 int32_t weightThreshold, int32_t limit, int16_t* offsets) {
    const size_t w = static_cast<size_t>(width);
    const bool acceptEqual = rule.acceptEqualWeight;
    // Residual and qualification of pixel i.
    auto cell = [&](size_t i, int64_t& sum, int64_t& count, int64_t times) {
        const bool takes = acceptEqual ? meanWeight[i] >= weightThreshold : meanWeight[i] > weightThreshold;
        if (!takes) return;
        const int32_t d = static_cast<int32_t>(frame[i]) - static_cast<int32_t>(smoothed[i]);
        sum += times * (rule.wrapResidual ? static_cast<int16_t>(static_cast<uint16_t>(d & 0xFFFF)) : d);
        count += times;
    };
    for (int32_t y = 0; y < height; ++y) {
        const int64_t first = static_cast<int64_t>(y) - radius, last = static_cast<int64_t>(y) + radius;
        const int64_t top = first < 0 ? 0 : first, bottom = last > height - 1 ? height - 1 : last;
        const int64_t outside = (2 * static_cast<int64_t>(radius) + 1) - (top <= bottom ? bottom - top + 1 : 0);
        const size_t edge = static_cast<size_t>(y <= height / 2 ? 0 : height - 1);
        for (size_t x = 0; x < w; ++x) {
            int64_t sum = 0, count = 0;
            for (int64_t r = top; r <= bottom; ++r) cell(static_cast<size_t>(r) * w + x, sum, count, 1);
            if (outside > 0) cell(edge * w + x, sum, count, outside);
            int64_t mean = 0;
            if (count > 0) {
                // Rounded half away from zero.
                const double m = static_cast<double>(sum) / static_cast<double>(count);
                mean = static_cast<int64_t>(sum > 0 ? m + 0.5 : m - 0.5);
            }
            offsets[static_cast<size_t>(y) * w + x] = static_cast<int16_t>(Clamp<int64_t>(mean, -limit, limit));
        }
    }
}

namespace {

// What every path of the driver brings into range first (out-of-contract
// parameters act as the nearest valid ones).
struct VecStripeCall {
    size_t pixels, width;
    int32_t windowWidth;  // nearest odd size
    int32_t limit;        // >= 0
    int32_t maxValue;     // of the corrected samples
};

VecStripeCall PrepareVecStripe(const VecStripeRule& rule, int32_t n, int32_t width, int32_t windowWidth,
                               int32_t limit, int32_t bits) {
    return {static_cast<size_t>(n), static_cast<size_t>(width), NearestOddSize(windowWidth), limit < 0 ? 0 : limit,
            rule.nBitRange ? (1 << Clamp(bits, 1, 16)) - 1 : 65535};
}

// The offsets the lagged member applies: the store grown (zeros) to the
// widest frame seen. This is the last allocation of its call.
const int32_t* PreviousOffsets(size_t w) {
    if (StripePrevColumnOffset.size() < w) {
        std::vector<int32_t> grown(w, 0);
        std::copy(StripePrevColumnOffset.begin(), StripePrevColumnOffset.end(), grown.begin());
        StripePrevColumnOffset = std::move(grown);
    }
    return StripePrevColumnOffset.data();
}

// The plain driver of the five members, on the plain reference stages:
// smooth the whole frame, estimate, correct. `tuning` is the strength of the
// linear lines or the sigma of the Gaussian table.
void RemoveVecStripePlain(const VecStripeRule& rule, uint16_t* image, int32_t width, int32_t height, int32_t tuning,
                          const VecStripeCall& call, int32_t weightThreshold) {
    const size_t pixels = call.pixels, w = call.width;
    // Every allocation happens before the first sample is written, so a
    // failed one leaves the frame untouched.
    std::vector<uint16_t> smoothed(pixels), meanWeight(pixels);
    if (rule.gaussWeights)
        StripeSmoothGaussReference(image, smoothed.data(), StripeGaussTable.weights, meanWeight.data(), width, height,
                                   call.windowWidth, 1);
    else
        StripeSmoothLinearReference(image, smoothed.data(), meanWeight.data(), width, height, call.windowWidth, 1,
                                    Clamp(tuning, 5, 104));

    auto correct = [&](size_t i, int32_t offset) {
        image[i] = static_cast<uint16_t>(Clamp(image[i] - offset, 0, call.maxValue));
    };
    if (rule.estimate == VecStripeEstimate::PixelWindow) {
        std::vector<int16_t> offsets(pixels);
        PixelWindowOffsetsReference(image, smoothed.data(), meanWeight.data(), width, height, call.windowWidth, rule,
                                    weightThreshold, call.limit, offsets.data());
        for (size_t i = 0; i < pixels; ++i) correct(i, offsets[i]);
        return;
    }
    std::vector<int32_t> offsets(w);
    if (rule.estimate == VecStripeEstimate::WholeColumn)
        WholeColumnOffsets(image, smoothed.data(), meanWeight.data(), width, rule.upperHalfRows ? height / 2 : height,
                           rule, weightThreshold, call.limit, offsets.data());
    else
        FlattestBandOffsets(image, smoothed.data(), meanWeight.data(), width, height, rule, weightThreshold,
                            call.limit, offsets.data());
    const int32_t* applied = rule.previousOffsets ? PreviousOffsets(w) : offsets.data();
    for (size_t row = 0; row < pixels; row += w)
        for (size_t x = 0; x < w; ++x) correct(row + x, applied[x]);
    if (rule.previousOffsets) std::copy(offsets.begin(), offsets.end(), StripePrevColumnOffset.begin());
}

// The fast path of the four column members (linear weights). The frame is
// smoothed a row at a time (RangeWindowRows) and each row's residuals go into
// 32-bit partial column sums at once (AccumulateResidualRowSimd), so no
// frame-sized plane is made; the partial sums go into the 64-bit ones every
// 32767 rows (each term is at most 65535 in magnitude) and at each band's
// end. Rows that take part in no estimate (the lower half for the N-bit
// member, those below the last band) are not smoothed: nothing reads their
// smoothed values. The sums, and so the offsets, are those of the plain
// stages: integer sums do not depend on the order of their terms. The
// correction runs in 16-bit lanes (CorrectColumnsSimd).
void RemoveColumnStripesFast(const VecStripeRule& rule, uint16_t* image, int32_t width, int32_t height,
                             int32_t strength, const VecStripeCall& call, int32_t weightThreshold) {
    const size_t w = call.width;
    const bool bands = rule.estimate == VecStripeEstimate::FlattestBand;
    const int32_t bandHeight = height / StripePartCount;
    const int32_t rows = bands ? StripePartCount * bandHeight : (rule.upperHalfRows ? height / 2 : height);
    const size_t parts = bands ? static_cast<size_t>(StripePartCount) : 1;
    // Every allocation happens before the first sample is written.
    std::vector<int64_t> sum(parts * w, 0), count(parts * w, 0), weight(bands ? parts * w : 0, 0);
    std::vector<int32_t> partSum(w, 0), partCount(w, 0), partWeight(bands ? w : 0, 0);
    std::vector<uint16_t> smoothed(w), meanWeight(w), subtract(w), add(w);
    std::vector<int32_t> offsets(w);
    RangeWindowRows<StripeLinearWeight> smooth(width, call.windowWidth, 4096,
                                               StripeLinearWeight::ForStrength(strength));
    const int32_t* applied = rule.previousOffsets ? PreviousOffsets(w) : offsets.data();

    const int32_t above = VecStripeWeightAbove(weightThreshold, rule.acceptEqualWeight);
    size_t part = 0;
    int32_t inBlock = 0;
    auto flush = [&]() {
        const size_t at = part * w;
        for (size_t x = 0; x < w; ++x) {
            sum[at + x] += partSum[x];
            count[at + x] += partCount[x];
            if (bands) weight[at + x] += partWeight[x];
        }
        std::fill(partSum.begin(), partSum.end(), 0);
        std::fill(partCount.begin(), partCount.end(), 0);
        std::fill(partWeight.begin(), partWeight.end(), 0);
        inBlock = 0;
    };
    for (int32_t y = 0; y < rows; ++y) {
        const size_t p = bands ? static_cast<size_t>(y / bandHeight) : 0;
        if (p != part) {
            flush();
            part = p;
        }
        const uint16_t* row = image + static_cast<size_t>(y) * w;
        if (bands) {
            smooth(row, smoothed.data(), meanWeight.data());
            AccumulateResidualRowSimd(row, smoothed.data(), meanWeight.data(), w, above, rule.wrapResidual,
                                      call.limit, partSum.data(), partCount.data(), partWeight.data());
        } else {
            // The whole-column estimate reads no meanWeight, only whether
            // it exceeds `above`: flags 1 or 0, which exceed 0 alike.
            smooth.Flags(row, smoothed.data(), meanWeight.data(), above);
            AccumulateResidualRowSimd(row, smoothed.data(), meanWeight.data(), w, 0, rule.wrapResidual, call.limit,
                                      partSum.data(), partCount.data(), nullptr);
        }
        if (++inBlock == 32767) flush();
    }
    flush();
    if (bands)
        FlattestBandOffsetsFromSums(sum.data(), count.data(), weight.data(), w, offsets.data());
    else
        WholeColumnOffsetsFromSums(sum.data(), count.data(), w, offsets.data());

    for (size_t x = 0; x < w; ++x) {
        const int64_t o = applied[x];
        subtract[x] = static_cast<uint16_t>(Clamp<int64_t>(o, 0, 65535));
        add[x] = static_cast<uint16_t>(Clamp<int64_t>(-o, 0, 65535));
    }
    CorrectColumnsSimd(image, w, static_cast<size_t>(height), subtract.data(), add.data(),
                       static_cast<uint16_t>(call.maxValue));
    if (rule.previousOffsets) std::copy(offsets.begin(), offsets.end(), StripePrevColumnOffset.begin());
}

// The fast path of the per-pixel member. With the wrapped residual (every
// residual in -32768..32767) and windows of at most PixelOffsetsMaxRows rows,
// whose sums stay in int32, it runs down the frame once, row by row, and
// keeps no frame-sized plane: row z is smoothed (RangeWindowRows) into each
// pixel's qualifying residual (int16) and whether it qualifies (one byte),
// held in a ring of the last 2 R + 2 rows (R = the radius; the whole frame
// when it has fewer rows); the window sums slide down the columns
// (SlideColumnSumsSimd) and row y is corrected in place as soon as its
// offsets are known (PixelOffsetsRowSimd). That is safe: the smoothing of a
// row reads only that row (its window is one row high), every row smoothed
// after row y lies below it and is still the original, and the offsets read
// the ring only. The window is rows y - R .. y + R of the column; rows past
// either edge all become row 0 when y <= height / 2 (<=, where the smoothing
// tests <) and row height - 1 otherwise: the in-frame rows plus `outside`
// copies of one edge row.
// The ring: at row y the rows up to y + R are smoothed, and the oldest row
// still read is y - R - 1 (taken out of the sums at that step), so 2 R + 2
// slots (row z in slot z mod slots) hold every row in use. The edge rows
// stay in it as long as they are read: the last row is the last one
// smoothed, and row 0 is read as the edge row only at rows y <= height / 2
// whose window reaches past an edge, that is y < R or y + R >= height; row 0
// is overwritten (by row 2 R + 2, smoothed at row R + 2) only when height >=
// 2 R + 3, and then no row y >= R + 2 with y <= height / 2 has y + R >=
// height. The rounded mean s / n of the reference (double quotient, plus or
// minus 0.5, truncated) is sign(s) x floor((2 |s| + n) / (2 n)): it differs
// from the rounded-half quotient only where s / n lies within 2^-37 of a
// half (the double's rounding error for |s / n| <= 32768), and s / n, a
// fraction of denominator n < 2^35, is either a half or at least 1 / (2 n)
// away from one. Other windows take the planes of the plain stages' fast
// forms.
void RemovePixelStripesFast(const VecStripeRule& rule, uint16_t* image, int32_t width, int32_t height,
                            const VecStripeCall& call, int32_t weightThreshold) {
    const size_t pixels = call.pixels, w = call.width;
    const int64_t radius = call.windowWidth;
    if (!rule.wrapResidual || 2 * radius + 1 > PixelOffsetsMaxRows) {
        std::vector<uint16_t> smoothed(pixels), meanWeight(pixels);
        std::vector<int16_t> offsets(pixels);
        StripeSmoothGauss(image, smoothed.data(), StripeGaussTable.weights, meanWeight.data(), width, height,
                          call.windowWidth, 1);
        PixelWindowOffsets(image, smoothed.data(), meanWeight.data(), width, height, call.windowWidth, rule,
                           weightThreshold, call.limit, offsets.data());
        CorrectPixelsSimd(image, offsets.data(), pixels);
        return;
    }
    const int64_t slots = std::min<int64_t>(2 * radius + 2, height);
    // Every allocation happens before the first sample is written.
    std::vector<int16_t> residual(static_cast<size_t>(slots) * w);
    std::vector<uint8_t> takes(static_cast<size_t>(slots) * w);
    std::vector<uint16_t> smoothed(w), flags(w);
    std::vector<int32_t> sum(w, 0), count(w, 0);
    const uint16_t* table = StripeGaussTable.weights;
    RangeWindowRows<TableRangeWeight> smooth(width, call.windowWidth,
                                             *std::max_element(table, table + StripeGaussEntries),
                                             TableRangeWeight{table, StripeGaussEntries});
    const int32_t above = VecStripeWeightAbove(weightThreshold, rule.acceptEqualWeight);
    auto slotOf = [&](int64_t z) { return static_cast<size_t>(z % slots) * w; };
    int64_t a = 0, b = -1;  // rows held in the running sums
    int64_t made = 0;       // rows smoothed into the ring
    for (int32_t y = 0; y < height; ++y) {
        const int64_t first = y - radius, last = y + radius;
        const int64_t wantA = first < 0 ? 0 : first, wantB = last > height - 1 ? height - 1 : last;
        for (; made <= wantB; ++made) {
            const uint16_t* row = image + static_cast<size_t>(made) * w;
            // Only whether a meanWeight exceeds `above` is read: flags 1 or
            // 0, which exceed 0 alike.
            smooth.Flags(row, smoothed.data(), flags.data(), above);
            const size_t at = slotOf(made);
            QualifiedResidualRowSimd(row, smoothed.data(), flags.data(), w, 0, residual.data() + at,
                                     takes.data() + at);
        }
        while (b < wantB || a < wantA) {
            const bool in = b < wantB, out = a < wantA;
            const size_t add = in ? slotOf(b + 1) : 0, sub = out ? slotOf(a) : 0;
            SlideColumnSumsSimd(in ? residual.data() + add : nullptr, in ? takes.data() + add : nullptr,
                                out ? residual.data() + sub : nullptr, out ? takes.data() + sub : nullptr, w,
                                sum.data(), count.data());
            b += in ? 1 : 0;
            a += out ? 1 : 0;
        }
        const int64_t outside = (first < 0 ? -first : 0) + (last > height - 1 ? last - (height - 1) : 0);
        const size_t edge = slotOf(y <= height / 2 ? 0 : height - 1);
        PixelOffsetsRowSimd(sum.data(), count.data(), outside > 0 ? residual.data() + edge : nullptr,
                            outside > 0 ? takes.data() + edge : nullptr, static_cast<int32_t>(outside), call.limit,
                            static_cast<int32_t>(2 * radius + 1), w, image + static_cast<size_t>(y) * w);
    }
}

void RemoveVecStripeWith(bool fast, const VecStripeRule& rule, uint16_t* image, int32_t width, int32_t height,
                         int32_t tuning, int32_t windowWidth, int32_t weightThreshold, int32_t limit, int32_t bits) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const VecStripeCall call = PrepareVecStripe(rule, n, width, windowWidth, limit, bits);
    // The table records the windowWidth as passed.
    if (rule.gaussWeights) UpdateStripeGaussTable(tuning, windowWidth);
    if (!fast)
        RemoveVecStripePlain(rule, image, width, height, tuning, call, weightThreshold);
    else if (rule.estimate == VecStripeEstimate::PixelWindow)
        RemovePixelStripesFast(rule, image, width, height, call, weightThreshold);
    else
        RemoveColumnStripesFast(rule, image, width, height, Clamp(tuning, 5, 104), call, weightThreshold);
}

// The one driver of the five members, and the place where the family
// chooses between its fast path and its plain reference.
void RemoveVecStripe(const VecStripeRule& rule, uint16_t* image, int32_t width, int32_t height, int32_t tuning,
                     int32_t windowWidth, int32_t weightThreshold, int32_t limit, int32_t bits) {
    RemoveVecStripeWith(FastPathsEnabled, rule, image, width, height, tuning, windowWidth, weightThreshold, limit,
                        bits);
}

}  // namespace

void RemoveVecStripeReference(const VecStripeRule& rule, uint16_t* image, int32_t width, int32_t height,
                              int32_t tuning, int32_t windowWidth, int32_t weightThreshold, int32_t limit,
                              int32_t bits) {
    RemoveVecStripeWith(false, rule, image, width, height, tuning, windowWidth, weightThreshold, limit, bits);
}

}  // namespace irproc

extern "C" IRPROC_API void RemoveVecStripeNoise(uint16_t* image, int32_t width, int32_t height, int32_t strength,
                                                int32_t windowWidth, int32_t weightThreshold, int16_t limit) {
    irproc::RemoveVecStripe(irproc::VecStripePlainRule, image, width, height, strength, windowWidth, weightThreshold,
                            limit, 16);
}

extern "C" IRPROC_API void RemoveVecStripeNoise10bit(uint16_t* image, int32_t width, int32_t height,
                                                     int32_t strength, int32_t windowWidth, int32_t weightThreshold,
                                                     int16_t limit, int32_t bits) {
    irproc::RemoveVecStripe(irproc::VecStripeNBitRule, image, width, height, strength, windowWidth, weightThreshold,
                            limit, bits);
}

extern "C" IRPROC_API void RemoveVecStripeNoiseByFourPart(uint16_t* image, int32_t width, int32_t height,
                                                          int32_t strength, int32_t windowWidth,
                                                          int32_t weightThreshold, int32_t limit) {
    irproc::RemoveVecStripe(irproc::VecStripeFourPartRule, image, width, height, strength, windowWidth,
                            weightThreshold, limit, 16);
}

extern "C" IRPROC_API void RemoveVecStripeNoiseByFourPart10bit(uint16_t* image, int32_t width, int32_t height,
                                                               int32_t strength, int32_t windowWidth,
                                                               int32_t weightThreshold, int32_t limit, int32_t bits) {
    irproc::RemoveVecStripe(irproc::VecStripeFourPartNBitRule, image, width, height, strength, windowWidth,
                            weightThreshold, limit, bits);
}

extern "C" IRPROC_API void RemoveVecStripeNoiseOneByOne(uint16_t* image, int32_t width, int32_t height, int32_t sigma,
                                                        int32_t windowWidth, int32_t weightThreshold, int32_t limit) {
    irproc::RemoveVecStripe(irproc::VecStripeOneByOneRule, image, width, height, sigma, windowWidth, weightThreshold,
                            limit, 16);
}
