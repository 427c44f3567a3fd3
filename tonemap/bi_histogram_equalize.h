// Bi-histogram equalisation of a Y16 frame to Y8 (BBHE_Y8): the histogram of
// the AGC statistics is split at the frame mean and each half is clipped at
// its own plateau and equalised into its own band of output levels.
#ifndef IRPROC_TONEMAP_BI_HISTOGRAM_EQUALIZE_H
#define IRPROC_TONEMAP_BI_HISTOGRAM_EQUALIZE_H

#include <cstdint>

#include "irproc.h"

namespace irproc {

// Output level of every histogram bin, from AgcStats as AgcFrameStats left
// it: clips and accumulates AgcStats.histogram in place into the two
// cumulative halves and fills table[0..16383]. split is the bin of the mean
// (clamped to 16383); the plateaus are at least 1, outLevels 1..256.
void BiHistogramTable(int32_t split, int32_t splitLevel, int32_t outLevels, int32_t lowerPlateau,
                      int32_t upperPlateau, uint8_t* table);

}  // namespace irproc

#endif
