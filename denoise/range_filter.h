// Range-weighted smoothing (BilateralFilterDll): every pixel becomes the mean
// of its rectangular window, each sample weighted by a Gaussian of its
// grey-level distance from the centre, with no weight by spatial distance.
#ifndef IRPROC_DENOISE_RANGE_FILTER_H
#define IRPROC_DENOISE_RANGE_FILTER_H

#include <cstdint>

#include "enhance/detail_filters.h"

namespace irproc {

// Entries of the Gaussian table: differences 0..299; larger ones use the
// last. The window mean (BaseSmoothGauss) reads tables of this size.
constexpr int32_t RangeFilterTableSize = BaseRangeTableSize;

struct RangeFilterTableRecord {
    uint16_t weights[RangeFilterTableSize];  // 4096 = weight 1
    int32_t sigma;                           // rangeSigma of the call that built it
    bool built;                              // false until the first build
};

// Process-wide, used only by BilateralFilterDll.
extern RangeFilterTableRecord RangeFilterTable;

// Puts the table back to its state at load (not built).
void ResetRangeFilterState();

// Rebuilds RangeFilterTable for rangeSigma unless it was last built for that
// value. Returns true when it rebuilt the table.
bool UpdateRangeFilterTable(int32_t rangeSigma);

}  // namespace irproc

#endif
