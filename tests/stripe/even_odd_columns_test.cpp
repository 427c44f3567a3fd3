#include "stripe/even_odd_columns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "irproc.h"

using namespace irproc;
using Frame = std::vector<uint16_t>;

namespace {

// Rows repeated `height` times.
Frame Rows(const std::vector<int>& row, int32_t height) {
    Frame f;
    for (int32_t y = 0; y < height; ++y)
        for (int v : row) f.push_back(static_cast<uint16_t>(v));
    return f;
}

}  // namespace

TEST(VexaDeStripe, UniformFrameIsUnchangedAndRunningValueBecomesZero) {
    EvenColumnPrevMeanOffset = 9;
    Frame f(12 * 5, 4321);
    VexaDeStripe(f.data(), 12, 5, 1, 10);
    EXPECT_EQ(f, Frame(12 * 5, 4321));
    EXPECT_EQ(EvenColumnPrevMeanOffset, 0);
}

TEST(VexaDeStripe, EvenColumnsAboveOddOnesAndTheFallback) {
    // Odd columns 1000, even columns 1000 + k, ten columns by six rows.
    const struct {
        int k, flatThreshold, maxOffset, running;
        int applied, runningAfter;
    } cases[] = {
        {3, 1, 5, 0, 3, 3},     // every column counts
        {5, 1, 5, 9, 5, 5},     // a step equal to maxOffset still counts
        {-4, 1, 5, 0, -4, -4},  // even columns below the odd ones are raised
        {7, 1, 5, 2, 2, 2},     // step too large: fallback = running value...
        {7, 1, 5, 9, 5, 9},     // ...capped at maxOffset
        {7, 1, 5, -6, -6, -6},  // ...with no lower bound
        {3, 0, 5, 4, 4, 4},     // flatThreshold 0 lets no row count
    };
    for (const auto& c : cases) {
        EvenColumnPrevMeanOffset = c.running;
        std::vector<int> row;
        for (int x = 0; x < 10; ++x) row.push_back(x % 2 ? 1000 : 1000 + c.k);
        Frame f = Rows(row, 6);
        VexaDeStripe(f.data(), 10, 6, c.flatThreshold, c.maxOffset);
        for (int x = 0; x < 10; ++x) row[x] = x % 2 ? 1000 : 1000 + c.k - c.applied;
        EXPECT_EQ(f, Rows(row, 6)) << "k " << c.k << " running " << c.running;
        EXPECT_EQ(EvenColumnPrevMeanOffset, c.runningAfter) << "k " << c.k << " running " << c.running;
    }
}

TEST(VexaDeStripe, ColumnZeroBorrowsColumnTwoAndCountsAsAColumnOfItsOwn) {
    // Column 2 lies 6 above its neighbours, columns 4 and 6 lie level.
    // Column 0 takes column 2's offset; the running value is
    // (6 + 6 + 0 + 0) / 4 = 3, where the three columns alone would give 2.
    EvenColumnPrevMeanOffset = 0;
    Frame f = Rows({2050, 2000, 2006, 2000, 2000, 2000, 2000, 2000}, 4);
    VexaDeStripe(f.data(), 8, 4, 1, 10);
    EXPECT_EQ(f, Rows({2044, 2000, 2000, 2000, 2000, 2000, 2000, 2000}, 4));
    EXPECT_EQ(EvenColumnPrevMeanOffset, 3);
}

TEST(VexaDeStripe, ColumnsWithoutRightNeighbourTakeTheFallback) {
    // Odd width: the last even column gathers nothing and gets
    // min(running value, maxOffset) = 1, the others their own offset 3.
    EvenColumnPrevMeanOffset = 1;
    Frame f = Rows({503, 500, 503, 500, 503, 500, 503}, 3);
    VexaDeStripe(f.data(), 7, 3, 1, 10);
    EXPECT_EQ(f, Rows({500, 500, 500, 500, 500, 500, 502}, 3));
    EXPECT_EQ(EvenColumnPrevMeanOffset, 3);

    // Widths 1 to 3 have no column that can gather: all take the fallback
    // and the running value stays.
    for (int32_t w = 1; w <= 3; ++w) {
        EvenColumnPrevMeanOffset = 4;
        Frame g(static_cast<size_t>(w) * 2, 100);
        VexaDeStripe(g.data(), w, 2, 1000, 10);
        for (int32_t i = 0; i < w * 2; ++i) EXPECT_EQ(g[i], i % w % 2 ? 100 : 96) << w;
        EXPECT_EQ(EvenColumnPrevMeanOffset, 4);
    }
}

TEST(VexaDeStripe, CorrectionClampsToTheSampleRange) {
    // No row counts (flatThreshold 0), so the fallback is the running value.
    EvenColumnPrevMeanOffset = 50;
    Frame f = Rows({10, 10, 60, 10}, 2);
    VexaDeStripe(f.data(), 4, 2, 0, 100);
    EXPECT_EQ(f, Rows({0, 10, 10, 10}, 2));

    EvenColumnPrevMeanOffset = -10;
    f = Rows({65530, 9, 65520, 9}, 2);
    VexaDeStripe(f.data(), 4, 2, 0, 100);
    EXPECT_EQ(f, Rows({65535, 9, 65530, 9}, 2));
}

TEST(VexaDeStripe, RemovesEvenOddPatternFromASmoothNoisyScene) {
    // A vertical gradient with a warm blob and detector noise; every even
    // column carries 12 extra levels.
    const int32_t w = 96, h = 64;
    std::mt19937 rng(21);
    std::normal_distribution<double> noise(0.0, 3.0);
    Frame scene(static_cast<size_t>(w * h)), f(scene.size());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const double r2 = ((x - 40.0) * (x - 40.0) + (y - 30.0) * (y - 30.0)) / 200.0;
            const double v = 6000.0 + 20.0 * y + 2500.0 * std::exp(-r2) + noise(rng);
            scene[y * w + x] = static_cast<uint16_t>(std::lround(v));
            f[y * w + x] = static_cast<uint16_t>(scene[y * w + x] + (x % 2 ? 0 : 12));
        }
    }
    EvenColumnPrevMeanOffset = 0;
    VexaDeStripe(f.data(), w, h, 20, 30);
    int64_t residual = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (x % 2) {
                ASSERT_EQ(f[y * w + x], scene[y * w + x]);
            } else {
                residual += f[y * w + x] - scene[y * w + x];
            }
        }
    }
    // The pattern of 12 is gone up to the noise of the estimate.
    EXPECT_LE(std::abs(residual) / (w / 2 * h), 1);
    EXPECT_NEAR(EvenColumnPrevMeanOffset, 12, 1);
}

TEST(VexaDeStripe, OutOfContractInputIsSafe) {
    EvenColumnPrevMeanOffset = 5;
    Frame f = Rows({100, 200, 300, 400}, 3);
    const Frame original = f;
    VexaDeStripe(f.data(), 4, 0, 1, 10);
    VexaDeStripe(f.data(), -4, 3, 1, 10);
    VexaDeStripe(f.data(), 65536, 65536, 1, 10);
    EXPECT_EQ(f, original);
    EXPECT_EQ(EvenColumnPrevMeanOffset, 5);

    // The most negative maxOffset lets no row count and becomes the fallback:
    // the even columns saturate, without overflow.
    VexaDeStripe(f.data(), 4, 3, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(f, Rows({65535, 200, 65535, 400}, 3));
    EXPECT_EQ(EvenColumnPrevMeanOffset, 5);
}
