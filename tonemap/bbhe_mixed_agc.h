// BBHE mixed AGC (BBHE_MixTiaoGuangDll, BBHE_MixTiaoGuangDll5286): a linear
// stretch blended with a bi-histogram equalisation split at the mean, the
// blend steered by the frame's edge spread, with the statistics in BbheStats.
#ifndef IRPROC_TONEMAP_BBHE_MIXED_AGC_H
#define IRPROC_TONEMAP_BBHE_MIXED_AGC_H

#include <cstdint>

#include "irproc.h"
#include "tonemap/mixed_agc.h"

namespace irproc {

constexpr int32_t BbheMixScale = 1024;

// The linear stage from BbheStats (previous-call values with usePrevStats 1):
// span hi - lo + 1, target 2 x brightness, gain capped at maxGain or, with
// adaptiveSplit, at the gain cap that moves an eighth of the way per call
// toward the target capWeight gives (this updates prevGainCap).
AgcLinearMapping BbheLinearMap(const TiaoGuangParam& param, int32_t minSpan, int32_t outLevels);

// The split map: its output level of every bin into table[0..16383]. Clips
// and accumulates the in-range bins of BbheStats.histogram in place; with
// adaptiveSplit the split level moves half-way toward its target per call
// (this updates prevSplitLevel). n is the pixel count F is taken over.
void BbheSplitMap(const TiaoGuangParam& param, int32_t outLevels, int32_t n, uint8_t* table);

// from moved toward target by fraction of their distance, in single
// precision and truncated (a value reached exactly stays).
int32_t MoveToward(int32_t from, int32_t target, float fraction);
// smoothed moved toward spread by (|spread - smoothed| + 4) / 4.
int32_t SmoothEdgeSpread(int32_t smoothed, int32_t spread);
// Blend weight of the split map: 0, 1024, or 1024 x clamp(smoothed / 256, 0.1, 1).
int32_t BbheMixWeight(int32_t mixMode, int32_t smoothedEdgeSpread);
// Weight of the next call's gain cap: 1024 x clamp(smoothed / 32, 0.1, 1).
int32_t BbheCapWeight(int32_t smoothedEdgeSpread);

}  // namespace irproc

#endif
