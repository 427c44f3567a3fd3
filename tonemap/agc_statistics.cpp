#include "tonemap/agc_statistics.h"

#include <cstring>

#include "frame/conventions.h"
#include "frame/histogram_scan.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
AgcStatsRecord AgcStats = {};
// Working store of the fast path, rewritten on every call (no state): the
// frame is counted into AgcStats.histogram and these in turn, so that
// neighbouring samples of equal value do not wait on each other's count.
static uint32_t AgcExtraHistograms[3][AgcHistogramBins] = {};
// ---------------------------------------------------------------------------

void ResetAgcStatisticsState() {
    ZeroStore(AgcStats);
    ZeroStore(AgcExtraHistograms);
}

namespace {

// The steps after the histogram and the sum, shared by both paths: mean,
// discard counts, bounds and dynamic range.
void FinishFrameStats(int32_t n, int64_t sum, const TiaoGuangParam& param) {
    const uint32_t* const hist = AgcStats.histogram;
    AgcStats.frameMean = static_cast<int32_t>(sum / n);

    const float nf = static_cast<float>(n);
    const int32_t upperCount = TruncToInt32(nf * param.upperDiscard / 100.0f);
    const int32_t lowerCount = TruncToInt32(nf * param.lowerDiscard / 100.0f);
    const int32_t unit = param.dataMode == 0 ? 4 : 1;

    // A bound found in this call is in bin units; one kept from the previous
    // call (no bin qualifies) is already in sample units.
    const int32_t lower = FirstBinFromBelow(hist, AgcHistogramBins, lowerCount, -1);
    if (lower >= 0) AgcStats.lowerBound = lower * unit;
    const int32_t upper = FirstBinFromAbove(hist, AgcHistogramBins, upperCount, -1);
    if (upper >= 0) AgcStats.upperBound = upper * unit;
    // Bounds lie in 0..65532, so the difference cannot overflow.
    const int32_t range = AgcStats.upperBound - AgcStats.lowerBound + 1;
    AgcStats.dynamicRange = range > 0 ? range : 0;
}

// The bin of a sample: the sample itself in 14-bit mode (one above 16383,
// out of contract, is counted in the last bin), sample >> 2 otherwise.
inline uint32_t BinOf(uint16_t s, bool fourteenBit) {
    if (!fourteenBit) return s >> 2;
    return s < AgcHistogramBins ? s : AgcHistogramBins - 1;
}

// Clears AgcStats.histogram, counts the frame into it and returns the sum of
// the samples: four samples at a time into four histograms, added up at the end.
int64_t CountFrame(const uint16_t* frame, size_t n, bool fourteenBit) {
    uint32_t* const h0 = AgcStats.histogram;
    uint32_t* const h1 = AgcExtraHistograms[0];
    uint32_t* const h2 = AgcExtraHistograms[1];
    uint32_t* const h3 = AgcExtraHistograms[2];
    std::memset(h0, 0, sizeof(AgcStats.histogram));
    std::memset(AgcExtraHistograms, 0, sizeof(AgcExtraHistograms));
    // Each of the four partial sums takes at most 2^29 samples below 2^16.
    uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const uint16_t a = frame[i], b = frame[i + 1], c = frame[i + 2], d = frame[i + 3];
        ++h0[BinOf(a, fourteenBit)];
        ++h1[BinOf(b, fourteenBit)];
        ++h2[BinOf(c, fourteenBit)];
        ++h3[BinOf(d, fourteenBit)];
        s0 += a;
        s1 += b;
        s2 += c;
        s3 += d;
    }
    for (; i < n; ++i) {
        ++h0[BinOf(frame[i], fourteenBit)];
        s0 += frame[i];
    }
    // No bin exceeds the pixel count, which fits int32.
    for (int32_t bin = 0; bin < AgcHistogramBins; ++bin) h0[bin] += h1[bin] + h2[bin] + h3[bin];
    return static_cast<int64_t>(s0 + s1 + s2 + s3);
}

}  // namespace

void AgcFrameStatsReference(uint16_t* frame, int32_t width, int32_t height, const TiaoGuangParam& param) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    uint32_t* const hist = AgcStats.histogram;
    std::memset(hist, 0, sizeof(AgcStats.histogram));

    int64_t sum = 0;
    if (param.dataMode == 1) {
        // The double-precision sum of at most 2^31 samples below 2^16 is
        // exact, so the integer sum gives the same mean.
        int64_t raw = 0;
        for (int32_t i = 0; i < n; ++i) raw += frame[i];
        const double mean = static_cast<double>(raw) / n;
        if (mean > static_cast<double>(AgcRecentreOffset)) {
            for (int32_t i = 0; i < n; ++i)
                frame[i] = static_cast<uint16_t>(Clamp<int32_t>(frame[i] - AgcRecentreOffset, 0, 16383));
        }
        for (int32_t i = 0; i < n; ++i) {
            const uint16_t s = frame[i];
            // A sample above 16383 (out of contract) is counted in the last bin.
            ++hist[s < AgcHistogramBins ? s : AgcHistogramBins - 1];
            sum += s;
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const uint16_t s = frame[i];
            ++hist[s >> 2];
            sum += s;
        }
    }
    FinishFrameStats(n, sum, param);
}

void AgcFrameStats(uint16_t* frame, int32_t width, int32_t height, const TiaoGuangParam& param) {
    if (!FastPathsEnabled) {
        AgcFrameStatsReference(frame, width, height, param);
        return;
    }
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    // One pass counts the frame and sums it. In 14-bit mode that sum is the
    // one the re-centring test needs; a frame found to lie high (rare) is
    // re-centred and counted again, so every result is the reference's.
    const size_t count = static_cast<size_t>(n);
    const bool fourteenBit = param.dataMode == 1;
    int64_t sum = CountFrame(frame, count, fourteenBit);
    if (fourteenBit && static_cast<double>(sum) / n > static_cast<double>(AgcRecentreOffset)) {
        for (size_t i = 0; i < count; ++i)
            frame[i] = static_cast<uint16_t>(Clamp<int32_t>(frame[i] - AgcRecentreOffset, 0, 16383));
        sum = CountFrame(frame, count, fourteenBit);
    }
    FinishFrameStats(n, sum, param);
}

}  // namespace irproc
