#include "tonemap/bbhe_mixed_agc.h"

#include <algorithm>
#include <vector>

#include "frame/conventions.h"
#include "tonemap/bbhe_statistics.h"

namespace irproc {

// The state of both exports is BbheStats (tonemap/bbhe_statistics.cpp).

int32_t MoveToward(int32_t from, int32_t target, float fraction) {
    if (from == target) return target;
    const float step =
        static_cast<float>(from < target ? static_cast<int64_t>(target) - from : static_cast<int64_t>(from) - target) *
        fraction;
    return TruncToInt32(from < target ? static_cast<float>(from) + step : static_cast<float>(from) - step);
}

AgcLinearMapping BbheLinearMap(const TiaoGuangParam& param, int32_t minSpan, int32_t outLevels) {
    const bool prev = param.usePrevStats == 1;
    LinearStretch st;
    st.lo = prev ? BbheStats.prevLowerBound : BbheStats.lowerBound;
    st.hi = prev ? BbheStats.prevUpperBound : BbheStats.upperBound;
    st.mean = prev ? BbheStats.prevMean : BbheStats.frameMean;
    st.span = static_cast<int64_t>(st.hi) - st.lo + 1;
    st.target = 2.0 * static_cast<double>(param.brightness);
    if (param.adaptiveSplit == 0) {
        st.capHundredths = param.maxGain;
    } else {
        // capWeight is 0..1024 as BbheCapWeight leaves it.
        const int32_t weighted = 300 * Clamp<int32_t>(BbheStats.capWeight, 0, BbheMixScale);
        const int32_t g = weighted < 77824 ? 75 : weighted / 1024;
        const int32_t c = MoveToward(BbheStats.frameCount == 0 ? g : BbheStats.prevGainCap, g, 0.125f);
        BbheStats.prevGainCap = c;
        st.capHundredths = c;
    }
    return LinearMappingFor(st, param, minSpan, outLevels);
}

namespace {

// The split level of this call: splitLevel, or with adaptiveSplit the level
// that moves half-way toward trunc(2 x splitLevel x q / 100), q = outLevels x
// (share of the pixels in the range up to the mean) limited to [50, 100].
int32_t SplitLevel(const TiaoGuangParam& param, int32_t outLevels, int32_t n, int32_t lo, int32_t hi) {
    if (param.adaptiveSplit == 0) return param.splitLevel;
    const int32_t mean = BbheStats.frameMean;
    float share = 0.0f;
    if (mean >= lo && mean <= hi) {
        // Only bins exist between 0 and 16383; the mean lies within them.
        int64_t sum = 0;
        for (int32_t bin = lo < 0 ? 0 : lo; bin <= mean && bin < BbheHistogramBins; ++bin) sum += BbheStats.histogram[bin];
        share = static_cast<float>(static_cast<double>(sum) / n);
    }
    float q = static_cast<float>(outLevels) * share;
    if (q < 50.0f) q = 50.0f;
    if (!(q < 100.0f)) q = 100.0f;
    const int32_t target =
        TruncToInt32((static_cast<float>(2 * static_cast<int64_t>(param.splitLevel)) * q) / 100.0f);
    const int32_t level = MoveToward(BbheStats.frameCount == 0 ? target : BbheStats.prevSplitLevel, target, 0.5f);
    BbheStats.prevSplitLevel = level;
    return level;
}

}  // namespace

void BbheSplitMap(const TiaoGuangParam& param, int32_t outLevels, int32_t n, uint8_t* table) {
    const int32_t lo = BbheStats.lowerBound, hi = BbheStats.upperBound, mean = BbheStats.frameMean;
    const int64_t split = SplitLevel(param, outLevels, n, lo, hi);

    // Clip and accumulate the bins of the useful range (that lie within the
    // histogram); the others keep their raw counts.
    const int32_t lowerPlateau = param.lowerPlateau < 1 ? 1 : param.lowerPlateau;
    const int32_t upperPlateau = param.upperPlateau < 1 ? 1 : param.upperPlateau;
    uint32_t* const c = BbheStats.histogram;
    uint32_t lowTotal = 0, highTotal = 0;
    for (int32_t bin = lo < 0 ? 0 : lo; bin <= hi && bin < BbheHistogramBins; ++bin) {
        // Counts fit int32 (at most the pixel count): the signed comparison
        // with a plateau is the unsigned one and the sums cannot wrap.
        uint32_t v = c[bin];
        if (bin <= mean) {
            if (static_cast<int32_t>(v) > lowerPlateau) v = static_cast<uint32_t>(lowerPlateau);
            c[bin] = lowTotal += v;
        } else {
            if (static_cast<int32_t>(v) > upperPlateau) v = static_cast<uint32_t>(upperPlateau);
            c[bin] = highTotal += v;
        }
    }

    // Dark floor: 40 for the narrowest scenes, falling to 10 at a range of 296.
    const int64_t floorLevel = std::max<int64_t>(40 - (13 * static_cast<int64_t>(BbheStats.dynamicRange)) / 128, 10);
    const int64_t top = outLevels - 1;
    auto at = [&](int32_t bin) { return static_cast<int64_t>(c[Clamp<int32_t>(bin, 0, BbheHistogramBins - 1)]); };
    // 64-bit products: equal to the 32-bit ones wherever those fit.
    const int64_t lowerDen = at(mean) + 1, upperDen = at(hi) + 1;
    for (int32_t s = 0; s < BbheHistogramBins; ++s) {
        int64_t v;
        if (s < lo)
            v = floorLevel;
        else if (s > hi)
            v = top;
        else if (s <= mean)
            v = floorLevel + (at(s) * (split - floorLevel)) / lowerDen;
        else
            v = split + (at(s) * (outLevels - split)) / upperDen;
        // Raised to the floor, then limited to the top level in every case:
        // with fewer than 41 output levels the floor itself lies above the
        // top, and no output may leave [0, outLevels - 1].
        if (v < floorLevel) v = floorLevel;
        if (v > top) v = top;
        table[s] = static_cast<uint8_t>(v);
    }
}

int32_t SmoothEdgeSpread(int32_t smoothed, int32_t spread) {
    const int64_t d = spread > smoothed ? static_cast<int64_t>(spread) - smoothed : static_cast<int64_t>(smoothed) - spread;
    const int64_t step = (d + 4) / 4;
    if (spread > smoothed) return SaturateToInt32(smoothed + step);
    if (spread < smoothed) return SaturateToInt32(smoothed - step);
    return smoothed;
}

int32_t BbheMixWeight(int32_t mixMode, int32_t smoothedEdgeSpread) {
    if (mixMode == 0) return 0;
    if (mixMode == 1) return BbheMixScale;
    double t = smoothedEdgeSpread / 256.0;
    if (t > 1.0) t = 1.0;
    if (!(t > 0.1)) t = 0.1;
    return TruncToInt32(1024.0f * static_cast<float>(t));
}

int32_t BbheCapWeight(int32_t smoothedEdgeSpread) {
    double u = smoothedEdgeSpread / 32.0;
    if (u > 1.0) u = 1.0;
    if (u < 0.1) u = 0.1;
    return TruncToInt32(1024.0 * u);
}

namespace {

// Where the two exports differ, and only there; everything else is one body.
struct BbheVariant {
    EdgeSpreadWindow edgeWindow;
    // BbheFrameStats: all samples, in-range mean, crossed bounds exchanged.
    // BbheNonZeroStats: non-zero samples, their mean, bounds as found.
    void (*stats)(const uint16_t*, int32_t, int32_t, const TiaoGuangParam&);
    // Writes dynamicRange, upperBound, lowerBound, frameMean and the mean of
    // the result bytes (their 64-bit sum over width x height) to frameStats.
    bool reportsFrameStats;
};
constexpr BbheVariant AllSamples{EdgeSpreadWindow::WholeFrame, BbheFrameStats, false};
constexpr BbheVariant NonZero5286{EdgeSpreadWindow::Fixed, BbheNonZeroStats, true};

void BbheMix(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, const TiaoGuangParam& param,
             int32_t* frameStats, const BbheVariant& variant) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const int32_t minSpan = param.dataMode == 1 ? 128 : 64;
    const int32_t outLevels = Clamp<int32_t>(param.outLevels, 1, 256);
    BbheStats.minSpan = minSpan;

    {
        std::vector<uint16_t> gradient(static_cast<size_t>(n));
        EdgeSpreadMeasure(src, gradient.data(), width, height, variant.edgeWindow);
    }
    variant.stats(src, width, height, param);
    if (BbheStats.frameCount == 0) {
        BbheStats.prevUpperBound = BbheStats.upperBound;
        BbheStats.prevLowerBound = BbheStats.lowerBound;
        BbheStats.prevMean = BbheStats.frameMean;
        BbheStats.smoothedEdgeSpread = BbheStats.edgeSpread;
    }

    // Both stages are functions of the sample alone: the linear one is
    // evaluated per sample, the split map once per bin (a sample of 16384 or
    // more maps as bin 16383).
    std::vector<uint8_t> split(BbheHistogramBins);
    const AgcLinearMapping linear = BbheLinearMap(param, minSpan, outLevels);
    BbheSplitMap(param, outLevels, n, split.data());

    BbheStats.smoothedEdgeSpread = SmoothEdgeSpread(BbheStats.smoothedEdgeSpread, BbheStats.edgeSpread);
    const int32_t w = BbheMixWeight(param.mixMode, BbheStats.smoothedEdgeSpread);
    BbheStats.capWeight = BbheCapWeight(BbheStats.smoothedEdgeSpread);

    int64_t byteSum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t s = src[i];
        const int32_t v = (linear(s) * (BbheMixScale - w) + split[s < BbheHistogramBins ? s : BbheHistogramBins - 1] * w) /
                          BbheMixScale;
        dst[i] = static_cast<uint8_t>(Clamp(v, 0, 255));
        byteSum += dst[i];
    }

    if (BbheStats.frameCount != UINT32_MAX) BbheStats.frameCount += 1;  // stops at its limit
    BbheStats.prevUpperBound = BbheStats.upperBound;
    BbheStats.prevLowerBound = BbheStats.lowerBound;
    BbheStats.prevMean = BbheStats.frameMean;
    if (variant.reportsFrameStats && frameStats != nullptr) {
        frameStats[0] = BbheStats.dynamicRange;
        frameStats[1] = BbheStats.upperBound;
        frameStats[2] = BbheStats.lowerBound;
        frameStats[3] = BbheStats.frameMean;
        frameStats[4] = static_cast<int32_t>(byteSum / n);
    }
}

}  // namespace

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void BBHE_MixTiaoGuangDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                                TiaoGuangParam param, int32_t* frameStats) {
    BbheMix(src, dst, width, height, param, frameStats, AllSamples);
}

extern "C" IRPROC_API void BBHE_MixTiaoGuangDll5286(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                                    TiaoGuangParam param, int32_t* frameStats) {
    BbheMix(src, dst, width, height, param, frameStats, NonZero5286);
}
