// Vector scan of the defect mask, shared by both replacements.
#ifndef IRPROC_DEFECT_DEFECT_MASK_SIMD_H
#define IRPROC_DEFECT_DEFECT_MASK_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// Index of the first non-zero entry of mask[from..count), or count when
// there is none. Marks are rare, so a replacement walks from one mark to the
// next with this instead of testing every entry on its own.
size_t NextMarkedSimd(const uint32_t* mask, size_t from, size_t count);

// The element at index count / 2 of the ascending order of values[0..count)
// (the upper middle one for an even count), 1 <= count <= MedianSimdMax:
// the same value as UpperMedian, found by ranks instead of by reordering.
constexpr int32_t MedianSimdMax = 25;
uint16_t UpperMedianSimd(const uint16_t* values, int32_t count);

}  // namespace irproc

#endif
