// Mixed linear and plateau-equalisation AGC (MixTiaoGuangDll) and its stages.
#ifndef IRPROC_TONEMAP_MIXED_AGC_H
#define IRPROC_TONEMAP_MIXED_AGC_H

#include <cstdint>

#include "frame/conventions.h"
#include "irproc.h"
#include "tonemap/agc_statistics.h"

namespace irproc {

constexpr int32_t AgcGainScale = 1024;
constexpr int32_t AgcBrightnessUnit = 128;
constexpr int32_t AgcMixScale = 1024;
constexpr int32_t AgcMixWeightMin = 102;
constexpr int32_t AgcMixWeightMax = 921;
// The equalisation uses span x 2^-7 (at most 1) of the output levels: a span
// of 128 grey levels or more uses them all.
constexpr float AgcEqualizeShareUnit = 0.0078125f;
static_assert(AgcEqualizeShareUnit * 128.0f == 1.0f, "the share unit is 1 / 128");

struct AgcMixStateRecord {
    int32_t prevLowerBound;
    int32_t prevUpperBound;
    int32_t prevMean;
    uint32_t prevCdf[AgcHistogramBins];  // clipped cumulative histogram; [16383] is its total
    uint32_t frameCount;                 // completed calls, stops at 2^32 - 1
};

// Process-wide, used only by MixTiaoGuangDll.
extern AgcMixStateRecord AgcMixState;

// The linear law every linear AGC stage shares (here, the 12-bit mapping and
// the N-bit reductions):
// the effective span is span + margin, where a span short of minSpan is
// widened by half its shortfall on top of minSpan ...
inline int32_t LinearAgcMargin(int64_t span, int32_t minSpan) {
    if (span >= minSpan) return minSpan;
    return TruncToInt32(static_cast<double>(minSpan - span) * 0.5 + minSpan);
}
// ... the gain is the numerator over (span + margin) x 100, truncated toward
// zero, and 0 when span + margin is 0 (reachable only with bounds crossed far
// out of contract) ...
inline int64_t LinearAgcGain(int64_t numerator, int64_t effectiveSpan) {
    return effectiveSpan == 0 ? 0 : numerator / (effectiveSpan * 100);
}
// ... and a sample s maps to (s x gain) / 1024 + offset, clamped to
// [0, levels - 1]. Every caller keeps |gain| within 2^31 and |offset|
// below 2^48, so nothing leaves 64 bits.
inline int64_t LinearAgcLevel(uint16_t s, int64_t gain, int64_t offset, int64_t levels) {
    const int64_t v = (static_cast<int64_t>(s) * gain) / AgcGainScale + offset;
    return v < 0 ? 0 : (v > levels - 1 ? levels - 1 : v);
}

// The per-sample mappings of one call, fixed once the statistics are known.
// Each maps a sample to an output level in [0, outLevels - 1].
struct AgcLinearMapping {
    int64_t gain;
    int64_t offset;
    int32_t outLevels;
    uint8_t operator()(uint16_t s) const;
};
// The equalisation's e = cdf[k] x scale / total (truncated toward zero) is
// evaluated from |scale| = quotient x total + remainder, so that no product
// leaves 64 bits whatever scale is.
struct AgcEqualizeMapping {
    const uint32_t* cdf;  // the cumulative histogram mapped through; cdf[16383] is its total
    int64_t base, scale, shift;
    uint64_t total, quotient, remainder;  // set by SetScale
    int32_t outLevels;
    bool fourteenBit;
    // Sets scale, and total, quotient and remainder from it and cdf. The
    // stage's scale, 2 x used x contrast / 100, stays below 2^43 in magnitude.
    void SetScale(int64_t value);
    uint8_t operator()(uint16_t s) const;
};

// What a linear stretch is built from: the bounds and mean it reads, its
// span (hi - lo here, hi - lo + 1 in the BBHE mix), the gain cap in
// hundredths and the target output level of the anchor.
struct LinearStretch {
    int32_t lo, hi, mean;
    int64_t span;
    int64_t capHundredths;
    double target;
};
// The linear mapping of a stretch: gain = trunc(2 x outLevels x 1024 x
// contrast) / ((span + margin) x 100), margin = minSpan, or half as much
// again as span falls short of it; capped; offset by linearAnchor (1 range
// centre, 0 mean, else none). An effective span of 0 gives gain 0.
AgcLinearMapping LinearMappingFor(const LinearStretch& stretch, const TiaoGuangParam& param, int32_t minSpan,
                                  int32_t outLevels);

// Sets up the linear stage from the statistics in AgcStats / AgcMixState.
AgcLinearMapping AgcLinearMap(const TiaoGuangParam& param, int32_t minSpan, int32_t outLevels);
// Clips and accumulates AgcStats.histogram in place, seeds prevCdf on the
// first call and sets up the equalisation stage. The caller copies the
// clipped cumulative histogram into prevCdf once the frame is mapped.
AgcEqualizeMapping AgcPlateauEqualize(const TiaoGuangParam& param, int32_t outLevels, int32_t hePlateau);

// Blend weight of the two stages for this call's mixMode and dynamic range.
int32_t AgcMixWeight(int32_t mixMode, int32_t dynamicRange);

// The blend of both stages for one sample, as MixTiaoGuangDll stores it.
struct AgcMixMapping {
    AgcLinearMapping linear;
    AgcEqualizeMapping equalize;
    int32_t weight;  // of the equalised stage, 0..1024
    uint8_t operator()(uint16_t s) const;
};
// The plain mapping: every pixel through both stages.
void AgcMixMapReference(const uint16_t* src, uint8_t* dst, int32_t n, const AgcMixMapping& map);

// Sample values low .. high (inclusive) that hold every sample of a frame.
struct AgcSampleSpan {
    int32_t low, high;
};
// The span of the frame just counted by AgcFrameStats, read from the
// histogram's first and last occupied bins (before the mapping stages turn it
// cumulative); in 14-bit mode an occupied last bin, which also counts
// samples above 16383, is widened to the frame's largest sample.
AgcSampleSpan AgcFrameSampleSpan(const uint16_t* src, int32_t n, int32_t dataMode);
// The fast mapping: each value s of span into table[s] (the table holds
// span.high + 1 entries; those below span.low are neither written nor
// read), then every pixel through the table.
void AgcMixMapTabulated(const uint16_t* src, uint8_t* dst, int32_t n, const AgcMixMapping& map,
                        const AgcSampleSpan& span, uint8_t* table);

// MixTiaoGuangDll: with its fast paths (the statistics' and the tabulated
// mapping where a frame holds no more sample values than pixels) when fast
// is true, else its plain reference; the same bytes and state either way.
void MixTiaoGuangFrame(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, const TiaoGuangParam& param,
                       bool fast);
// The plain reference alone.
void MixTiaoGuangReference(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, const TiaoGuangParam& param);

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetMixedAgcState();

}  // namespace irproc

#endif
