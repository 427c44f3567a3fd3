// Vector kernel of the temporal noise filter (TimeNoiseFliterDll), compiled
// for every instruction set the library dispatches between.
#ifndef IRPROC_STRIPE_TEMPORAL_NOISE_FILTER_SIMD_H
#define IRPROC_STRIPE_TEMPORAL_NOISE_FILTER_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// The columns x = 1 .. width - 3 of one output row of the filter, whose
// 8-cell windows lie inside the frame: c0, p0 are row y of the input and of
// the previous output, c1, p1 row y + 1 (row y again in the bottom row).
// out[x] = c + (((p - c) * k) >> 12), k = clamp(base - (D / 8) * slope, 0,
// 4096), D the sum of |c - p| over rows y, y + 1 and columns x - 1 .. x + 2;
// each output is also stored in prevOut[x]. out may be c0 and prevOut may be
// p0 (the filter in place): every cell is read before any output of the row
// is written. Columns 0, width - 2 and width - 1 are left to the caller.
// Preconditions: width >= 4; 1 <= slope <= 655, 1 <= base <= 4508 (the
// weight table's range).
void TimeNoiseRowInteriorSimd(const uint16_t* c0, const uint16_t* p0, const uint16_t* c1, const uint16_t* p1,
                              uint16_t* out, uint16_t* prevOut, size_t width, int32_t slope, int32_t base);

}  // namespace irproc

#endif
