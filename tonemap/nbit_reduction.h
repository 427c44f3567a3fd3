// Reductions of 14-bit frames to fewer bits: the linear law shared by
// Mapping14to12 and the N-bit reductions, and the N-bit reductions'
// own stages (NbitDeStripe, NUCto10bitDeStripe).
#ifndef IRPROC_TONEMAP_NBIT_REDUCTION_H
#define IRPROC_TONEMAP_NBIT_REDUCTION_H

#include <cstdint>

namespace irproc {

// Fixed tuning of the reductions.
constexpr double NbitUsableShare = 0.9;   // share of the output levels the useful range spans at contrast 50
constexpr int32_t NucGainShift = 13;      // nucGain 8192 = 1.0
constexpr int32_t NucClampMax = 16383;    // the corrected sample is clamped to [0, NucClampMax]
constexpr int32_t NbitRecentreTarget = 8192;

// Linear map of one frame to levels output levels, fixed once the
// statistics are in BbheStats.
struct ReducedLinearMapping {
    int64_t gain;
    int64_t offset;
    int64_t levels;
    uint16_t operator()(uint16_t s) const;
};

// The linear law from BbheStats (lowerBound, upperBound, frameMean, minSpan):
// span = upper - lower + 1 widened by the margin of minSpan; gain =
// trunc(2.0 x (1024 x usable) x contrast) / ((span + margin) x 100), the
// numerator formed in 64 bits, at most 1024; offset =
// trunc(brightness x 2 x half / 100.0 - (frameMean x gain) / 1024).
// A gain below -2^31 (only a hugely negative contrast, or crossed bounds with
// a huge contrast) is taken as -2^31.
ReducedLinearMapping ReducedLinearLaw(int32_t levels, int32_t half, int32_t usable, int32_t contrast,
                                      int32_t brightness);

// NbitLinearMap: statistics on the subsampled grid (BbheSampledStats), then
// every sample through the linear law for 2^bits levels, in place.
// Preconditions (the exports check them): 1 <= bits <= 16 and a valid grid.
void NbitLinearMap(uint16_t* image, int32_t width, int32_t height, int32_t bits, int32_t sampleStep,
                   int32_t lowerPerMille, int32_t upperPerMille, int32_t contrast, int32_t brightness);

// Two-point correction of one sample: ((s - offset) x gain) >> 13 with the
// shift rounding toward minus infinity, plus level, clamped to [0, 16383];
// formed in 64 bits.
inline uint16_t NucCorrectSample(uint16_t s, uint16_t offset, uint16_t gain, int32_t level) {
    const int64_t product = (static_cast<int64_t>(s) - offset) * gain;
    // Floor division by 2^13 without shifting a negative value.
    const int64_t shifted = product >= 0 ? product / 8192 : -((-product + 8191) / 8192);
    const int64_t v = shifted + level;
    return static_cast<uint16_t>(v < 0 ? 0 : (v > NucClampMax ? NucClampMax : v));
}

// Moves the frame mean (64-bit sum / n, truncated) to 8192: every sample
// becomes (s + 8192 - mean) modulo 2^16.
void NbitRecentre(uint16_t* image, int32_t n);

}  // namespace irproc

#endif
