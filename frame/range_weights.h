// Straight-line range weights (4096 = 1) and the edge-preserving window mean
// built on them, shared by the stripe, detail and non-local means filters.
#ifndef IRPROC_FRAME_RANGE_WEIGHTS_H
#define IRPROC_FRAME_RANGE_WEIGHTS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/conventions.h"
#include "frame/pair_sums.h"
#include "frame/range_window_simd.h"

namespace irproc {

// One line per strength s = 1..100, indexed [s - 1]. The weight of strength s
// at grey-level difference d is clamp(RangeWeightBase[s-1] -
// RangeWeightSlope[s-1] * d, 0, 4096).
extern const int32_t RangeWeightSlope[100];
extern const int32_t RangeWeightBase[100];

// The stripe filters use the 20 lines of strengths 5, 10, ... 100: a
// strength parameter t (5..104) takes the line of strength 5 (t / 5), entry
// 5 (t / 5) - 1 of the tables above. A strength outside 5..104 is clamped
// into that range first.
int32_t StripeWeightLine(int32_t strength);

// The plain form of the stripe filters' weight of strength t at difference
// d >= 0: 0 beyond the cut-off 3 x t, else clamp(b - a x d, 0, 4096) with
// the line (a, b) of StripeWeightLine(t), in 64 bits. t is clamped to
// 5..104 first.
int32_t StripeLinearWeightReference(int32_t strength, int64_t d);

// The weights of StripeSmoothLinear for one strength: the line (slope a,
// base b) of the strength's row, clamp(b - a x d, 0, 4096) at a difference d
// up to the cut-off 3 x strength, and 0 beyond it. Evaluated in 16-bit
// arithmetic without a branch, so that the weights of a row vectorise eight
// to a register. Every d beyond the cut-off has weight 0, so d is first
// brought down to cutoff + 1 (at most 313): the weight of d <= cutoff is
// unchanged, and a larger d still tests as beyond it. Then a x d <= a x (3
// strength + 1) <= 312 x 28 = 8736 over the twenty rows (largest for row 0:
// slope 312, strength at most 9), and b - a x d lies in [4067 - 8736, 4124]:
// int16 holds every intermediate. Any d >= 0 is accepted.
struct StripeLinearWeight {
    int16_t slope, base;
    uint16_t beyond;  // cut-off + 1

    // The weights of a strength parameter, clamped to 5..104 first.
    static StripeLinearWeight ForStrength(int32_t strength);

    // Equal to StripeLinearWeightReference for every d >= 0.
    int32_t operator()(int32_t d) const {
        const uint16_t near = static_cast<uint16_t>(d < beyond ? d : beyond);
        int16_t w = static_cast<int16_t>(base - static_cast<int16_t>(slope * static_cast<int16_t>(near)));
        w = w < 0 ? int16_t{0} : w;
        w = w > 4096 ? int16_t{4096} : w;
        return near == beyond ? 0 : w;
    }
};

// The weight table[min(d, entries - 1)] of a table of `entries` 16-bit
// weights, whose last entry stands for every larger difference.
struct TableRangeWeight {
    const uint16_t* table;
    int32_t entries;
    int32_t operator()(int32_t d) const { return table[d < entries ? d : entries - 1]; }
};

// The frame line (row or column) that a window cell past an edge of an axis
// of length `size` reads for a centre at i: the first for a centre in the
// first half, the last otherwise.
inline int32_t EdgeLine(int32_t i, int32_t size) { return i < size / 2 ? 0 : size - 1; }

// Most cells of a window of RangeWindowSmooth: each cell adds at most
// 65535 x 65535 (any 16-bit weight times any sample) to its signed 64-bit
// sums, so up to this many cells (2147549185) they cannot overflow. Every
// window one row high has fewer.
constexpr int64_t RangeWindowMaxCells = INT64_MAX / (int64_t{65535} * 65535);

namespace range_window {

// Window cells of the pixel at column x of row y, each coordinate inside the
// frame or, past an edge, the EdgeLine of its axis: the per-cell form, used
// where the window reaches past an edge (and for windows more than one row
// high). Every cell past an edge of an axis lands on the same frame line (the
// first or the last, by the centre's half), so those cells are counted in one
// multiplication instead of visited: a window far wider or higher than the
// frame costs no more than one of the frame's own size, and the integer sums
// are those of visiting every cell. At most RangeWindowMaxCells cells keep
// them, and every product of a count and a row's sums, within 64 bits.
template <class WeightOf>
void PlainPixel(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width, int32_t height,
                int32_t windowWidth, int32_t windowHeight, int32_t x, int32_t y, WeightOf& weightOf) {
    const int32_t hx = windowWidth / 2;
    const int32_t hy = windowHeight / 2;
    const int64_t area = static_cast<int64_t>(windowWidth) * windowHeight;
    // Window rows inside the frame, and the count of those past an edge.
    const int64_t top = static_cast<int64_t>(y) - hy < 0 ? 0 : static_cast<int64_t>(y) - hy;
    const int64_t bottom = static_cast<int64_t>(y) + hy > height - 1 ? height - 1 : static_cast<int64_t>(y) + hy;
    const int64_t rowsOutside = windowHeight - (bottom - top + 1);
    const size_t edgeRow = static_cast<size_t>(EdgeLine(y, height));
    const size_t centre = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    const int32_t c = frame[centre];
    const bool inside = x >= hx && static_cast<int64_t>(x) + hx < width;
    const int64_t left = static_cast<int64_t>(x) - hx < 0 ? 0 : static_cast<int64_t>(x) - hx;
    const int64_t right = static_cast<int64_t>(x) + hx > width - 1 ? width - 1 : static_cast<int64_t>(x) + hx;
    const int64_t colsOutside = windowWidth - (right - left + 1);
    const int32_t edgeCol = EdgeLine(x, width);
    // Sums of one window row taken from frame line `line`.
    auto rowSums = [&](const uint16_t* line, int64_t& s, int64_t& w) {
        if (inside) {
            const uint16_t* cell = line + (x - hx);
            for (int32_t k = 0; k < windowWidth; ++k) {
                const int32_t v = cell[k];
                const int32_t wt = weightOf(v > c ? v - c : c - v);
                s += static_cast<int64_t>(v) * wt;
                w += wt;
            }
            return;
        }
        for (int64_t u = left; u <= right; ++u) {
            const int32_t v = line[u];
            const int32_t wt = weightOf(v > c ? v - c : c - v);
            s += static_cast<int64_t>(v) * wt;
            w += wt;
        }
        if (colsOutside > 0) {
            const int32_t v = line[edgeCol];
            const int32_t wt = weightOf(v > c ? v - c : c - v);
            s += colsOutside * (static_cast<int64_t>(v) * wt);
            w += colsOutside * wt;
        }
    };
    int64_t s = 0;
    int64_t w = 0;
    for (int64_t r = top; r <= bottom; ++r) rowSums(frame + static_cast<size_t>(r) * static_cast<size_t>(width), s, w);
    if (rowsOutside > 0) {
        int64_t es = 0, ew = 0;
        rowSums(frame + edgeRow * static_cast<size_t>(width), es, ew);
        s += rowsOutside * es;
        w += rowsOutside * ew;
    }
    smoothed[centre] = w == 0 ? static_cast<uint16_t>(c) : static_cast<uint16_t>(s / w);
    meanWeight[centre] = static_cast<uint16_t>(w / area);
}

// The outputs of n window sums: smoothed[i] = sum[i] / total[i] (centre[i]
// when the total is 0) and meanWeight[i] = total[i] / area, both truncated.
// Acc is uint32_t, with totals below 2^31 and area below 2^31, or uint64_t.
// totalsPositive promises that no total is 0. With 32-bit sums both
// quotients are below 2^16 with divisors below 2^31, so they are taken in
// double precision (TruncatedQuotient); the conversions go through int32 so
// that the loop vectorises. 64-bit sums, and totals that may be 0, divide
// as integers.
template <class Acc>
void WindowQuotients(const Acc* sum, const Acc* total, const uint16_t* centre, int64_t area, bool totalsPositive,
                     int32_t n, uint16_t* smoothed, uint16_t* meanWeight) {
    if constexpr (sizeof(Acc) <= 4) {
        if (totalsPositive) {
            const double areaD = static_cast<double>(area);
            for (int32_t i = 0; i < n; ++i) {
                // sum - 2^31, read as int32 (two's complement, as GCC and
                // Clang define it), is exact; adding 2^31 back is exact.
                const double s = static_cast<double>(static_cast<int32_t>(sum[i] - 0x80000000u)) + 2147483648.0;
                const double t = static_cast<double>(static_cast<int32_t>(total[i]));
                smoothed[i] = static_cast<uint16_t>(TruncatedQuotient(s, t));
                meanWeight[i] = static_cast<uint16_t>(TruncatedQuotient(t, areaD));
            }
            return;
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        const Acc t = total[i];
        smoothed[i] = t == 0 ? centre[i] : static_cast<uint16_t>(sum[i] / t);
        meanWeight[i] = static_cast<uint16_t>(t / static_cast<Acc>(area));
    }
}

// One row, window one row high, the pixels whose whole window lies inside
// the row: columns hx .. width - hx - 1 (at least one). The weight of the
// cell pair (j, j + k) depends only on |v[j + k] - v[j]|, the same for the
// centre j as for the centre j + k, so each pair is weighed once and counted
// for both; integer sums do not depend on the order of their terms. Acc holds
// windowWidth products of 16-bit samples and weights.
template <class Acc, class WeightOf>
void RowInterior(const uint16_t* v, uint16_t* smoothed, uint16_t* meanWeight, int32_t width, int32_t hx,
                 WeightOf& weightOf, Acc* sum, Acc* total, uint16_t* pair) {
    const int32_t lo = hx, hi = width - hx;
    const size_t n = static_cast<size_t>(hi - lo);
    const Acc w0 = static_cast<Acc>(weightOf(0));
    for (int32_t x = lo; x < hi; ++x) {
        sum[x] = static_cast<Acc>(v[x]) * w0;
        total[x] = w0;
    }
    for (int32_t k = 1; k <= hx; ++k) {
        // pair[j]: the weight of cells j and j + k, for j = lo - k .. hi - 1.
        PairWeights(v + lo - k, v + lo, n + static_cast<size_t>(k), AnyDifference{}, weightOf, pair + lo - k);
        // Centre x takes both of its pairs at distance k in one pass: the
        // one with x + k and the one with x - k.
        for (int32_t x = lo; x < hi; ++x) {
            const Acc right = static_cast<Acc>(pair[x]), left = static_cast<Acc>(pair[x - k]);
            sum[x] += static_cast<Acc>(v[x + k]) * right + static_cast<Acc>(v[x - k]) * left;
            total[x] += right + left;
        }
    }
    WindowQuotients(sum + lo, total + lo, v + lo, 2 * static_cast<int64_t>(hx) + 1, w0 > 0, hi - lo,
                    smoothed + lo, meanWeight + lo);
}

// What the row kernel of frame/range_window_simd.h needs to know of a weight
// function, where it can evaluate it in vector lanes: the line of a
// StripeLinearWeight and the entries of a TableRangeWeight. Any other weight
// function is taken lane by lane.
template <class WeightOf>
bool DescribeRowWeights(const WeightOf&, RowWindowWeights&) {
    return false;
}
inline bool DescribeRowWeights(const StripeLinearWeight& w, RowWindowWeights& out) {
    // Weights are clamped to 0..4096; a difference d >= beyond weighs 0.
    int32_t maxTerm = 0;
    for (int32_t d = 1; d < w.beyond; ++d) maxTerm = d * w(d) > maxTerm ? d * w(d) : maxTerm;
    out = {nullptr, 0, w.slope, w.base, w.beyond, 4096, static_cast<int32_t>(w.beyond) - 1, maxTerm, nullptr, nullptr, 0, 0};
    return true;
}
inline bool DescribeRowWeights(const TableRangeWeight& w, RowWindowWeights& out) {
    if (w.entries < 1 || w.entries > 65536) return false;
    int32_t largest = 0, reach = 0;
    int64_t maxTerm = 0;
    for (int32_t i = 0; i < w.entries; ++i) {
        largest = w.table[i] > largest ? w.table[i] : largest;
        if (w.table[i] != 0) reach = i;
        const int64_t term = static_cast<int64_t>(i) * w.table[i];
        maxTerm = term > maxTerm ? term : maxTerm;
    }
    // The last entry stands for every larger difference, up to 65535.
    if (w.table[w.entries - 1] != 0) reach = 65535;
    // A bound past int32 is no use to the row kernel: it is kept at INT32_MAX.
    out = {w.table, static_cast<uint16_t>(w.entries - 1), 0, 0, 0, largest, reach,
           static_cast<int32_t>(maxTerm < INT32_MAX ? maxTerm : INT32_MAX), nullptr, nullptr, 0, 0};
    return true;
}

}  // namespace range_window

// The window mean one row high, a row at a time: every pixel of a row as
// RangeWindowSmooth gives it for windowHeight 1 (a window one row high reads
// its own row only). When the window is narrower than the row (2 hx <
// width), each pixel of the left half that reaches past an end reaches past
// the left one, where its cells repeat column 0, and those of the right half
// past the right one, repeating column width - 1: the row padded with hx
// copies of each end sample gives every pixel its cells, and its integer
// sums do not depend on their order. Those rows go to the vector kernel
// RowWindowSimd for the weights it is exact for (RowWindowSimdFits); other
// weights take the pairwise form of range_window::RowInterior (with 32-bit
// sums when largestWeight shows that they cannot overflow) and, near the
// ends, the per-cell form of range_window::PlainPixel, which also serves
// windows as wide as the row or wider.
template <class WeightOf>
class RangeWindowRows {
public:
    RangeWindowRows(const RangeWindowRows&) = delete;
    RangeWindowRows& operator=(const RangeWindowRows&) = delete;
    // width >= 1; windowWidth odd, >= 1 and at most RangeWindowMaxCells.
    RangeWindowRows(int32_t width, int32_t windowWidth, uint16_t largestWeight, WeightOf weightOf)
        : width_(width), windowWidth_(windowWidth), hx_(windowWidth / 2), weightOf_(weightOf) {
        if (hx_ >= width_ - hx_) return;  // no pixel's window fits inside the row
        const size_t w = static_cast<size_t>(width);
        simd_ = range_window::DescribeRowWeights(weightOf_, weights_) && RowWindowSimdFits(weights_, hx_);
        if (simd_) {
            DescribeRowWindowBytes(weights_, bytes_);
            const size_t padded = w + 2 * static_cast<size_t>(hx_);
            padded_.resize(padded);
            pairs_.resize(static_cast<size_t>(hx_) * padded);
            return;
        }
        // The sums of a window hold windowWidth cells, each at most 65535 x
        // largestWeight; the totals, each at most largestWeight, then stay
        // below 2^31 as well.
        wide_ = static_cast<uint64_t>(windowWidth) * largestWeight * 65535 > UINT32_MAX;
        if (wide_) {
            sum64_.resize(w);
            total64_.resize(w);
        } else {
            sum32_.resize(w);
            total32_.resize(w);
        }
        pairs_.resize(w);
    }

    // Flags instead of the meanWeight of a row: 1 where meanWeight > above, 0
    // elsewhere (-1 <= above <= 65535). The vector form compares the window's
    // total weight W with (above + 1) x area instead of dividing it.
    void Flags(const uint16_t* row, uint16_t* smoothed, uint16_t* flags, int32_t above) {
        if (simd_) {
            Padded(row, smoothed, flags, (above + 1) * (2 * hx_ + 1));  // <= 65536 x 65
            return;
        }
        (*this)(row, smoothed, flags);
        for (int32_t x = 0; x < width_; ++x) flags[x] = flags[x] > above ? 1 : 0;
    }

    void operator()(const uint16_t* row, uint16_t* smoothed, uint16_t* meanWeight) {
        if (simd_) {
            Padded(row, smoothed, meanWeight, -1);
            return;
        }
        if (hx_ >= width_ - hx_) {
            for (int32_t x = 0; x < width_; ++x)
                range_window::PlainPixel(row, smoothed, meanWeight, width_, 1, windowWidth_, 1, x, 0, weightOf_);
            return;
        }
        for (int32_t x = 0; x < hx_; ++x) {
            range_window::PlainPixel(row, smoothed, meanWeight, width_, 1, windowWidth_, 1, x, 0, weightOf_);
            range_window::PlainPixel(row, smoothed, meanWeight, width_, 1, windowWidth_, 1, width_ - 1 - x, 0,
                                     weightOf_);
        }
        if (wide_)
            range_window::RowInterior<uint64_t>(row, smoothed, meanWeight, width_, hx_, weightOf_, sum64_.data(),
                                                total64_.data(), pairs_.data());
        else
            range_window::RowInterior<uint32_t>(row, smoothed, meanWeight, width_, hx_, weightOf_, sum32_.data(),
                                                total32_.data(), pairs_.data());
    }

private:
    void Padded(const uint16_t* row, uint16_t* smoothed, uint16_t* meanWeight, int32_t flagFrom) {
        uint16_t* p = padded_.data();
        std::fill(p, p + hx_, row[0]);
        std::copy(row, row + width_, p + hx_);
        std::fill(p + hx_ + width_, p + 2 * hx_ + width_, row[width_ - 1]);
        RowWindowSimd(p, width_, hx_, weights_, pairs_.data(), smoothed, meanWeight, flagFrom);
    }

    int32_t width_, windowWidth_, hx_;
    WeightOf weightOf_;
    bool simd_ = false, wide_ = false;
    RowWindowWeights weights_{};
    RowWindowByteTables bytes_{};  // the byte tables of weights_ (vector form of short tables)
    std::vector<uint16_t> padded_;  // the row with hx copies of each end sample (vector form)
    std::vector<uint16_t> pairs_;   // pair weights: one row per distance (vector form) or one row
    std::vector<uint32_t> sum32_, total32_;
    std::vector<uint64_t> sum64_, total64_;
};


// A window of more than RangeWindowMaxCells cells (never one row high) has
// its longer side (the width if they are equal) shortened to the largest odd
// size within that count; the other side is then at least 3, so the
// shortened one fits.
inline void ShortenRangeWindow(int32_t& windowWidth, int32_t& windowHeight) {
    if (static_cast<int64_t>(windowWidth) * windowHeight <= RangeWindowMaxCells) return;
    int32_t& longer = windowWidth >= windowHeight ? windowWidth : windowHeight;
    const int32_t other = windowWidth >= windowHeight ? windowHeight : windowWidth;
    longer = static_cast<int32_t>(RangeWindowMaxCells / other);
    if (longer % 2 == 0) longer -= 1;
}

// The plain reference of RangeWindowSmooth: every pixel in the per-cell
// form of range_window::PlainPixel.
template <class WeightOf>
void RangeWindowSmoothReference(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                                int32_t height, int32_t windowWidth, int32_t windowHeight, WeightOf weightOf) {
    ShortenRangeWindow(windowWidth, windowHeight);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            range_window::PlainPixel(frame, smoothed, meanWeight, width, height, windowWidth, windowHeight, x, y,
                                     weightOf);
}

// The window mean shared by the range smoothings: every window cell (rows
// outer, columns inner; past an edge, the EdgeLine of that axis) with sample v
// weighs weightOf(|v - c|) for the centre sample c; smoothed = sum(v * w) /
// sum(w) (c itself when the sum is 0) and meanWeight = sum(w) / area, both
// truncated. Window sizes must be odd and >= 1; weights lie in
// 0..largestWeight; reads only `frame`; a window of too many cells is
// shortened as ShortenRangeWindow says. The fast path: a window one row high
// goes row by row through RangeWindowRows; every other window, and every
// pixel of the reference (RangeWindowSmoothReference), takes the per-cell
// form.
template <class WeightOf>
void RangeWindowSmooth(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                       int32_t height, int32_t windowWidth, int32_t windowHeight, uint16_t largestWeight,
                       WeightOf weightOf) {
    ShortenRangeWindow(windowWidth, windowHeight);
    if (!FastPathsEnabled || windowHeight != 1) {
        RangeWindowSmoothReference(frame, smoothed, meanWeight, width, height, windowWidth, windowHeight, weightOf);
        return;
    }
    RangeWindowRows<WeightOf> rows(width, windowWidth, largestWeight, weightOf);
    for (int32_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
        rows(frame + row, smoothed + row, meanWeight + row);
    }
}

// Edge-preserving window mean of `frame` into `smoothed`, and the window's
// total range weight divided by its area into `meanWeight` (0..4096, 4096 on
// a flat window). Window cells past an edge take column 0 (row 0) when the
// centre lies in the left (top) half of the frame and the last column (row)
// otherwise. A cell further than 3 * strength grey levels from the centre has
// weight 0. Reads only `frame`; all three planes are width x height.
// Out of contract: strength is clamped to 5..104, window sizes to the nearest
// valid odd size, a window of more than RangeWindowMaxCells cells is
// shortened as RangeWindowSmooth says, and nothing is written for an empty
// frame.
void StripeSmoothLinear(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                        int32_t height, int32_t windowWidth, int32_t windowHeight, int32_t strength);
// Its plain reference: RangeWindowSmoothReference with
// StripeLinearWeightReference, the same arguments and rules.
void StripeSmoothLinearReference(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                                 int32_t height, int32_t windowWidth, int32_t windowHeight, int32_t strength);

}  // namespace irproc

#endif
