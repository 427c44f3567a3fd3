// Self-guided filter of 14-bit Y16 frames (GuideFilter): the frame, stretched
// to [0, 1] between its 2 % points, guides its own smoothing; each pixel
// moves towards its window mean in proportion to how little the window
// varies.
#ifndef IRPROC_DENOISE_GUIDED_FILTER_H
#define IRPROC_DENOISE_GUIDED_FILTER_H

#include <cstdint>

namespace irproc {

// Grey levels of the bound histogram (14-bit samples); a larger sample is
// counted in the last bin.
constexpr int32_t GuideHistogramBins = 16384;

struct GuideBounds {
    int32_t lo, hi;
};

// The 2 % points of the frame: with t = 2 n / 100 (n = width x height >= 1),
// lo is the first level from 0 up, hi the first from 16383 down, at which
// the running count reaches t. lo <= hi.
GuideBounds GuideFilterBounds(const uint16_t* image, int32_t n);

// Sum of f over the window of rows y - r .. y + r and columns x - r .. x + r
// clipped to the frame, by running sums in double precision: each column's
// cumulative sum C, then per row C(min(y + r, last)) less C(y - r - 1) where
// that row exists; then the same along the rows of the result. out may not
// alias f. r >= 0; any frame size >= 1 x 1.
void GuideBoxSum(const double* f, double* out, int32_t width, int32_t height, int32_t r);

}  // namespace irproc

#endif
