// Recursive temporal noise filter of Y16 video (TimeNoiseFliterDll): each
// output pixel blends the current input with the previous output, weighted
// by a falling straight line of the local motion measure.
#ifndef IRPROC_STRIPE_TEMPORAL_NOISE_FILTER_H
#define IRPROC_STRIPE_TEMPORAL_NOISE_FILTER_H

#include <array>
#include <cstdint>

#include "frame/conventions.h"

namespace irproc {

// Valid noise levels; a sigma outside them is clamped into this range.
constexpr int32_t TimeNoiseSigmaMin = 5;
constexpr int32_t TimeNoiseSigmaMax = 100;

// The weight line of noise level sigma, indexed [sigma - 5]: the blend
// weight at motion measure m is clamp(base - m * slope, 0, 4096).
extern const int32_t TimeNoiseWeightSlope[96];
extern const int32_t TimeNoiseWeightBase[96];

// Process-wide stream state, used only by TimeNoiseFliterDll; all zero at
// load. prev holds the previous output frame; cur receives a copy of the
// input at the start of every call but the first, so that neighbourhoods
// are read from the unfiltered input while the frame is overwritten.
extern std::array<uint16_t, FrameStoreCapacity> TimeNoisePrevFrame;
extern std::array<uint16_t, FrameStoreCapacity> TimeNoiseCurFrame;
// Calls counted so far (empty frames included); stops at 2^32 - 1, so only
// the call that brings it to 1 is handled as a first call.
extern uint32_t TimeNoiseCallCount;

// Blend weight (0..4096) for motion measure m at noise level sigma (clamped
// to 5..100). The product is formed in 64 bits, so no m can overflow it.
int32_t TimeNoiseWeight(int32_t sigma, int32_t m);

// The plain filtering pass: out(x, y) = c + (((p - c) * k) >> 12), with c
// from `cur`, p from `prev` and k = TimeNoiseWeight of the mean absolute
// difference of cur and prev over rows y, y + 1 and columns x - 1 .. x + 2 (a
// cell outside the frame takes the pixel's own row or column), every pixel's
// eight cells gathered on their own. `out` must not alias `cur` or `prev`.
// Precondition: width, height >= 1.
void TimeNoiseFilterPassReference(const uint16_t* cur, const uint16_t* prev, uint16_t* out, int32_t width,
                                  int32_t height, int32_t sigma);

// One call's filtering after the first: the input is copied into
// TimeNoiseCurFrame, filtered in place against TimeNoisePrevFrame, and the
// output stored into TimeNoisePrevFrame. Preconditions: width, height >= 1,
// width x height <= FrameStoreCapacity.
// The fast path does it in one pass over the rows, with the window, weight
// and blend in vector lanes (temporal_noise_filter_simd.h).
void TimeNoiseFilterStep(uint16_t* image, int32_t width, int32_t height, int32_t sigma);
// Its plain reference: the copy, TimeNoiseFilterPassReference, the copy.
void TimeNoiseFilterStepReference(uint16_t* image, int32_t width, int32_t height, int32_t sigma);

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetTemporalNoiseFilterState();

}  // namespace irproc

#endif
