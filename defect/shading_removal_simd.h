// Vector kernels of the shading removal (shading_removal.h).
#ifndef IRPROC_DEFECT_SHADING_REMOVAL_SIMD_H
#define IRPROC_DEFECT_SHADING_REMOVAL_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// The block sums of one row of blocks: for the `across` blocks of side
// `side` whose top rows start at image and dev (row length stride), writes
// sums[4 b ..] = the sums of x, x * x, y and x * y over block b, with x the
// deviation and y the sample, exactly (64-bit integers). Returns false, and
// writes nothing, where it does not apply: a block row wider than one vector
// of the blocks' side is not a whole number of vectors, or a deviation of
// -32768 (whose products could overflow the 32-bit lanes).
bool ShadingBlockRowSumsSimd(const uint16_t* image, const int16_t* dev, size_t stride, int32_t side, int32_t across,
                             int64_t* sums);

// image[i] = clamp(trunc(image[i] - dev[i] * k), 0, 65535), in double
// precision, for i < n. k must be finite.
void ShadingSubtractSimd(uint16_t* image, const int16_t* dev, size_t n, double k);

}  // namespace irproc

#endif
