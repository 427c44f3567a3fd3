// Logarithmic local-contrast mapping of Y16 to Y8 (LogEnhanceLinear): linear
// compaction of the grey scale, a brightness lift of dark scenes, and a
// 256 x 256 table of local tone curves indexed by a pixel's compacted value
// and the mean of its neighbourhood.
#ifndef IRPROC_TONEMAP_LOG_ENHANCE_H
#define IRPROC_TONEMAP_LOG_ENHANCE_H

#include <cstdint>
#include <vector>

namespace irproc {

constexpr int32_t LogBoxSize = 3;          // side of the local-mean window
constexpr int32_t LogLiftOn = 1;           // non-zero: dark scenes are lifted
constexpr int32_t LogTargetMean = 128;     // target mean of the compacted image
constexpr int32_t LogToneExponent = 8;     // tone-curve exponent a = 8 / 10
constexpr int32_t LogDetailSlope = 20;     // sigmoid steepness b = 20 x 0.25
constexpr int32_t LogDiscardPer128 = 1;    // pixels discarded at each end: n x 1 / 128
constexpr int32_t LogSparseCount = 5;      // a level with fewer pixels is sparse
constexpr int32_t LogLevels = 16384;       // levels of the histogram
constexpr int32_t LogLutSide = 256;

struct LogEnhanceStateRecord {
    uint8_t lut[LogLutSide * LogLutSide];  // entry [r x 256 + c]: compacted value r, local mean c
    uint32_t callCount;                    // calls so far; the table is built when 0
    int32_t brightLift;                    // brightness deficit of the previous call
};

// Process-wide, used only by LogEnhanceLinear.
extern LogEnhanceStateRecord LogEnhanceState;

// Puts the state back to its value at library load (table unbuilt, no lift).
void ResetLogEnhanceState();

// Fills lut (65536 entries) with 255 x (exp(tanh(x / 2) + P[c]) - 1), limited
// to [0, 255] and truncated, in the single/double precision steps of the
// mapping (see log_enhance.cpp).
void BuildLogLut(float a, float b, uint8_t* lut);

// Mean of each pixel's window x window neighbourhood (window odd; an even
// or non-positive one becomes the nearest odd size), the plane padded by
// repeating its edge pixels: each value truncated toward zero to an integer
// (saturating), their sum divided by window^2 truncating toward zero.
// BoxMean uses the separable fast form, or the reference when
// IRPROC_REFERENCE_ONLY is defined; both give the same values.
std::vector<float> BoxMean(const float* plane, int32_t width, int32_t height, int32_t window);
// The plain form: every window value read and summed in 64 bits.
std::vector<float> BoxMeanReference(const float* plane, int32_t width, int32_t height, int32_t window);
// Row sums, then column sums, in int32; planes whose values could overflow
// those sums (and windows above 4095) are handed to the reference.
std::vector<float> BoxMeanFast(const float* plane, int32_t width, int32_t height, int32_t window);

// Steps 1 to 3 of the mapping on n samples: re-centres a frame that spans
// less than 32768 (s -> clamp(s - 24576, 0, 16383), in src), finds the
// discard bounds lo and hi over the saturated level counts (lo = 16384,
// hi = 0 when no level qualifies), squeezes out the sparse levels between
// them and writes each compacted value V to v (scaled by
// 255 / (span - sparse count) when that span exceeds 255 levels). Returns the
// sum of the truncated values of V, in 64 bits.
int64_t LogCompact(uint16_t* src, int32_t n, float* v);

}  // namespace irproc

#endif
