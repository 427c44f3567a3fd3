#include "tonemap/mixed_agc.h"

#include <cstring>
#include <memory>

#include "frame/conventions.h"
#include "tonemap/agc_statistics_simd.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
AgcMixStateRecord AgcMixState = {};
// ---------------------------------------------------------------------------

void ResetMixedAgcState() {
    ZeroStore(AgcMixState);
}

uint8_t AgcLinearMapping::operator()(uint16_t s) const {
    // gain and offset are bounded far below 2^40, so the 64-bit form is
    // exact where the 32-bit form is, and cannot overflow where it is not.
    return static_cast<uint8_t>(LinearAgcLevel(s, gain, offset, outLevels));
}

void AgcEqualizeMapping::SetScale(int64_t value) {
    scale = value;
    total = cdf[AgcHistogramBins - 1];
    const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    quotient = total == 0 ? 0 : magnitude / total;
    remainder = total == 0 ? 0 : magnitude % total;
}

uint8_t AgcEqualizeMapping::operator()(uint16_t s) const {
    int32_t k = fourteenBit ? s : s >> 2;
    if (k > AgcHistogramBins - 1) k = AgcHistogramBins - 1;
    // cdf[k] x scale / total truncated toward zero, with cdf[k] <= total:
    // its magnitude is cdf[k] x quotient + cdf[k] x remainder / total exactly.
    // Both products fit 64 unsigned bits (the first is at most |scale|, the
    // second is below total^2), where cdf[k] x scale itself may not: |scale|
    // exceeds 2^42 for extreme contrast and crossed bounds, cdf values reach
    // 2^31 - 1.
    int64_t e = 0;
    if (total != 0) {
        const uint64_t c = cdf[k];
        const int64_t magnitude = static_cast<int64_t>(c * quotient + (c * remainder) / total);
        e = scale < 0 ? -magnitude : magnitude;
    }
    const int64_t v = base + e + shift;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > outLevels - 1 ? outLevels - 1 : v));
}

AgcLinearMapping LinearMappingFor(const LinearStretch& st, const TiaoGuangParam& param, int32_t minSpan,
                                  int32_t outLevels) {
    const int64_t effective = st.span + LinearAgcMargin(st.span, minSpan);
    const int32_t numerator =
        TruncToInt32(2.0 * static_cast<double>(outLevels * AgcGainScale) * static_cast<double>(param.contrast));
    int64_t gain = LinearAgcGain(numerator, effective);
    const int64_t cap = static_cast<int64_t>(st.capHundredths) * AgcGainScale / 100;
    if (gain > cap) gain = cap;

    int64_t offset = 0;
    if (param.linearAnchor == 1) {
        const int64_t loHi = static_cast<int64_t>(st.lo) + st.hi;
        offset = TruncToInt32(st.target - static_cast<double>(loHi) * 0.5 * static_cast<double>(gain) / 1024.0);
    } else if (param.linearAnchor == 0) {
        const int64_t q = (static_cast<int64_t>(st.mean) * gain) / AgcGainScale;
        offset = TruncToInt32(st.target - static_cast<double>(q));
    }
    return AgcLinearMapping{gain, offset, outLevels};
}

AgcLinearMapping AgcLinearMap(const TiaoGuangParam& param, int32_t minSpan, int32_t outLevels) {
    const bool prev = param.usePrevStats == 1;
    LinearStretch st;
    st.lo = prev ? AgcMixState.prevLowerBound : AgcStats.lowerBound;
    st.hi = prev ? AgcMixState.prevUpperBound : AgcStats.upperBound;
    st.mean = prev ? AgcMixState.prevMean : AgcStats.frameMean;
    st.span = static_cast<int64_t>(st.hi) - st.lo;
    st.capHundredths = param.maxGain;
    st.target = static_cast<double>(param.brightness) * 2.0 * AgcBrightnessUnit / 100.0;
    return LinearMappingFor(st, param, minSpan, outLevels);
}

AgcEqualizeMapping AgcPlateauEqualize(const TiaoGuangParam& param, int32_t outLevels, int32_t hePlateau) {
    uint32_t* const hist = AgcStats.histogram;
    uint32_t running = 0;
    for (int32_t bin = 0; bin < AgcHistogramBins; ++bin) {
        // Counts never exceed the pixel count, which fits int32, so the
        // signed comparison with the plateau is the unsigned one.
        uint32_t v = hist[bin];
        if (static_cast<int32_t>(v) > hePlateau) v = static_cast<uint32_t>(hePlateau);
        running += v;
        hist[bin] = running;
    }
    if (AgcMixState.frameCount == 0) std::memcpy(AgcMixState.prevCdf, hist, sizeof(AgcMixState.prevCdf));

    const bool prev = param.usePrevStats == 1;
    const int32_t span =
        prev ? AgcMixState.prevUpperBound - AgcMixState.prevLowerBound : AgcStats.upperBound - AgcStats.lowerBound;
    float share = static_cast<float>(span) * AgcEqualizeShareUnit;
    if (share > 1.0f) share = 1.0f;
    const int64_t used = TruncToInt32(share * static_cast<float>(outLevels));

    AgcEqualizeMapping map;
    map.cdf = prev ? AgcMixState.prevCdf : hist;
    map.base = (outLevels - used) / 2;
    map.SetScale((2 * used * param.contrast) / 100);
    map.shift = ((static_cast<int64_t>(param.brightness) - 50) * used) / 100;
    map.outLevels = outLevels;
    map.fourteenBit = param.dataMode == 1;
    return map;
}

int32_t AgcMixWeight(int32_t mixMode, int32_t dynamicRange) {
    if (mixMode == 0) return 0;
    if (mixMode == 1) return AgcMixScale;
    return Clamp(dynamicRange, AgcMixWeightMin, AgcMixWeightMax);
}

uint8_t AgcMixMapping::operator()(uint16_t s) const {
    const int32_t v = (linear(s) * (AgcMixScale - weight) + equalize(s) * weight) / AgcMixScale;
    return static_cast<uint8_t>(Clamp(v, 0, 255));
}

void AgcMixMapReference(const uint16_t* src, uint8_t* dst, int32_t n, const AgcMixMapping& map) {
    for (int32_t i = 0; i < n; ++i) dst[i] = map(src[i]);
}

AgcSampleSpan AgcFrameSampleSpan(const uint16_t* src, int32_t n, int32_t dataMode) {
    const uint32_t* const hist = AgcStats.histogram;
    int32_t low = 0, high = AgcHistogramBins - 1;
    while (low < high && hist[low] == 0) ++low;
    while (high > low && hist[high] == 0) --high;
    if (dataMode != 1) return {low * 4, high * 4 + 3};
    if (high < AgcHistogramBins - 1) return {low, high};
    // The last bin also counts the samples above 16383 (out of contract);
    // a frame that reaches it (saturated pixels) is searched for its largest.
    return {low, AgcSummarizeSamplesSimd(src, static_cast<size_t>(n)).high};
}

void AgcMixMapTabulated(const uint16_t* src, uint8_t* dst, int32_t n, const AgcMixMapping& map,
                        const AgcSampleSpan& span, uint8_t* table) {
    for (int32_t s = span.low; s <= span.high; ++s) table[s] = map(static_cast<uint16_t>(s));
    // Every sample lies in the span, so only its entries are read. Eight
    // levels are gathered into one 64-bit store (in memory order on either
    // byte order), which keeps the loop off the one-byte stores.
    const size_t count = static_cast<size_t>(n);
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint8_t eight[8];
        for (size_t k = 0; k < 8; ++k) eight[k] = table[src[i + k]];
        std::memcpy(dst + i, eight, 8);
    }
    for (; i < count; ++i) dst[i] = table[src[i]];
}

void MixTiaoGuangReference(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, const TiaoGuangParam& param) {
    MixTiaoGuangFrame(src, dst, width, height, param, false);
}

void MixTiaoGuangFrame(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, const TiaoGuangParam& param,
                       bool fast) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const int32_t minSpan = param.dataMode == 1 ? 128 : 64;
    const int32_t outLevels = Clamp<int32_t>(param.outLevels, 1, 256);
    const int32_t hePlateau = param.hePlateau < 1 ? 1 : param.hePlateau;

    if (fast)
        AgcFrameStats(src, width, height, param);
    else
        AgcFrameStatsReference(src, width, height, param);
    if (AgcMixState.frameCount == 0) {
        AgcMixState.prevLowerBound = AgcStats.lowerBound;
        AgcMixState.prevUpperBound = AgcStats.upperBound;
        AgcMixState.prevMean = AgcStats.frameMean;
    }

    // Every stage is a function of the sample alone, so the fast path maps
    // each sample value the frame holds once, into a table, when there are no
    // more of them than pixels; the reference maps every pixel through both
    // stages. The table is the call's working memory: it is taken before the
    // histogram is turned into its cumulative form, so that an allocation
    // failure leaves the stream state as it was (apart from the seeding above).
    // (Indexed by the sample itself, the table holds span.high + 1 entries, of
    // which only the span's are written and read.)
    AgcSampleSpan span{0, -1};
    if (fast) {
        span = AgcFrameSampleSpan(src, n, param.dataMode);
        if (span.high - span.low + 1 > n) span = {0, -1};
    }
    const std::unique_ptr<uint8_t[]> table(span.high < 0 ? nullptr : new uint8_t[span.high + 1]);

    AgcMixMapping map;
    map.linear = AgcLinearMap(param, minSpan, outLevels);
    map.equalize = AgcPlateauEqualize(param, outLevels, hePlateau);
    map.weight = AgcMixWeight(param.mixMode, AgcStats.dynamicRange);
    if (!table)
        AgcMixMapReference(src, dst, n, map);
    else
        AgcMixMapTabulated(src, dst, n, map, span, table.get());

    std::memcpy(AgcMixState.prevCdf, AgcStats.histogram, sizeof(AgcMixState.prevCdf));
    if (AgcMixState.frameCount != UINT32_MAX) AgcMixState.frameCount += 1;  // stops at its limit
    AgcMixState.prevLowerBound = AgcStats.lowerBound;
    AgcMixState.prevUpperBound = AgcStats.upperBound;
    AgcMixState.prevMean = AgcStats.frameMean;
}

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void MixTiaoGuangDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                           TiaoGuangParam param) {
    MixTiaoGuangFrame(src, dst, width, height, param, FastPathsEnabled);
}
