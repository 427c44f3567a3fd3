// Shading removal with a loaded template (DeGuoGai) and its stages.
#ifndef IRPROC_DEFECT_SHADING_REMOVAL_H
#define IRPROC_DEFECT_SHADING_REMOVAL_H

#include <array>
#include <cstdint>
#include <vector>

#include "frame/conventions.h"

namespace irproc {

constexpr int32_t ShadingRingSize = 80;          // strength estimates averaged once the ring is full
constexpr int32_t ShadingOwnEstimateCalls = 81;  // calls 1..81 use their own frame's estimate
constexpr float ShadingOutlierSlope = 2.0f;      // blocks with a steeper own slope are left out
constexpr int32_t ShadingBlocksAcross = 20;      // block side = width / 20

// The call counter wraps from INT32_MAX to this value: above 80 and one
// ring position further, so the ring and the averaging carry on unchanged.
constexpr int32_t ShadingCounterWrap = 128;
static_assert(ShadingCounterWrap > ShadingOwnEstimateCalls - 1 &&
                  ShadingCounterWrap % ShadingRingSize ==
                      static_cast<int32_t>((static_cast<int64_t>(INT32_MAX) + 1) % ShadingRingSize),
              "the wrapped counter continues at the next ring position");

struct ShadingStrengthRecord {
    double ring[ShadingRingSize];  // this frame's estimate goes to ring[callCount % 80]
    int32_t callCount;             // calls so far, never reset
};

// Process-wide, zero at load. The template store keeps the last loaded
// template; only the deviation (template - its truncated mean) is used.
extern std::array<uint16_t, FrameStoreCapacity> ShadingTemplate;
extern std::array<int16_t, FrameStoreCapacity> ShadingDeviation;
extern ShadingStrengthRecord ShadingStrength;

// Copies n template samples into ShadingTemplate and sets ShadingDeviation
// to each sample minus the truncated double-precision mean, saturated to the
// signed 16-bit range. Precondition: 1 <= n <= FrameStoreCapacity.
void ShadingLoadTemplate(const uint16_t* shadingTemplate, int32_t n);

// Per-block statistics of the frame against ShadingDeviation.
struct ShadingBlock {
    double cov;   // mxy - my * (float) mx
    float var;    // (float) (mxx - mx * mx)
    bool outlier; // ShadingOutlierBlock(cov, var)
};
// True when a block with this covariance and variance takes no part in the
// estimate: its slope cov / var exceeds 2.0 in magnitude (strictly), or var
// is 0 while cov is not (an infinite slope). var 0 with cov 0 has no slope
// and stays in.
bool ShadingOutlierBlock(double cov, float var);

// Blocks of side width / 20 in raster order, as many as fit whole.
// Precondition: width >= 20 and the frame fits ShadingDeviation.
// The fast path sums the rows of blocks in 16-bit vector lanes
// (shading_removal_simd.h) where that is exact and whole vectors cover a
// block, and falls back to the plain sums elsewhere.
std::vector<ShadingBlock> ShadingBlockStatistics(const uint16_t* image, int32_t width, int32_t height);
// Its plain reference: the block sums pixel by pixel.
std::vector<ShadingBlock> ShadingBlockStatisticsReference(const uint16_t* image, int32_t width, int32_t height);

// This frame's strength: the covariance sum over the variance total of the
// blocks, outliers taken out; 0 when the remaining variance total is 0.
double ShadingFrameEstimate(const std::vector<ShadingBlock>& blocks);

// Stores the estimate in the ring, advances the call counter and returns the
// strength to apply: the estimate itself during the first 81 calls, the mean
// of the 80 ring entries after that.
double ShadingStrengthUpdate(double estimate);

// image[i] = clamp(trunc(image[i] - ShadingDeviation[i] * k), 0, 65535) in
// double precision over n pixels.
// The fast path works in double vector lanes.
void ShadingSubtract(uint16_t* image, int32_t n, double k);
// Its plain reference, pixel by pixel.
void ShadingSubtractReference(uint16_t* image, int32_t n, double k);

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetShadingRemovalState();

}  // namespace irproc

#endif
