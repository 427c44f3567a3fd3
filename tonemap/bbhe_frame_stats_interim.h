// INTERIM: statistics over all samples into BbheStats (BbheFrameStats), kept
// here only until the BBHE mix family provides its own in
// tonemap/bbhe_statistics.cpp with this same declaration. Delete this file
// and tonemap/bbhe_frame_stats_interim.cpp when that lands.
#ifndef IRPROC_TONEMAP_BBHE_FRAME_STATS_INTERIM_H
#define IRPROC_TONEMAP_BBHE_FRAME_STATS_INTERIM_H

#include <cstdint>

#include "irproc.h"

namespace irproc {

// Histogram of every sample (a sample of 16384 or more counts in bin 16383,
// with its full value in the sums and in the in-range test), discard bounds
// from upperDiscard / lowerDiscard in per mille (exchanged when crossed, a
// bound without a qualifying bin kept from the previous call),
// dynamicRange = max(upper - lower + 1, 1), and frameMean = the sum of the
// samples within the bounds over their count + 1. Returns at once, changing
// nothing, when width x height <= 0 or is not representable.
void BbheFrameStats(const uint16_t* frame, int32_t width, int32_t height, const TiaoGuangParam& param);

}  // namespace irproc

#endif
