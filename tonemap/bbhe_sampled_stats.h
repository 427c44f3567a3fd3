// Statistics of the N-bit reductions into BbheStats, taken on a subsampled
// grid: every sampleStep-th pixel of every sampleStep-th row.
#ifndef IRPROC_TONEMAP_BBHE_SAMPLED_STATS_H
#define IRPROC_TONEMAP_BBHE_SAMPLED_STATS_H

#include <cstdint>

namespace irproc {

// True when the grid is in contract: width x height >= 1, sampleStep >= 1
// and sampleStep^2 <= width x height.
bool BbheSampledStatsValid(int32_t width, int32_t height, int32_t sampleStep);

// Rebuilds histogram, frameMean, lowerBound, upperBound and dynamicRange of
// BbheStats from the samples at rows 0, k, 2k, ... and columns 0, k, 2k, ...
// (k = sampleStep). A sample of 16384 or more counts in bin 16383, with its
// full value in the sum. frameMean = sum / (n / k^2), an int32 quotient of
// the pixel count n; the discard thresholds are n x perMille / 1000 and are
// compared with each running count times k^2; a bound without a qualifying
// bin keeps its previous value; crossed bounds stay crossed and
// dynamicRange = max(upper - lower + 1, 0). Does nothing for a grid that is
// not valid (above).
void BbheSampledStats(const uint16_t* frame, int32_t width, int32_t height, int32_t sampleStep,
                      int32_t lowerPerMille, int32_t upperPerMille);

}  // namespace irproc

#endif
