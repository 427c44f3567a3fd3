// Histogram statistics of the AGC tone mappers (MixTiaoGuangDll, BBHE_Y8).
#ifndef IRPROC_TONEMAP_AGC_STATISTICS_H
#define IRPROC_TONEMAP_AGC_STATISTICS_H

#include <cstdint>

#include "irproc.h"

namespace irproc {

constexpr int32_t AgcHistogramBins = 16384;
// In 14-bit mode a frame whose mean exceeds this is re-centred: every sample
// s becomes clamp(s - AgcRecentreOffset, 0, 16383).
constexpr int32_t AgcRecentreOffset = 24576;

struct AgcStatsRecord {
    // Bin = sample in 14-bit mode, sample >> 2 otherwise. Rebuilt on every
    // call; the mapping stages turn it in place into a clipped cumulative
    // histogram.
    uint32_t histogram[AgcHistogramBins];
    int32_t lowerBound;    // sample units (bin x 4 in 16-bit mode)
    int32_t upperBound;    // sample units
    int32_t frameMean;     // mean of the samples as histogrammed
    int32_t dynamicRange;  // max(upperBound - lowerBound + 1, 0)
};

// Process-wide, shared by MixTiaoGuangDll and BBHE_Y8.
extern AgcStatsRecord AgcStats;

// Histogram, mean and discard bounds of one frame into AgcStats. In 14-bit
// mode (dataMode 1) a frame whose mean exceeds AgcRecentreOffset is first re-centred in
// place. Precondition: width x height >= 1 (the caller checks).
// The fast path counts and sums the frame in one pass (four histograms, so
// that runs of equal samples do not serialise), and again only for a frame
// it re-centres.
void AgcFrameStats(uint16_t* frame, int32_t width, int32_t height, const TiaoGuangParam& param);
// Its plain reference: the mean pass, the re-centring, the counting pass.
void AgcFrameStatsReference(uint16_t* frame, int32_t width, int32_t height, const TiaoGuangParam& param);

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetAgcStatisticsState();

}  // namespace irproc

#endif
