// Vector kernel of the spatial bad-pixel detection (spatial_bad_pixels.h).
#ifndef IRPROC_DEFECT_SPATIAL_BAD_PIXELS_SIMD_H
#define IRPROC_DEFECT_SPATIAL_BAD_PIXELS_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// For the len pixels centre[0..len) of one row (row length stride), whose
// window columns -2..+2 lie inside the row, counts the samples of window
// rows dyLo..dyHi (-2 <= dyLo <= 0 <= dyHi <= 2, all inside the frame) that
// differ from the centre by more than threshold (0..65534), and writes to
// flagged, in ascending order, the offsets k of the pixels where that count
// exceeds half of the (dyHi - dyLo + 1) x 5 samples. Returns how many.
// flagged must hold len entries; len is at most SpatialFlagRunMax.
constexpr size_t SpatialFlagRunMax = 1024;
size_t SpatialFlagRunSimd(const uint16_t* centre, ptrdiff_t stride, int32_t dyLo, int32_t dyHi, size_t len,
                          uint16_t threshold, int32_t* flagged);

}  // namespace irproc

#endif
