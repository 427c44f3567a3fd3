// Vector kernels of the horizontal stripe removal (horizontal_stripes.cpp
// chooses them), compiled for every instruction set the library dispatches
// to at run time.
#ifndef IRPROC_STRIPE_HORIZONTAL_STRIPES_SIMD_H
#define IRPROC_STRIPE_HORIZONTAL_STRIPES_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// HorStripeSmooth for a table that BuildStripeGaussTable made from sigma,
// in single-precision lanes along the rows, with the weights computed
// instead of looked up (see horizontal_stripes_simd.cpp). Returns false,
// having written nothing, when those weights do not reproduce every entry of
// `table`. Preconditions, which make every sum an exact integer below 2^24:
// width, height >= 1; table[0] >= 1; windowHeight x (largest entry) < 2^24;
// 2 min(windowHeight / 2, height - 1) x (largest |d| x table[min(|d|, 999)]
// over d = 0 .. 65535) < 2^24.
bool HorStripeSmoothSimd(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                         int32_t height, int32_t windowHeight, const uint16_t* table, int32_t sigma);

// The whole of RemoveHorStripeNoise after its table is chosen, in place,
// under the preconditions and with the check of HorStripeSmoothSimd: the
// same bytes as HorStripeSmooth, HorStripeRowOffsets and HorStripeCorrect,
// without the smoothed and meanWeight planes. Returns false, having changed
// nothing, when the computed weights do not reproduce `table`.
// byteTable: the weights are read from byte tables in 16-bit lanes instead
// of computed (no check, always true), where the frame holds two vectors of
// 16-bit lanes per row; the caller sets it only where that is exact: every
// entry from index 255 on is 0, every entry is at most 32767, 1 <=
// min(windowHeight / 2, height - 1) <= HorStripeByteMaxReach, and
// 2 min(windowHeight / 2, height - 1) x (largest d x table[d]) +
// windowHeight x (largest entry) < 2^24 (|D| + W, see the kernel).
bool HorStripeRemoveSimd(uint16_t* image, int32_t width, int32_t height, int32_t windowHeight, const uint16_t* table,
                         int32_t sigma, int32_t weightThreshold, int32_t limit, bool byteTable);

// Largest number of rows above or below the centre the byte-table removal
// takes: its ring holds (reach + 1) x reach rows of weights per column.
constexpr int32_t HorStripeByteMaxReach = 32;

// Which weights the vector kernels would compute for `table` and sigma on
// the instruction set in use: 0 none (the scalar paths run), 1 the degree-4
// polynomial, 2 the degree-6 one, perhaps with corrected entries.
int32_t HorStripeWeightFormSimd(const uint16_t* table, int32_t sigma);

// HorStripeRowOffsets with the limit already made >= 0, and HorStripeCorrect,
// in integer vector lanes.
void HorStripeRowOffsetsSimd(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                             int32_t width, int32_t height, int32_t weightThreshold, int32_t limit,
                             int32_t* offsets);
void HorStripeCorrectSimd(uint16_t* frame, int32_t width, int32_t height, const int32_t* offsets);

}  // namespace irproc

#endif
