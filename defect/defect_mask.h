// The process-wide defect mask shared by the spatial (BadPixelDeTect) and
// the temporal (BtmRemoveBadPixel) bad-pixel detectors, and the median both
// replacements take.
#ifndef IRPROC_DEFECT_DEFECT_MASK_H
#define IRPROC_DEFECT_DEFECT_MASK_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/conventions.h"

namespace irproc {

// One entry per pixel: 0 = good, non-zero = defective (readers only test for
// non-zero). Zero at load and never cleared by the library. The spatial
// detector indexes it with the frame's row length (y * width + x), the
// temporal one with its padded row length (y * PW + x in padded
// coordinates), so a mark made by one is read by the other under its own
// layout.
struct DefectMaskRecord {
    uint32_t entry[FrameStoreCapacity];
};

extern DefectMaskRecord DefectMask;

// The element at index count / 2 of the ascending order of values[0..count)
// (the upper of the two middle ones for an even count). Reorders values;
// count must be at least 1.
inline uint16_t UpperMedian(uint16_t* values, int32_t count) {
    uint16_t* const mid = values + count / 2;
    std::nth_element(values, mid, values + count);
    return *mid;
}

// Positions listed in a store reserved before anything changes, so that
// listing allocates nothing once the state may have changed (an allocation
// failure then leaves the state as plain code that allocates nothing would).
// When more positions come than the store holds, the list is incomplete and
// its user falls back to what it saves (reading the mask or the frame).
struct MarkList {
    std::vector<int32_t> entries;
    bool complete = true;
    explicit MarkList(size_t capacity) { entries.reserve(capacity); }
    void Add(int32_t i) {
        if (entries.size() < entries.capacity())
            entries.push_back(i);
        else
            complete = false;
    }
};
// The capacity the replacements reserve for at most count positions.
inline size_t MarkListCapacity(size_t count) {
    constexpr size_t most = size_t{1} << 16;
    return count < most ? count : most;
}

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetDefectMaskState();

}  // namespace irproc

#endif
