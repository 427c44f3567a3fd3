/*
 * Checks the statistics that BbheFrameStats, BbheNonZeroStats and EdgeSpreadMeasure leave in the
 * shared record BbheStats. Bounds, means and bin counts are worked out by hand for simple frames,
 * while the gradient image and its spread are compared with a second implementation written here
 * in plain loops. The record outlives a call and some results depend on what was in it before, so
 * the fixture resets it ahead of each test. Within a test the order of calls matters too, because
 * the expectations read the record as the latest call left it.
 */
#include "tonemap/bbhe_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "support/frames.h"

namespace {

using irproc::BbheStats;
using irproc::EdgeSpreadWindow;
using irproc_test::DefaultParam;

class BbheStatistics : public ::testing::Test {
protected:
    void SetUp() override { irproc::ResetBbheStatisticsState(); }
};

// Both discards are per mille of the counted samples: 600 on a frame of 100 asks for 60 samples at
// that end.
TiaoGuangParam Discards(float lower, float upper) {
    TiaoGuangParam p = DefaultParam();
    p.lowerDiscard = lower;
    p.upperDiscard = upper;
    return p;
}

TEST_F(BbheStatistics, ConstantFrameMeanIsSlightlyLow) {
    struct Case {
        int w, h, mean;
    };
    // 500 n / (n + 1): 499 from n = 499 on, lower for small frames (n >= 100
    // here, so that 10 per mille is at least one pixel).
    for (const Case c : {Case{10, 10, 495}, Case{1, 498, 498}, Case{1, 499, 499}, Case{40, 30, 499}, Case{1000, 7, 499}}) {
        std::vector<uint16_t> f(static_cast<size_t>(c.w) * c.h, 500);
        irproc::BbheFrameStats(f.data(), c.w, c.h, Discards(10, 10));
        EXPECT_EQ(BbheStats.lowerBound, 500);
        EXPECT_EQ(BbheStats.upperBound, 500);
        EXPECT_EQ(BbheStats.dynamicRange, 1);
        EXPECT_EQ(BbheStats.frameMean, c.mean) << c.w << "x" << c.h;
        EXPECT_EQ(BbheStats.histogram[500], static_cast<uint32_t>(c.w * c.h));
    }
}

// Values 0..99 once each; discards of 600 per mille cross the bounds.
TEST_F(BbheStatistics, CrossedBoundsAreExchangedOnlyForAllSamples) {
    std::vector<uint16_t> f(100);
    for (int i = 0; i < 100; ++i) f[i] = static_cast<uint16_t>(i);
    // Counting up, 60 samples are reached at value 59; counting down, at value 40. The lower bound
    // lands above the upper one, and the exchange turns the pair into 40..59.
    irproc::BbheFrameStats(f.data(), 10, 10, Discards(600, 600));
    EXPECT_EQ(BbheStats.lowerBound, 40);
    EXPECT_EQ(BbheStats.upperBound, 59);
    EXPECT_EQ(BbheStats.dynamicRange, 20);
    EXPECT_EQ(BbheStats.frameMean, (40 + 59) * 10 / 21);  // 990 over 20 in-range samples + 1

    // Non-zero variant: 1..100 (the 0 is not counted) keep 60 and 41.
    f[0] = 100;
    irproc::BbheNonZeroStats(f.data(), 10, 10, Discards(600, 600));
    EXPECT_EQ(BbheStats.lowerBound, 60);
    EXPECT_EQ(BbheStats.upperBound, 41);
    // 41 - 60 + 1 would be -18; bounds left crossed are reported as a range of 0 instead.
    EXPECT_EQ(BbheStats.dynamicRange, 0);
}

TEST_F(BbheStatistics, DiscardsBeyondTheCountKeepThePreviousBounds) {
    std::vector<uint16_t> f = irproc_test::RandomFrame(9, 9, 3, 100, 900);
    BbheStats.lowerBound = 7;
    BbheStats.upperBound = 3;  // as left by another family's call
    // 1013 per mille of 81 pixels is about 82 and 2000 per mille is 162, more than the frame
    // holds, so neither running count reaches its target and the bounds set above survive.
    irproc::BbheFrameStats(f.data(), 9, 9, Discards(1013, 2000));
    EXPECT_EQ(BbheStats.lowerBound, 3);  // kept, then exchanged
    EXPECT_EQ(BbheStats.upperBound, 7);
    EXPECT_EQ(BbheStats.dynamicRange, 5);
    EXPECT_EQ(BbheStats.frameMean, 0);  // no sample lies in 3..7
    // A discard of 0 qualifies at the first bin examined.
    irproc::BbheFrameStats(f.data(), 9, 9, Discards(0, 0));
    EXPECT_EQ(BbheStats.lowerBound, 0);
    EXPECT_EQ(BbheStats.upperBound, 16383);
}

TEST_F(BbheStatistics, NonZeroSamplesOnly) {
    std::vector<uint16_t> f(60, 0);
    for (size_t i = 0; i < f.size(); i += 3) f[i] = 1000;
    irproc::BbheNonZeroStats(f.data(), 12, 5, Discards(50, 50));  // one of the 20 counted samples
    // 20 x 1000 / 20: this mean divides by the plain count. The extra 1 in the divisor of
    // BbheFrameStats would give 20000 / 21 = 952.
    EXPECT_EQ(BbheStats.frameMean, 1000);
    EXPECT_EQ(BbheStats.lowerBound, 1000);
    EXPECT_EQ(BbheStats.upperBound, 1000);
    EXPECT_EQ(BbheStats.dynamicRange, 1);
    EXPECT_EQ(BbheStats.histogram[0], 0u);
    EXPECT_EQ(BbheStats.histogram[1000], 20u);

    // No non-zero sample: empty histogram, mean 0, counts of 0.
    std::vector<uint16_t> zeros(60, 0);
    irproc::BbheNonZeroStats(zeros.data(), 12, 5, Discards(10, 10));
    EXPECT_EQ(BbheStats.frameMean, 0);
    // With nothing counted both targets are 0, which the first bin examined from either end
    // already meets.
    EXPECT_EQ(BbheStats.lowerBound, 0);
    EXPECT_EQ(BbheStats.upperBound, 16383);
    // Bin 1000 held 20 after the previous call, so a 0 here shows that the histogram is not
    // accumulated across calls.
    EXPECT_EQ(BbheStats.histogram[1000], 0u);
}

TEST_F(BbheStatistics, SamplesBeyondTheBinsCountInTheLastWithTheirFullValue) {
    std::vector<uint16_t> f = {20000, 40000, 100, 300};
    irproc::BbheNonZeroStats(f.data(), 2, 2, Discards(0, 0));
    EXPECT_EQ(BbheStats.histogram[16383], 2u);
    // 60400 / 4 = 15100: the sum takes the samples themselves, not the number of the bin they were
    // counted in.
    EXPECT_EQ(BbheStats.frameMean, (20000 + 40000 + 100 + 300) / 4);
    irproc::BbheFrameStats(f.data(), 2, 2, Discards(0, 0));
    EXPECT_EQ(BbheStats.histogram[16383], 2u);
    EXPECT_EQ(BbheStats.frameMean, 400 / 3);  // 20000 and 40000 lie above the upper bound 16383
}

TEST_F(BbheStatistics, RefusedSizesChangeNothing) {
    std::vector<uint16_t> f(16, 1234), g(16, 0);
    // Non-zero marks, since a refused call that cleared the record would go unnoticed on the
    // freshly reset state.
    BbheStats.lowerBound = 11;
    BbheStats.frameMean = 12;
    BbheStats.edgeSpread = 13;
    BbheStats.histogram[5] = 14;
    std::unique_ptr<irproc::BbheStatsRecord> before(new irproc::BbheStatsRecord(BbheStats));
    // The product matters as well as the sides: 65536 x 65536 is 2^32, which wraps to 0 in 32
    // bits, and INT32_MAX x 2 does not fit an int either.
    const int sizes[][2] = {{0, 4}, {4, 0}, {-1, -1}, {65536, 65536}, {INT32_MAX, 2}};
    for (const auto& s : sizes) {
        irproc::BbheFrameStats(f.data(), s[0], s[1], DefaultParam());
        irproc::BbheNonZeroStats(f.data(), s[0], s[1], DefaultParam());
        irproc::EdgeSpreadMeasure(f.data(), g.data(), s[0], s[1], EdgeSpreadWindow::WholeFrame);
        irproc::EdgeSpreadMeasure(f.data(), g.data(), s[0], s[1], EdgeSpreadWindow::Fixed);
    }
    EXPECT_EQ(std::memcmp(before.get(), &BbheStats, sizeof BbheStats), 0);
    EXPECT_EQ(g, std::vector<uint16_t>(16, 0));
}

// The measure transcribed: Sobel with clamped neighbours, the percentiles of
// the window's histogram, the deviation over the whole frame.
int ReferenceEdgeSpread(const std::vector<uint16_t>& f, int w, int h, bool fixed, std::vector<uint16_t>& g) {
    // Repeating the border pixel keeps the index inside f and gives a frame one pixel wide a
    // horizontal gradient of 0.
    auto p = [&](int x, int y) -> int { return f[std::clamp(y, 0, h - 1) * w + std::clamp(x, 0, w - 1)]; };
    g.assign(f.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int gy = (p(x - 1, y - 1) + 2 * p(x, y - 1) + p(x + 1, y - 1)) -
                           (p(x - 1, y + 1) + 2 * p(x, y + 1) + p(x + 1, y + 1));
            const int gx = (p(x - 1, y - 1) + 2 * p(x - 1, y) + p(x - 1, y + 1)) -
                           (p(x + 1, y - 1) + 2 * p(x + 1, y) + p(x + 1, y + 1));
            g[y * w + x] = static_cast<uint16_t>(std::min((std::abs(gx) + std::abs(gy)) / 4, 4095));
        }
    std::vector<long long> hist(4096, 0);
    long long t1, t01;
    // The window is indexed unchecked, so this branch needs a frame of at least 895 x 845.
    if (fixed) {
        for (int y = 160; y <= 844; ++y)
            for (int x = 330; x <= 894; ++x) ++hist[g[y * w + x]];
        // The window has 685 rows of 565 pixels, 387025 in all; these are 1 % and 0.1 % of that,
        // truncated.
        t1 = 3870;
        t01 = 387;
    } else {
        for (uint16_t v : g) ++hist[v];
        t1 = static_cast<long long>(w * h * 0.01);
        t01 = static_cast<long long>(w * h * 0.001);
    }
    // Highest bin at which the count from the top reaches t. A t of 0, as 1 % of 40 pixels
    // truncates to, is met at once at 4095.
    auto fromTop = [&](long long t) {
        long long run = 0;
        for (int b = 4095; b >= 0; --b)
            if ((run += hist[b]) >= t) return b;
        return 0;
    };
    const int g99 = fromTop(t1), g999 = fromTop(t01);
    long long k = 0, s = 0, q = 0;
    for (uint16_t v : g)
        if (v > g99 && v < g999) {
            ++k;
            s += v;
            q += static_cast<long long>(v) * v;
        }
    if (k == 0) return 1;
    // The truncated mean is part of the result: for gradients 10 and 11 it is 10, and sqrt(110.5 -
    // 100) gives 3, not the 0 of an exact mean.
    const long long m = s / k;
    return static_cast<int>(std::sqrt(static_cast<double>(q) / k - static_cast<double>(m * m)));
}

TEST_F(BbheStatistics, EdgeSpreadOfFlatAndSteppedFrames) {
    std::vector<uint16_t> flat(30 * 20, 777), g(flat.size(), 9);
    irproc::EdgeSpreadMeasure(flat.data(), g.data(), 30, 20, EdgeSpreadWindow::WholeFrame);
    // 1 % of 600 pixels is 6, reached in bin 0; 0.1 % truncates to 0 and gives 4095. No gradient
    // lies strictly between, hence the fallback of 1.
    EXPECT_EQ(BbheStats.edgeSpread, 1);
    EXPECT_EQ(g, std::vector<uint16_t>(g.size(), 0));

    std::vector<uint16_t> step(30 * 20, 0);
    for (int y = 0; y < 20; ++y)
        for (int x = 15; x < 30; ++x) step[y * 30 + x] = 16383;
    irproc::EdgeSpreadMeasure(step.data(), g.data(), 30, 20, EdgeSpreadWindow::WholeFrame);
    for (int y = 0; y < 20; ++y) {
        // Columns 14 and 15 each see 0 on one side and 16383 on the other: 4 x 16383 / 4 is capped
        // at 4095. Column 13 has 0 on both sides.
        EXPECT_EQ(g[y * 30 + 14], 4095);
        EXPECT_EQ(g[y * 30 + 15], 4095);
        EXPECT_EQ(g[y * 30 + 13], 0);
    }
}

TEST_F(BbheStatistics, EdgeSpreadMatchesThePlainMeasure) {
    struct Case {
        int w, h;
        bool fixed;
        int lo, hi;
    };
    // The last case, 895 x 845, is the smallest frame that still contains the whole fixed window,
    // whose last column is 894 and last row 844.
    const Case cases[] = {{1, 1, false, 0, 16383},   {1, 40, false, 0, 16383}, {57, 1, false, 0, 65535},
                          {64, 48, false, 0, 300},   {33, 17, false, 0, 65535}, {200, 150, false, 5000, 5400},
                          {900, 850, true, 0, 2000}, {895, 845, true, 0, 65535}};
    uint32_t seed = 11;
    for (const Case& c : cases) {
        // Seeds run up from 11, so the cases alternate between random noise (odd) and a thermal
        // scene (even).
        const std::vector<uint16_t> f = seed % 2 ? irproc_test::RandomFrame(c.w, c.h, seed, c.lo, c.hi)
                                                 : irproc_test::ThermalScene(c.w, c.h, seed);
        ++seed;
        std::vector<uint16_t> expected, g(f.size());
        const int spread = ReferenceEdgeSpread(f, c.w, c.h, c.fixed, expected);
        irproc::EdgeSpreadMeasure(f.data(), g.data(), c.w, c.h,
                                  c.fixed ? EdgeSpreadWindow::Fixed : EdgeSpreadWindow::WholeFrame);
        EXPECT_EQ(BbheStats.edgeSpread, spread) << c.w << "x" << c.h;
        EXPECT_EQ(g, expected) << c.w << "x" << c.h;
    }
}

// A frame that cuts the fixed window measures what lies inside it, with the
// full window's counts: too few pixels leave both percentiles at 0.
TEST_F(BbheStatistics, FixedWindowIsCutToSmallFrames) {
    const std::vector<uint16_t> f = irproc_test::RandomFrame(40, 30, 5, 0, 16383);
    std::vector<uint16_t> g(f.size());
    // The window starts at column 330 and row 160, so a 40 x 30 frame has no pixel in it.
    irproc::EdgeSpreadMeasure(f.data(), g.data(), 40, 30, EdgeSpreadWindow::Fixed);
    EXPECT_EQ(BbheStats.edgeSpread, 1);
    std::vector<uint16_t> expected;
    // Asks for the whole-frame variant because the fixed one would read past this small frame; the
    // gradient image is the same for both.
    ReferenceEdgeSpread(f, 40, 30, false, expected);
    EXPECT_EQ(g, expected);
}

}  // namespace
