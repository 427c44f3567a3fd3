#include "tonemap/bbhe_statistics.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "frame/conventions.h"
#include "frame/histogram_scan.h"
#include "frame/neighbourhood3x3.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
BbheStatsRecord BbheStats = {};
// ---------------------------------------------------------------------------

void ResetBbheStatisticsState() { ZeroStore(BbheStats); }

namespace {

inline int32_t BinOf(uint16_t s) { return s < BbheHistogramBins ? s : BbheHistogramBins - 1; }

// The bounds where the running counts from each end reach the discards, in
// per mille of counted; a bound that no bin reaches stays as it is.
void FindBounds(int32_t counted, const TiaoGuangParam& param) {
    const float cf = static_cast<float>(counted);
    const int32_t upperCount = TruncToInt32(cf * param.upperDiscard / 1000.0f);
    const int32_t lowerCount = TruncToInt32(cf * param.lowerDiscard / 1000.0f);
    BbheStats.lowerBound = FirstBinFromBelow(BbheStats.histogram, BbheHistogramBins, lowerCount, BbheStats.lowerBound);
    BbheStats.upperBound = FirstBinFromAbove(BbheStats.histogram, BbheHistogramBins, upperCount, BbheStats.upperBound);
}

// upperBound - lowerBound + 1, no lower than floor. Bounds kept from another
// family's call may be anything, so the difference is formed in 64 bits.
int32_t RangeOfBounds(int32_t floor) {
    const int64_t range = static_cast<int64_t>(BbheStats.upperBound) - BbheStats.lowerBound + 1;
    return SaturateToInt32(range > floor ? range : floor);
}

}  // namespace

void BbheFrameStats(const uint16_t* frame, int32_t width, int32_t height, const TiaoGuangParam& param) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    uint32_t* const hist = BbheStats.histogram;
    std::memset(hist, 0, sizeof(BbheStats.histogram));
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        ++hist[BinOf(frame[i])];
        sum += frame[i];
    }
    BbheStats.frameMean = static_cast<int32_t>(sum / n);  // provisional: replaced by the in-range mean

    FindBounds(n, param);
    if (BbheStats.upperBound < BbheStats.lowerBound) {
        const int32_t t = BbheStats.upperBound;
        BbheStats.upperBound = BbheStats.lowerBound;
        BbheStats.lowerBound = t;
    }
    BbheStats.dynamicRange = RangeOfBounds(1);

    // The in-range mean is a pass over the frame: the full sample value is
    // compared with the bounds.
    const int32_t lo = BbheStats.lowerBound, hi = BbheStats.upperBound;
    int64_t inSum = 0, inCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t s = frame[i];
        if (s >= lo && s <= hi) {
            inSum += s;
            ++inCount;
        }
    }
    BbheStats.frameMean = static_cast<int32_t>(inSum / (inCount + 1));
}

void BbheNonZeroStats(const uint16_t* frame, int32_t width, int32_t height, const TiaoGuangParam& param) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    uint32_t* const hist = BbheStats.histogram;
    std::memset(hist, 0, sizeof(BbheStats.histogram));
    int64_t sum = 0;
    int32_t counted = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t s = frame[i];
        if (s == 0) continue;
        ++hist[BinOf(s)];
        sum += s;
        ++counted;
    }
    // Without a non-zero sample there is no mean; 0 stands for it.
    BbheStats.frameMean = counted == 0 ? 0 : static_cast<int32_t>(sum / counted);
    FindBounds(counted, param);
    BbheStats.dynamicRange = RangeOfBounds(0);
}

void EdgeSpreadMeasure(const uint16_t* frame, uint16_t* gradient, int32_t width, int32_t height,
                       EdgeSpreadWindow window) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    ForEach3x3(frame, width, height, [&](size_t i, int32_t x, const Neighbourhood3x3& nb) {
        const int32_t g = SobelAbsSum(nb, x) / 4;
        gradient[i] = static_cast<uint16_t>(g < EdgeGradientBins ? g : EdgeGradientBins - 1);
    });

    std::vector<uint32_t> hist(EdgeGradientBins, 0);
    int64_t t1, t01;
    if (window == EdgeSpreadWindow::WholeFrame) {
        for (int32_t i = 0; i < n; ++i) ++hist[gradient[i]];
        t1 = TruncToInt32(static_cast<double>(n) * 0.01);
        t01 = TruncToInt32(static_cast<double>(n) * 0.001);
    } else {
        // The window is cut to the frame; the counts stay those of the full
        // window, so on a frame that cuts it the percentiles sit lower (or
        // are not reached at all, giving 0).
        const int32_t bottom = height - 1 < EdgeWindowBottom ? height - 1 : EdgeWindowBottom;
        const int32_t right = width - 1 < EdgeWindowRight ? width - 1 : EdgeWindowRight;
        for (int32_t y = EdgeWindowTop; y <= bottom; ++y) {
            const uint16_t* row = gradient + static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int32_t x = EdgeWindowLeft; x <= right; ++x) ++hist[row[x]];
        }
        t1 = EdgeWindowCount1;
        t01 = EdgeWindowCount01;
    }
    const int32_t g99 = FirstBinFromAbove(hist.data(), EdgeGradientBins, t1, 0);
    const int32_t g999 = FirstBinFromAbove(hist.data(), EdgeGradientBins, t01, 0);

    int64_t k = 0, s = 0, q = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t g = gradient[i];
        if (g > g99 && g < g999) {
            ++k;
            s += g;
            q += g * g;
        }
    }
    if (k == 0) {
        BbheStats.edgeSpread = 1;
        return;
    }
    const int64_t m = s / k;
    // Q / k >= m x m (m is the truncated mean and m x m is exact in double);
    // only rounding of a Q beyond 2^53 could make the difference negative,
    // and the NaN root then gives 0.
    BbheStats.edgeSpread =
        TruncToInt32(std::sqrt(static_cast<double>(q) / static_cast<double>(k) - static_cast<double>(m * m)));
}

}  // namespace irproc
