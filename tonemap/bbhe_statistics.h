// Process-wide statistics record of the second tone-mapping family: the BBHE
// mix exports, Mapping14to12 and the N-bit reductions fill and read it.
#ifndef IRPROC_TONEMAP_BBHE_STATISTICS_H
#define IRPROC_TONEMAP_BBHE_STATISTICS_H

#include <cstdint>

#include "irproc.h"

namespace irproc {

constexpr int32_t BbheHistogramBins = 16384;

struct BbheStatsRecord {
    uint32_t histogram[BbheHistogramBins];  // bin = sample value
    int32_t lowerBound;                     // first bin of the useful range
    int32_t upperBound;                     // last bin of the useful range
    int32_t frameMean;                      // mean level, as each statistics variant defines it
    int32_t dynamicRange;                   // upperBound - lowerBound + 1, floored per variant
    int32_t prevLowerBound;                 // values of the previous BBHE mix call
    int32_t prevUpperBound;
    int32_t prevMean;
    uint32_t frameCount;                    // completed BBHE mix calls
    int32_t minSpan;                        // 128 after a BBHE mix call with dataMode 1, else 64; 0 before any
    int32_t edgeSpread;                     // this frame's edge spread
    int32_t smoothedEdgeSpread;             // edge spread smoothed over frames
    int32_t capWeight;                      // weight for the next call's linear stage
    int32_t prevSplitLevel;                 // split level of the previous call (adaptive mode)
    int32_t prevGainCap;                    // gain cap of the previous call (adaptive mode)
};

// All zero when the library is loaded; never reset by the mappings.
extern BbheStatsRecord BbheStats;

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetBbheStatisticsState();

}  // namespace irproc

#endif
