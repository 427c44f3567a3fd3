// Vector kernels of the temporal bad-pixel detection (temporal_bad_pixels.h).
#ifndef IRPROC_DEFECT_TEMPORAL_BAD_PIXELS_SIMD_H
#define IRPROC_DEFECT_TEMPORAL_BAD_PIXELS_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// The candidate test of the scan frame for the len positions centre[0..len)
// of one padded row, with the ring at the ringSize (8, 16 or 24) offsets
// given: writes to flagged, in ascending order, the offsets k of the
// positions that are candidates, and returns how many. Covers the whole run
// when len is at least one vector, and nothing otherwise (*covered says
// which), leaving a short run to the plain test. flagged must hold len
// entries.
size_t TemporalScanRunSimd(const uint16_t* centre, const int32_t* offsets, int32_t ringSize, size_t len,
                           int32_t* flagged, size_t* covered);

// The sums of the 16 x 16 blocks of one row of blocks: sums[b] = the sum of
// the 256 samples of rows [0, 16) x columns [16 b, 16 b + 16) of image (row
// length stride), for b < across.
void MotionBlockSumsSimd(const uint16_t* image, size_t stride, int32_t across, int32_t* sums);

}  // namespace irproc

#endif
