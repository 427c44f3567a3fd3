#include "tonemap/bbhe_sampled_stats.h"

#include <cstring>

#include "frame/conventions.h"
#include "tonemap/bbhe_statistics.h"

namespace irproc {

bool BbheSampledStatsValid(int32_t width, int32_t height, int32_t sampleStep) {
    const int32_t n = FramePixels(width, height);
    return n > 0 && sampleStep >= 1 && static_cast<int64_t>(sampleStep) * sampleStep <= n;
}

void BbheSampledStats(const uint16_t* frame, int32_t width, int32_t height, int32_t sampleStep,
                      int32_t lowerPerMille, int32_t upperPerMille) {
    if (!BbheSampledStatsValid(width, height, sampleStep)) return;
    const int32_t n = width * height;
    const int64_t k = sampleStep;
    const int64_t cell = k * k;  // at most n

    uint32_t* const hist = BbheStats.histogram;
    std::memset(hist, 0, sizeof(BbheStats.histogram));
    int64_t sum = 0;
    for (int64_t y = 0; y < height; y += k) {
        const uint16_t* row = frame + y * width;
        for (int64_t x = 0; x < width; x += k) {
            const uint16_t s = row[x];
            ++hist[s < BbheHistogramBins ? s : BbheHistogramBins - 1];
            sum += s;
        }
    }
    // The grid holds ceil(w / k) x ceil(h / k) samples, which may be several
    // times n / k^2 on a thin frame: the quotient saturates instead of
    // wrapping.
    const int32_t divisor = n / static_cast<int32_t>(cell);
    BbheStats.frameMean = SaturateToInt32(sum / divisor);

    // n x perMille leaves 32 bits only for per mille values far beyond 1000:
    // formed in 64 bits and saturated, it is the 32-bit value wherever that
    // exists.
    const int32_t lowerT = SaturateToInt32(static_cast<int64_t>(n) * lowerPerMille / 1000);
    const int32_t upperT = SaturateToInt32(static_cast<int64_t>(n) * upperPerMille / 1000);
    int64_t running = 0;
    for (int32_t bin = 0; bin < BbheHistogramBins; ++bin) {
        running += hist[bin];
        if (running * cell >= lowerT) {
            BbheStats.lowerBound = bin;
            break;
        }
    }
    running = 0;
    for (int32_t bin = BbheHistogramBins - 1; bin >= 0; --bin) {
        running += hist[bin];
        if (running * cell >= upperT) {
            BbheStats.upperBound = bin;
            break;
        }
    }
    const int64_t range = static_cast<int64_t>(BbheStats.upperBound) - BbheStats.lowerBound + 1;
    BbheStats.dynamicRange = SaturateToInt32(range > 0 ? range : 0);
}

}  // namespace irproc
