// Straight-line range weights (4096 = 1) and the edge-preserving window mean
// built on them, shared by the stripe, detail and non-local means filters.
#ifndef IRPROC_FRAME_RANGE_WEIGHTS_H
#define IRPROC_FRAME_RANGE_WEIGHTS_H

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

// Edge-preserving window mean of `frame` into `smoothed`, and the window's
// total range weight divided by its area into `meanWeight` (0..4096, 4096 on
// a flat window). Window cells past an edge take column 0 (row 0) when the
// centre lies in the left (top) half of the frame and the last column (row)
// otherwise. A cell further than 3 * strength grey levels from the centre has
// weight 0. Reads only `frame`; all three planes are width x height.
// Out of contract: strength is clamped to 5..104, window sizes to the nearest
// valid odd size, and nothing is written for an empty frame.
void StripeSmoothLinear(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                        int32_t height, int32_t windowWidth, int32_t windowHeight, int32_t strength);

}  // namespace irproc

#endif
