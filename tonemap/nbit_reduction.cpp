/*
 * Reduces 16-bit frames in place to 1 to 16 output bits through one linear mapping fitted to each
 * frame, then removes stripes from the reduced image. Sampled statistics go into the shared
 * BbheStats record, a gain and offset are derived from it, and each pixel is then rewritten. The
 * order matters, because the law reads whatever BbheStats holds at that moment. One entry point
 * starts from the samples as given; the other first applies a per-pixel gain and offset correction
 * and shifts the frame mean.
 */
#include "tonemap/nbit_reduction.h"

#include <limits>

#include "frame/conventions.h"
#include "irproc.h"
#include "tonemap/bbhe_sampled_stats.h"
#include "tonemap/bbhe_statistics.h"
#include "tonemap/mixed_agc.h"

namespace irproc {

// The clamp to levels - 1, at most 65535, is what makes the narrowing lossless.
uint16_t ReducedLinearMapping::operator()(uint16_t s) const {
    return static_cast<uint16_t>(LinearAgcLevel(s, gain, offset, levels));
}

// Contrast sets the slope and brightness sets where the frame mean lands. With usable 900,
// contrast 50 and an effective span of 1800, the gain is 92160000 / 180000 = 512, half an output
// level per grey level.
ReducedLinearMapping ReducedLinearLaw(int32_t levels, int32_t half, int32_t usable, int32_t contrast,
                                      int32_t brightness) {
    const int32_t span = BbheStats.upperBound - BbheStats.lowerBound + 1;
    const int64_t effective = static_cast<int64_t>(span) + LinearAgcMargin(span, BbheStats.minSpan);
    // |2 x 1024 x usable x contrast| < 2^58: exact to the truncation in
    // 64 bits, where 32 bits overflow from 14 output bits on.
    const int64_t numerator = static_cast<int64_t>(2.0 * static_cast<double>(AgcGainScale * usable) *
                                                   static_cast<double>(contrast));
    int64_t gain = LinearAgcGain(numerator, effective);
    // 1024 stands for a slope of 1, so a narrow span is never stretched beyond one output level
    // per grey level.
    if (gain > AgcGainScale) gain = AgcGainScale;
    if (gain < std::numeric_limits<int32_t>::min()) gain = std::numeric_limits<int32_t>::min();
    // |frameMean x gain| < 2^62 and |q| < 2^52, so the double difference is
    // below 2^53 in magnitude and its truncation fits 64 bits.
    const int64_t q = (static_cast<int64_t>(BbheStats.frameMean) * gain) / AgcGainScale;
    const double target = static_cast<double>(brightness) * 2.0 * static_cast<double>(half) / 100.0;
    // Anchors the mean: with mean 6000, gain 512, brightness 50 and half 512, q is 3000 and the
    // offset -2488, so a sample of 6000 maps to 512.
    const int64_t offset = static_cast<int64_t>(target - static_cast<double>(q));
    return ReducedLinearMapping{gain, offset, levels};
}

void NbitLinearMap(uint16_t* image, int32_t width, int32_t height, int32_t bits, int32_t sampleStep,
                   int32_t lowerPerMille, int32_t upperPerMille, int32_t contrast, int32_t brightness) {
    const int32_t n = FramePixels(width, height);
    if (n == 0 || bits < 1 || bits > 16 || !BbheSampledStatsValid(width, height, sampleStep)) return;
    const int32_t levels = 1 << bits;
    const int32_t half = levels / 2;
    const int32_t usable = static_cast<int32_t>(static_cast<double>(levels) * NbitUsableShare);
    // Must finish before the loop below overwrites the samples it measures.
    BbheSampledStats(image, width, height, sampleStep, lowerPerMille, upperPerMille);
    const ReducedLinearMapping map = ReducedLinearLaw(levels, half, usable, contrast, brightness);
    for (int32_t i = 0; i < n; ++i) image[i] = map(image[i]);
}

void NbitRecentre(uint16_t* image, int32_t n) {
    if (n <= 0) return;
    // 32 bits could overflow from 32769 full-scale pixels on.
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += image[i];
    // The mean of 16-bit samples lies in 0..65535.
    const int32_t mean = static_cast<int32_t>(sum / n);
    // Wraps modulo 65536 instead of clamping: a result of -1 is stored as 65535.
    for (int32_t i = 0; i < n; ++i) image[i] = static_cast<uint16_t>((image[i] + NbitRecentreTarget - mean) & 0xFFFF);
}

namespace {

// The reductions' preconditions; outside them a call leaves the frame as it is.
bool ReductionInContract(int32_t width, int32_t height, int32_t bits, int32_t sampleStep) {
    return bits >= 1 && bits <= 16 && BbheSampledStatsValid(width, height, sampleStep);
}

}  // namespace

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void NbitDeStripe(uint16_t* image, int32_t width, int32_t height, int32_t bits,
                                        int32_t sampleStep, int32_t lowerPerMille, int32_t upperPerMille,
                                        int32_t contrast, int32_t brightness, int32_t strength, int32_t windowWidth,
                                        int32_t weightThreshold, int32_t limit) {
    // NbitLinearMap returns silently on bad arguments, so without this check the stripe removal
    // would still run on an unreduced frame.
    if (!ReductionInContract(width, height, bits, sampleStep)) return;
    NbitLinearMap(image, width, height, bits, sampleStep, lowerPerMille, upperPerMille, contrast, brightness);
    RemoveVecStripeNoise10bit(image, width, height, strength, windowWidth, weightThreshold,
                              static_cast<int16_t>(limit), bits);
}

extern "C" IRPROC_API void NUCto10bitDeStripe(uint16_t* image, int32_t width, int32_t height,
                                              const uint16_t* nucOffset, const uint16_t* nucGain, int32_t nucLevel,
                                              int32_t bits, int32_t sampleStep, int32_t lowerPerMille,
                                              int32_t upperPerMille, int32_t contrast, int32_t brightness,
                                              int32_t strength, int32_t windowWidth, int32_t weightThreshold,
                                              int32_t limit) {
    // Checked before the correction loop, which already alters the frame.
    if (!ReductionInContract(width, height, bits, sampleStep)) return;
    const int32_t n = width * height;
    // Both tables are indexed by pixel and need width x height entries.
    for (int32_t i = 0; i < n; ++i) image[i] = NucCorrectSample(image[i], nucOffset[i], nucGain[i], nucLevel);
    NbitRecentre(image, n);
    NbitLinearMap(image, width, height, bits, sampleStep, lowerPerMille, upperPerMille, contrast, brightness);
    RemoveVecStripeNoise10bit(image, width, height, strength, windowWidth, weightThreshold,
                              static_cast<int16_t>(limit), bits);
}
