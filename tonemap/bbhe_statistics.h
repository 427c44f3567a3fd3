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

// Puts BbheStats back to its value at library load (all zero).
void ResetBbheStatisticsState();

// Statistics over all samples into BbheStats: histogram (bin = sample),
// bounds from the discards (per mille of the pixels; a bound no bin reaches
// keeps its previous value), crossed bounds exchanged, dynamicRange >= 1 and
// frameMean = in-range sum / (in-range count + 1). Returns at once, changing
// nothing, when width x height <= 0 or is not representable; samples of
// 16384 or more count in bin 16383 with their full value in the sums.
void BbheFrameStats(const uint16_t* frame, int32_t width, int32_t height, const TiaoGuangParam& param);

// The same over the non-zero samples only: discards per mille of their count
// c, frameMean = their mean, crossed bounds kept as found, dynamicRange >= 0.
// A frame without non-zero samples gives an empty histogram, frameMean 0,
// and bounds 0 and 16383 (a discard count of 0 qualifies at the first bin
// examined). Same refusal and large-sample rule as BbheFrameStats.
void BbheNonZeroStats(const uint16_t* frame, int32_t width, int32_t height, const TiaoGuangParam& param);

// Where EdgeSpreadMeasure takes its gradient percentiles from.
enum class EdgeSpreadWindow {
    WholeFrame,  // every pixel; 1 % and 0.1 % of the pixel count
    Fixed,       // rows 160..844, columns 330..894 (cut to the frame); 3870 and 387 pixels
};
constexpr int32_t EdgeWindowTop = 160, EdgeWindowBottom = 844, EdgeWindowLeft = 330, EdgeWindowRight = 894;
constexpr int32_t EdgeWindowCount1 = 3870, EdgeWindowCount01 = 387;
constexpr int32_t EdgeGradientBins = 4096;

// Sobel gradient G = min((|Gx| + |Gy|) / 4, 4095) of every pixel into
// gradient (width x height), and BbheStats.edgeSpread = the standard
// deviation (truncated) of the G of the whole frame that lie strictly between
// the window's 99th and 99.9th percentiles, or 1 when none does. Returns at
// once for width x height <= 0 or not representable.
void EdgeSpreadMeasure(const uint16_t* frame, uint16_t* gradient, int32_t width, int32_t height,
                       EdgeSpreadWindow window);

}  // namespace irproc

#endif
