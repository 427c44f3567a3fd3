// INTERIM: see bbhe_frame_stats_interim.h. Replaced by the BBHE mix family's
// BbheFrameStats when that lands.
#include "tonemap/bbhe_frame_stats_interim.h"

#include <cstring>

#include "frame/conventions.h"
#include "tonemap/bbhe_statistics.h"

namespace irproc {

// Counts the frame into the shared BbheStats record, walks the histogram from both ends for the
// discard bounds, then reads the samples again to average those between them. The bounds must be
// final before that second pass.
void BbheFrameStats(const uint16_t* frame, int32_t width, int32_t height, const TiaoGuangParam& param) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    uint32_t* const hist = BbheStats.histogram;
    std::memset(hist, 0, sizeof(BbheStats.histogram));
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t s = frame[i];
        ++hist[s < BbheHistogramBins ? s : BbheHistogramBins - 1];
        sum += s;
    }
    BbheStats.frameMean = static_cast<int32_t>(sum / n);

    const float nf = static_cast<float>(n);
    // Per mille of the pixels: 307200 pixels with a discard of 5 give a count of 1536.
    const int32_t upperCount = TruncToInt32(nf * param.upperDiscard / 1000.0f);
    const int32_t lowerCount = TruncToInt32(nf * param.lowerDiscard / 1000.0f);
    int64_t running = 0;
    for (int32_t bin = 0; bin < BbheHistogramBins; ++bin) {
        running += hist[bin];
        // A count of 0 is met at bin 0 even if that bin is empty.
        if (running >= lowerCount) {
            BbheStats.lowerBound = bin;
            break;
        }
    }
    running = 0;
    for (int32_t bin = BbheHistogramBins - 1; bin >= 0; --bin) {
        running += hist[bin];
        if (running >= upperCount) {
            BbheStats.upperBound = bin;
            break;
        }
    }
    // Ten samples in bins 0 to 9 with both discards at 600 give lower 5 and upper 4, exchanged to
    // 4..5.
    if (BbheStats.upperBound < BbheStats.lowerBound) {
        const int32_t t = BbheStats.upperBound;
        BbheStats.upperBound = BbheStats.lowerBound;
        BbheStats.lowerBound = t;
    }
    // The bounds are bins 0..16383 (or zero at load), so nothing overflows.
    BbheStats.dynamicRange = BbheStats.upperBound - BbheStats.lowerBound + 1;

    const int32_t lo = BbheStats.lowerBound, hi = BbheStats.upperBound;
    int64_t inRangeSum = 0, inRangeCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t s = frame[i];
        if (s >= lo && s <= hi) {
            inRangeSum += s;
            ++inRangeCount;
        }
    }
    // The added 1 avoids dividing by zero when no sample is in range; three samples of 100 yield
    // 75.
    BbheStats.frameMean = static_cast<int32_t>(inRangeSum / (inRangeCount + 1));
}

}  // namespace irproc
