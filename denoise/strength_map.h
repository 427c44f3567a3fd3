// Adaptive strength map of NlMeansDll_newest: per-pixel filtering strengths
// from the frame's Sobel edge levels, mapped between the edge bounds of the
// previous call and scaled by a noise estimate taken in the flat part of the
// frame.
#ifndef IRPROC_DENOISE_STRENGTH_MAP_H
#define IRPROC_DENOISE_STRENGTH_MAP_H

#include <cstdint>

namespace irproc {

// Edge levels 0..4095.
constexpr int32_t StrengthEdgeLevels = 4096;
// Flat threshold at load: the first call counts pixels with edge level below it.
constexpr int32_t StrengthInitialFlatThreshold = 10;
// Strengths are capped here before the noise floor is applied.
constexpr int32_t StrengthCap = 100;

struct StrengthMapStateRecord {
    int32_t lowerBound;     // 1 % edge level of the previous call
    int32_t upperBound;     // 99 % edge level of the previous call
    int32_t flatThreshold;  // 70 % edge level of the previous call
};

// Process-wide, used only by NlMeansDll_newest; {0, 0, 10} at load.
extern StrengthMapStateRecord StrengthMapState;

// Puts StrengthMapState back to its value at load.
void ResetStrengthMapState();

// What one build measured (for tests and diagnostics).
struct StrengthMapStats {
    int32_t p1, p70, p99;    // percentiles of this frame (new state)
    int32_t noise;           // noise estimate
    int32_t lo, hi, flat;    // the state that was used
};

// Sobel edge level of every pixel, min(|gx| + |gy|, 4095), with the 3 x 3
// neighbourhood clamped into the frame.
void StrengthEdgeMap(const uint16_t* frame, int32_t width, int32_t height, uint16_t* edge);

// Builds the strength map of frame (width x height >= 1) into strength (one
// per pixel) with strengthGain, reading and then replacing StrengthMapState.
// The noise estimate is the mean absolute second-difference response over
// the interior pixels with edge level below the flat threshold, 0 where
// there is none. Strengths are min(v, 100) raised to at least the noise.
StrengthMapStats BuildStrengthMap(const uint16_t* frame, int32_t width, int32_t height, int32_t strengthGain,
                                  int32_t* strength);

}  // namespace irproc

#endif
