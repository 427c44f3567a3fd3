// Filters from which the detail-enhancement routines build their base and
// detail layers and their per-pixel gains: Gaussian range smoothing, Gaussian
// kernels and kernel smoothing, the 3x3 Laplacian, the Sobel magnitude with
// its 1 % bounds, the automatic detail gain curve and the detail view.
// Weights are whole numbers on a scale where 4096 means 1.
#ifndef IRPROC_ENHANCE_DETAIL_FILTERS_H
#define IRPROC_ENHANCE_DETAIL_FILTERS_H

#include <cstddef>
#include <cstdint>

#include "frame/conventions.h"

namespace irproc {

constexpr int32_t DetailWeightOne = 4096;
// Entries of the Gaussian range-weight table (grey-level differences 0..299).
constexpr int32_t BaseRangeTableSize = 300;
// The enhancement routines keep a kernel in a buffer of this many weights,
// so their kernels are at most DetailKernelMaxSize cells a side.
constexpr int32_t DetailKernelCapacity = 100;
constexpr int32_t DetailKernelMaxSize = 9;
// Most window cells of BaseSmoothGauss: each cell adds at most 65535 x 65535
// (any 16-bit weight times any sample) to the unsigned 64-bit window sums, so
// up to this many cells they cannot wrap. Windows of a valid call have at
// most 2^31 - 1 cells, far fewer.
constexpr uint64_t BaseSmoothMaxCells = UINT64_MAX / (uint64_t{65535} * 65535);
// Detail of Laplace3x3Detail is limited to +/- this.
constexpr int32_t Laplace3x3Limit = 50;
// Gradient magnitudes and the bins of PercentileBounds: 0..SobelMagnitudeMax.
constexpr int32_t SobelMagnitudeMax = 4095;

// Gaussian range weight of a grey-level difference i, entry i. Shared by the
// range-filter enhancement routines, each of which rebuilds it at the start
// of its call, so nothing in it carries over from one call to the next.
extern uint16_t BaseRangeTable[BaseRangeTableSize];

// Fills BaseRangeTable: entry i = trunc(exp(i^2 / D) * 4096 + 0.5) with
// D = -2 sigma^2. A sigma below 1 is taken as 1 (sigma 0 has no usable
// entry 0); D is formed in 64 bits, so no sigma overflows it.
void BuildBaseRangeTable(int32_t sigma);

// Edge-preserving window mean with range weights table[min(|v - c|, 299)],
// c the centre pixel. Window rows outside the frame are replaced by the
// pixel's own row, columns outside by its own column, each coordinate on its
// own. smoothed = S / W and meanWeight = W / N (window area N), truncated.
// `smoothed` may be `frame` itself: pixels are processed in raster order and
// each window is read from `frame` as it stands, so it then already holds the
// smoothed values of the rows above and of the pixels to the left.
// `meanWeight` must not overlap `frame`. All planes are width x height.
// Out of contract: nothing is done for an empty frame; window sides become
// the nearest valid odd size; a window of more than BaseSmoothMaxCells cells
// has its longer side (the width if they are equal) shortened to the largest
// odd size within that count; a table whose entry 0 is 0 (W = 0) leaves the
// pixel's own value and meanWeight 0.
void BaseSmoothGauss(const uint16_t* frame, uint16_t* smoothed, const uint16_t* table, uint16_t* meanWeight,
                     int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight);

// size x size Gaussian weights, row-major, centre weight 4096: weight(i, j)
// = trunc(exp(e / ((sigma + sigma) * sigma)) * 4096 + 0.5) with e = -((j -
// c)^2 + (i - c)^2), c = (size - 1) / 2. `kernel` holds size x size entries.
// Out of contract: a sigma of 0 (or NaN) gives an all-zero kernel, without
// undefined conversions; size < 1 writes nothing.
void GaussKernel(uint16_t* kernel, int32_t size, double sigma);

// Normalised kernel smoothing: copies `frame` into `smoothed`, then every
// pixel at least r = size / 2 from each edge becomes sum(kernel x window) /
// sum(kernel), truncated. If r >= height - r only the copy is made. The
// kernel is read with a row length of 2r + 1 and holds (2r + 1)^2 weights.
// `smoothed` must not overlap `frame`.
// Out of contract: nothing is done for an empty frame; size < 1 acts as 1;
// an all-zero kernel (no divisor) leaves the copy of the frame.
// The fast path takes the folded vector blur where FoldedBlurSum allows it and
// accumulates row buffers otherwise.
void KernelSmooth(const uint16_t* frame, uint16_t* smoothed, const uint16_t* kernel, int32_t width,
                  int32_t height, int32_t size);
// Its plain reference: the same rules, each output the cell-by-cell sum of
// kernel x window in 64 bits over the kernel sum, integer division.
void KernelSmoothReference(const uint16_t* frame, uint16_t* smoothed, const uint16_t* kernel, int32_t width,
                           int32_t height, int32_t size);
// The folded vector blur (detail_filters_simd.h) gives KernelSmooth's
// integers when the kernel is symmetric about its centre row, every weight
// is at most 32767 and every sample at most 16383 (a weight, a sample and a
// sum of two samples are then signed 16-bit lanes), the kernel sum K < 2^24
// and K x every sample < 2^31 (every window sum is then a nonnegative 32-bit
// lane). FoldedBlurSum gives K when the kernel of (2r + 1)^2 weights meets
// its conditions, 0 otherwise; FoldedBlurSampleLimit(K) the largest sample
// for which the others hold.
uint32_t FoldedBlurSum(const uint16_t* kernel, int32_t r);
uint16_t FoldedBlurSampleLimit(uint32_t k);

// 3x3 Laplacian detail: (8 c - sum of the eight neighbours) / 8, truncated
// toward zero and clamped to [-50, 50]; coordinates outside the frame are
// clamped to the nearest row and column. Nothing is done for an empty frame.
void Laplace3x3Detail(const uint16_t* frame, int16_t* detail, int32_t width, int32_t height);

struct PercentileRange {
    int32_t lower;
    int32_t upper;
};

// Counts a plane of values 0..4095 in 4096 bins; lower = first bin from 0 at
// which the running count reaches t = trunc(width x height x 0.01), upper =
// the same from bin 4095 down. A plane of fewer than 100 pixels gives 0 and
// 4095. Out of contract: a value above 4095 is counted in the last bin; an
// empty frame reads nothing and gives 0 and 4095 (t = 0).
PercentileRange PercentileBounds(const uint16_t* plane, int32_t width, int32_t height);

// Sobel gradient magnitude min(|vertical| + |horizontal|, 4095), with
// coordinates clamped as in Laplace3x3Detail, and the PercentileBounds of
// the magnitude plane. An empty frame writes nothing and gives 0 and 4095.
PercentileRange SobelMagnitude(const uint16_t* frame, uint16_t* magnitude, int32_t width, int32_t height);

// The automatic detail gain curve in double precision: 0.4 + 0.002 v below
// 300, 1.0 up to 700, 1.7 - 0.001 v up to 1200, 0.5 - (v - 1200) x 0.0055 /
// 100 below 3000 and 0.4 from 3000 on.
double AutoDetailGainCurve(int32_t v);
// The same rounded to single precision.
float AutoDetailGain(int32_t v);

// One Y8 sample of a detail view: (d - dMin) x 255 / (dMax - dMin + 1) in
// double precision, limited to [0, 255] and truncated. Out of contract: a
// divisor of 0 (dMax = dMin - 1) gives 0.
uint8_t DetailView(int32_t d, int32_t dMin, int32_t dMax);

// Smallest and largest value of a clipped detail plane, as the detail views
// take them: starting from 10000 and -10000.
struct DetailSpan {
    int32_t dMin = 10000;
    int32_t dMax = -10000;
    void Add(int32_t d) {
        dMin = d < dMin ? d : dMin;
        dMax = d > dMax ? d : dMax;
    }
};

// The structure factor of the range-filter enhancements: (4096 - w) x (1 /
// 4096) + offset in double precision, rounded to single; `offset` on a flat
// window (w = 4096), offset + 1 where w = 0. The difference is formed in 64
// bits, so no w overflows it.
inline float FlatnessFactor(int64_t w, double offset) {
    return static_cast<float>(static_cast<double>(DetailWeightOne - w) * (1.0 / 4096) + offset);
}

// Final value of an enhanced pixel computed in floating point: truncated
// toward zero (saturating beyond the int32 range) and clamped to [0, 255].
// Out of contract: a NaN value (a NaN gain, or an infinite gain times a zero
// detail) gives `base`, the pixel without detail.
template <class F>
inline uint8_t EnhancedPixel(F v, uint8_t base) {
    if (v != v) return base;
    return static_cast<uint8_t>(Clamp<int32_t>(TruncToInt32(v), 0, 255));
}

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetDetailFiltersState();

}  // namespace irproc

#endif
