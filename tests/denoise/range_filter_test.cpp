#include "denoise/range_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "irproc.h"
#include "support/frames.h"

using namespace irproc;
using Frame = std::vector<uint16_t>;

namespace {

// Plain transcription: gather the window row by row (a row outside the frame
// replaced by the centre's row, a column outside by the centre's column),
// take the middle entry as the centre and weigh each entry by the Gaussian
// of its difference, capped at 299.
Frame Reference(const Frame& in, int32_t w, int32_t h, int32_t sigma, int32_t ww, int32_t wh) {
    std::vector<int32_t> table(300);
    for (int32_t d = 0; d < 300; ++d)
        table[d] = static_cast<int32_t>(4096.0 * std::exp(-static_cast<double>(d * d) / (2 * sigma * sigma)) + 0.5);
    Frame out(in.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            std::vector<int32_t> list;
            for (int32_t r = y - wh / 2; r <= y + wh / 2; ++r)
                for (int32_t c = x - ww / 2; c <= x + ww / 2; ++c) {
                    const int32_t rr = r < 0 || r >= h ? y : r, cc = c < 0 || c >= w ? x : c;
                    list.push_back(in[static_cast<size_t>(rr) * w + cc]);
                }
            const int32_t centre = list[list.size() / 2];
            int64_t s = 0, ws = 0;
            for (int32_t v : list) {
                const int32_t wt = table[std::min(std::abs(v - centre), 299)];
                s += v * wt;
                ws += wt;
            }
            out[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(s / ws);
        }
    return out;
}

}  // namespace

TEST(BilateralFilterDll, MatchesTranscriptionIncludingBorders) {
    std::mt19937 rng(3);
    struct Case {
        int32_t w, h, sigma, ww, wh;
    } cases[] = {{1, 1, 20, 5, 5},  {1, 9, 30, 3, 7}, {9, 1, 30, 7, 3},  {6, 5, 15, 5, 5},
                 {13, 8, 200, 3, 9}, {4, 4, 50, 11, 9}, {17, 12, 10, 7, 7}, {8, 3, 3, 1, 1}};
    for (const Case& c : cases) {
        const Frame in = irproc_test::RandomFrame(c.w, c.h, rng(), 1000, 1400);
        Frame f = in;
        BilateralFilterDll(f.data(), c.w, c.h, c.sigma, c.ww, c.wh);
        EXPECT_EQ(f, Reference(in, c.w, c.h, c.sigma, c.ww, c.wh)) << c.w << "x" << c.h << " sigma " << c.sigma;
    }
}

// Top-left corner, 5 x 5: the two rows above repeat the pixel's row and the
// two columns to its left repeat its column, so its row and column weigh in
// several times. In a 3 x 3 frame with a flat sigma-200 table the result is
// the plain mean of the gathered list.
TEST(BilateralFilterDll, CornerRepeatsOwnRowAndColumn) {
    Frame f = {1000, 1010, 1020, 1030, 1040, 1050, 1060, 1070, 1080};
    const Frame in = f;
    BilateralFilterDll(f.data(), 3, 3, 200, 5, 5);
    EXPECT_EQ(f, Reference(in, 3, 3, 200, 5, 5));
    // The corner's list: rows -2, -1, 0 are row 0 and columns -2, -1 column 0.
    // Row 0 gives 1000 x 3 + 1010 + 1020; row 1: 1030 x 3 + 1040 + 1050; row 2:
    // 1060 x 3 + 1070 + 1080; row 0 counts three times.
    std::vector<int32_t> list;
    for (int r : {0, 0, 0, 1, 2})
        for (int c : {0, 0, 0, 1, 2}) list.push_back(in[static_cast<size_t>(r) * 3 + c]);
    int64_t s = 0, ws = 0;
    for (int32_t v : list) {
        const int32_t d = std::abs(v - 1000);
        const int32_t wt = static_cast<int32_t>(4096.0 * std::exp(-static_cast<double>(d * d) / 80000.0) + 0.5);
        s += v * wt;
        ws += wt;
    }
    EXPECT_EQ(f[0], s / ws);
}

TEST(BilateralFilterDll, FlatFrameAndSharpStep) {
    Frame flat(20 * 10, 777);
    BilateralFilterDll(flat.data(), 20, 10, 20, 7, 7);
    EXPECT_EQ(flat, Frame(20 * 10, 777));

    // A step of 1000 with sigma 20: the far side falls on weight(299) = 0.
    Frame step(20 * 10);
    for (size_t i = 0; i < step.size(); ++i) step[i] = (i % 20) < 10 ? 2000 : 3000;
    const Frame in = step;
    BilateralFilterDll(step.data(), 20, 10, 20, 7, 7);
    EXPECT_EQ(step, in);
}

// Sigma 200: weight(299) = 1340, and every difference of 299 or more shares it.
TEST(BilateralFilterDll, DifferencesBeyond299ShareTheLastWeight) {
    ResetRangeFilterState();
    Frame f = {0, 5000};
    BilateralFilterDll(f.data(), 2, 1, 200, 3, 1);
    EXPECT_EQ(RangeFilterTable.weights[299], 1340);
    // Pixel 0: itself twice (the column outside repeats it) and 5000 at 1340.
    EXPECT_EQ(f[0], 5000 * 1340 / (2 * 4096 + 1340));
    EXPECT_EQ(f[1], 2 * 4096 * 5000 / (2 * 4096 + 1340));
    Frame g = {0, 300}, h = {0, 60000};
    BilateralFilterDll(g.data(), 2, 1, 200, 3, 1);
    BilateralFilterDll(h.data(), 2, 1, 200, 3, 1);
    EXPECT_EQ(g[0], 300 * 1340 / (2 * 4096 + 1340));
    EXPECT_EQ(h[0], 60000 * 1340 / (2 * 4096 + 1340));
}

// The table is rebuilt whenever sigma changes, and only then: sigma 10 and
// then 30 give what two fresh calls give.
TEST(BilateralFilterDll, TableRebuiltWhenSigmaChanges) {
    const Frame in = irproc_test::RandomFrame(16, 9, 4, 500, 700);
    ResetRangeFilterState();
    EXPECT_TRUE(UpdateRangeFilterTable(10));
    EXPECT_FALSE(UpdateRangeFilterTable(10));
    EXPECT_TRUE(UpdateRangeFilterTable(30));
    ResetRangeFilterState();
    Frame a = in, b = in;
    BilateralFilterDll(a.data(), 16, 9, 10, 5, 5);
    BilateralFilterDll(b.data(), 16, 9, 30, 5, 5);
    EXPECT_EQ(a, Reference(in, 16, 9, 10, 5, 5));
    EXPECT_EQ(b, Reference(in, 16, 9, 30, 5, 5));
    EXPECT_NE(a, b);
    EXPECT_EQ(RangeFilterTable.sigma, 30);
}

// Out of contract: sigma 0 acts as 1, a negative sigma as its magnitude, an
// even window as the next odd one.
TEST(BilateralFilterDll, OutOfContractParameters) {
    const Frame in = irproc_test::RandomFrame(11, 7, 8, 100, 110);
    Frame zero = in, neg = in, even = in;
    BilateralFilterDll(zero.data(), 11, 7, 0, 3, 3);
    BilateralFilterDll(neg.data(), 11, 7, -12, 3, 3);
    BilateralFilterDll(even.data(), 11, 7, 12, 4, 2);
    EXPECT_EQ(zero, Reference(in, 11, 7, 1, 3, 3));
    EXPECT_EQ(neg, Reference(in, 11, 7, 12, 3, 3));
    EXPECT_EQ(even, Reference(in, 11, 7, 12, 5, 3));
}
