// Range-weighted smoothing (BilateralFilterDll): every pixel becomes the mean
// of its rectangular window, each sample weighted by a Gaussian of its
// grey-level distance from the centre, with no weight by spatial distance.
#ifndef IRPROC_DENOISE_RANGE_FILTER_H
#define IRPROC_DENOISE_RANGE_FILTER_H

#include <cstdint>

namespace irproc {

// Entries of the Gaussian table: differences 0..299; larger ones use the last.
constexpr int32_t RangeFilterTableSize = 300;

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

// Most cells a window may have: each adds at most 65535 x 4096 to the signed
// 64-bit sums.
constexpr int64_t RangeFilterMaxCells = INT64_MAX / (int64_t{65535} * 4096);

// The filter of in into out (both width x height, not aliased) with the
// given table. Window cells outside the frame take the centre's row (a row
// outside) and the centre's column (a column outside). Window sizes odd and
// >= 1, at most RangeFilterMaxCells cells. Cells outside the frame all repeat
// a sample inside it, so they are counted rather than visited: the cost per
// pixel is bounded by the frame, whatever the window.
void RangeFilter(const uint16_t* in, uint16_t* out, int32_t width, int32_t height, const uint16_t* table,
                 int32_t windowWidth, int32_t windowHeight);

}  // namespace irproc

#endif
