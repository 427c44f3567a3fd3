// Even/odd column offset removal (VexaDeStripe): the offset of every even
// column against its odd right-hand neighbour, estimated over the flat rows
// of the frame and subtracted from the even column.
#ifndef IRPROC_STRIPE_EVEN_ODD_COLUMNS_H
#define IRPROC_STRIPE_EVEN_ODD_COLUMNS_H

#include <cstdint>
#include <vector>

namespace irproc {

// Process-wide, used only by VexaDeStripe; 0 at load. The mean of the
// offsets of the columns that had usable rows in the last call that had
// any; columns without usable rows fall back on it.
extern int32_t EvenColumnPrevMeanOffset;

// Offsets of the even columns (odd entries stay 0) of one frame, updating
// EvenColumnPrevMeanOffset. A row counts for even column c >= 2 (with
// c + 1 < width) when |p(c-1) - p(c+1)| < flatThreshold and |p(c) - p(c+1)|
// <= maxOffset; the column's offset is the mean (truncated toward zero) of
// p(c) - p(c+1) over those rows. Column 0 takes over the rows of column 2
// and then counts as a column of its own in the running mean. A column
// without rows gets min(EvenColumnPrevMeanOffset, maxOffset).
// Precondition: width, height >= 1.
std::vector<int64_t> EvenColumnOffsets(const uint16_t* frame, int32_t width, int32_t height, int32_t flatThreshold,
                                       int32_t maxOffset);

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetEvenOddColumnsState();

}  // namespace irproc

#endif
