// Straight-line range weights (4096 = 1) and the edge-preserving window mean
// built on them, shared by the stripe, detail and non-local means filters.
#ifndef IRPROC_FRAME_RANGE_WEIGHTS_H
#define IRPROC_FRAME_RANGE_WEIGHTS_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// One line per strength s = 1..100, indexed [s - 1]. The weight of strength s
// at grey-level difference d is clamp(RangeWeightBase[s-1] -
// RangeWeightSlope[s-1] * d, 0, 4096).
extern const int32_t RangeWeightSlope[100];
extern const int32_t RangeWeightBase[100];

// The 20 lines of strengths 5, 10, ... 100; row r is strength 5 (r + 1).
extern const int32_t StripeWeightSlope[20];
extern const int32_t StripeWeightBase[20];

// Row of the 20-line tables for a strength parameter t (5..104): t / 5 - 1.
// A strength outside 5..104 is clamped into that range first.
int32_t StripeWeightRow(int32_t strength);

// Weight of line (slope a, base b) at difference d: clamp(b - a * d, 0, 4096),
// with the product formed in 64 bits so that no d can overflow it.
inline int32_t LinearRangeWeight(int32_t slope, int32_t base, int32_t d) {
    const int64_t w = static_cast<int64_t>(base) - static_cast<int64_t>(slope) * d;
    return w < 0 ? 0 : (w > 4096 ? 4096 : static_cast<int32_t>(w));
}

// Index of window cell i + d along an axis of length `size` for a centre at
// i: inside the frame it is i + d; past either edge it is 0 for a centre in
// the first half and size - 1 otherwise.
inline int32_t WindowCoordinate(int32_t i, int32_t d, int32_t size) {
    const int64_t c = static_cast<int64_t>(i) + d;
    if (c >= 0 && c < size) return static_cast<int32_t>(c);
    return i < size / 2 ? 0 : size - 1;
}

// The window mean shared by the range smoothings: every window cell (rows
// outer, columns inner, coordinates fixed by WindowCoordinate) with sample v
// weighs weightOf(|v - c|) for the centre sample c; smoothed = sum(v * w) /
// sum(w) (c itself when the sum is 0) and meanWeight = sum(w) / area, both
// truncated. Window sizes must be odd and >= 1, with windowWidth x
// windowHeight <= 2^31 so that the 64-bit sums hold every cell, and weights
// in 0..4096; reads only `frame`.
// Every cell past an edge of an axis lands on the same frame line (the first
// or the last, by the centre's half), so those cells are counted in one
// multiplication instead of visited: a window far wider or higher than the
// frame costs no more than one of the frame's own size, and the integer sums
// are those of visiting every cell.
template <class WeightOf>
void RangeWindowSmooth(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                       int32_t height, int32_t windowWidth, int32_t windowHeight, WeightOf weightOf) {
    const int32_t hx = windowWidth / 2;
    const int32_t hy = windowHeight / 2;
    const int64_t area = static_cast<int64_t>(windowWidth) * windowHeight;
    for (int32_t y = 0; y < height; ++y) {
        // Window rows inside the frame, and the count of those past an edge.
        const int64_t top = static_cast<int64_t>(y) - hy < 0 ? 0 : static_cast<int64_t>(y) - hy;
        const int64_t bottom =
            static_cast<int64_t>(y) + hy > height - 1 ? height - 1 : static_cast<int64_t>(y) + hy;
        const int64_t rowsOutside = windowHeight - (bottom - top + 1);
        const size_t edgeRow = static_cast<size_t>(y < height / 2 ? 0 : height - 1);  // as WindowCoordinate
        for (int32_t x = 0; x < width; ++x) {
            const size_t centre = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            const int32_t c = frame[centre];
            const bool inside = x >= hx && static_cast<int64_t>(x) + hx < width;
            const int64_t left = static_cast<int64_t>(x) - hx < 0 ? 0 : static_cast<int64_t>(x) - hx;
            const int64_t right =
                static_cast<int64_t>(x) + hx > width - 1 ? width - 1 : static_cast<int64_t>(x) + hx;
            const int64_t colsOutside = windowWidth - (right - left + 1);
            const int32_t edgeCol = x < width / 2 ? 0 : width - 1;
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
            for (int64_t r = top; r <= bottom; ++r)
                rowSums(frame + static_cast<size_t>(r) * static_cast<size_t>(width), s, w);
            if (rowsOutside > 0) {
                int64_t es = 0, ew = 0;
                rowSums(frame + edgeRow * static_cast<size_t>(width), es, ew);
                s += rowsOutside * es;
                w += rowsOutside * ew;
            }
            smoothed[centre] = w == 0 ? static_cast<uint16_t>(c) : static_cast<uint16_t>(s / w);
            meanWeight[centre] = static_cast<uint16_t>(w / area);
        }
    }
}

// Edge-preserving window mean of `frame` into `smoothed`, and the window's
// total range weight divided by its area into `meanWeight` (0..4096, 4096 on
// a flat window). Window cells past an edge take column 0 (row 0) when the
// centre lies in the left (top) half of the frame and the last column (row)
// otherwise. A cell further than 3 * strength grey levels from the centre has
// weight 0. Reads only `frame`; all three planes are width x height.
// Out of contract: strength is clamped to 5..104, window sizes to the nearest
// valid odd size, and nothing is written for an empty frame. windowWidth x
// windowHeight must not exceed 2^31 (the exports pass a window one row high).
void StripeSmoothLinear(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                        int32_t height, int32_t windowWidth, int32_t windowHeight, int32_t strength);

}  // namespace irproc

#endif
