#include "tonemap/agc_statistics.h"

#include <cstring>

#include "frame/conventions.h"
#include "frame/histogram_scan.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
AgcStatsRecord AgcStats = {};
// ---------------------------------------------------------------------------

void ResetAgcStatisticsState() {
    ZeroStore(AgcStats);
}

void AgcFrameStats(uint16_t* frame, int32_t width, int32_t height, const TiaoGuangParam& param) {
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

}  // namespace irproc
