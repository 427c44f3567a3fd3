#include "tonemap/agc_statistics.h"

#include <algorithm>
#include <cstring>

#include "frame/conventions.h"
#include "frame/histogram_scan.h"
#include "tonemap/agc_statistics_simd.h"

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

// Clears AgcStats.histogram and counts the frame into it, four samples at a
// time into four histograms, added up at the end; bin(s) gives a sample's
// bin, and only the bins from..to (which hold every sample) of the three
// extra histograms are used.
template <class Bin>
void CountFrame(const uint16_t* frame, size_t n, int32_t from, int32_t to, Bin bin) {
    uint32_t* const h0 = AgcStats.histogram;
    uint32_t* const h1 = AgcExtraHistograms[0];
    uint32_t* const h2 = AgcExtraHistograms[1];
    uint32_t* const h3 = AgcExtraHistograms[2];
    std::memset(h0, 0, sizeof(AgcStats.histogram));
    const size_t used = static_cast<size_t>(to - from + 1) * sizeof(uint32_t);
    for (uint32_t* h : {h1, h2, h3}) std::memset(h + from, 0, used);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++h0[bin(frame[i])];
        ++h1[bin(frame[i + 1])];
        ++h2[bin(frame[i + 2])];
        ++h3[bin(frame[i + 3])];
    }
    for (; i < n; ++i) ++h0[bin(frame[i])];
    // No bin exceeds the pixel count, which fits int32.
    for (int32_t k = from; k <= to; ++k) h0[k] += h1[k] + h2[k] + h3[k];
}

// Counts the frame whose smallest and largest samples are low and high into
// AgcStats.histogram: bin = sample in 14-bit mode (one above 16383, out of
// contract, in the last bin), sample >> 2 otherwise.
void CountFrame(const uint16_t* frame, size_t n, bool fourteenBit, uint16_t low, uint16_t high) {
    if (!fourteenBit) {
        CountFrame(frame, n, low >> 2, high >> 2, [](uint16_t s) { return s >> 2; });
    } else if (high < AgcHistogramBins) {
        CountFrame(frame, n, low, high, [](uint16_t s) { return s; });
    } else {
        constexpr int32_t last = AgcHistogramBins - 1;
        CountFrame(frame, n, std::min<int32_t>(low, last), last,
                   [](uint16_t s) { return s < last ? s : last; });
    }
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
    // A vector pass sums the frame and finds its smallest and largest
    // samples; the counting pass then needs no clamp of in-range samples, and
    // the extra histograms are used only over the bins the frame occupies.
    // A 14-bit frame found to lie high (rare) is re-centred and summed again.
    const size_t count = static_cast<size_t>(n);
    const bool fourteenBit = param.dataMode == 1;
    AgcSampleSummary summary = AgcSummarizeSamplesSimd(frame, count);
    if (fourteenBit && static_cast<double>(summary.sum) / n > static_cast<double>(AgcRecentreOffset)) {
        for (size_t i = 0; i < count; ++i)
            frame[i] = static_cast<uint16_t>(Clamp<int32_t>(frame[i] - AgcRecentreOffset, 0, 16383));
        summary = AgcSummarizeSamplesSimd(frame, count);
    }
    CountFrame(frame, count, fourteenBit, summary.low, summary.high);
    const int64_t sum = static_cast<int64_t>(summary.sum);
    FinishFrameStats(n, sum, param);
}

}  // namespace irproc
