// The defect mask shared by BadPixelDeTect (entry y * width + x) and
// BtmRemoveBadPixel (entry y * PW + x in padded coordinates): a mark made by
// one routine is replaced by the other at the position its own layout gives.
#include <gtest/gtest.h>

#include <vector>

#include "defect/defect_mask.h"
#include "defect/temporal_bad_pixels.h"
#include "irproc.h"

namespace {

using irproc::DefectMask;

class SharedDefectMask : public ::testing::Test {
protected:
    void SetUp() override {
        DefectMask = {};
        irproc::TemporalDetector = {};
    }
};

// Spatial mark at (25, 10) of a 40-wide frame: entry 425, which the temporal
// routine (3 x 3 window, PW 42) reads as padded (5, 10), frame pixel (4, 9).
TEST_F(SharedDefectMask, SpatialMarkIsReplacedByTheTemporalRoutine) {
    const int32_t w = 40, h = 32;
    std::vector<uint16_t> f(w * h, 1000);
    f[10 * w + 25] = 1100;
    int32_t found = 0;
    BadPixelDeTect(f.data(), nullptr, w, h, nullptr, 50, &found);
    ASSERT_EQ(found, 1);
    ASSERT_NE(DefectMask.entry[425], 0u);

    int32_t total = 0;
    for (int call = 0; call < 2; ++call) {
        std::vector<uint16_t> g(w * h, 1000);
        g[9 * w + 4] = 4000;
        g[10 * w + 25] = 1100;
        BtmRemoveBadPixel(g.data(), w, h, 3, 42, &total);
        EXPECT_EQ(g[9 * w + 4], call == 0 ? 4000 : 1000);
        EXPECT_EQ(g[10 * w + 25], 1100);
    }
}

// Spatial mark at (20, 10): entry 420, padded (0, 10), a border position.
// The border copy is replaced; the frame pixel it mirrors is not.
TEST_F(SharedDefectMask, SpatialMarkCanFallOnThePaddedBorder) {
    const int32_t w = 40, h = 32, pw = w + 2;
    DefectMask.entry[10 * w + 20] = 1;
    std::vector<uint16_t> f(w * h, 1000);
    f[9 * w + 1] = 4000;  // mirrored into padded column 0 of padded row 10
    std::vector<uint16_t> p(pw * (h + 2));
    irproc::BuildPaddedFrame(f.data(), w, h, 1, p.data());
    ASSERT_EQ(p[10 * pw + 0], 4000);
    irproc::ReplacePaddedDefects(p.data(), pw, h + 2);
    EXPECT_EQ(p[10 * pw + 0], 1000);
    EXPECT_EQ(p[10 * pw + 2], 4000);
}

// Temporal mark of frame pixel (40, 30) of a 96 x 80 stream with a 3 x 3
// window: entry 31 * 98 + 41 = 3079, which the spatial routine reads as
// pixel (7, 32) of the 96-wide frame.
TEST_F(SharedDefectMask, TemporalMarkIsReplacedByTheSpatialRoutine) {
    const int32_t w = 96, h = 80;
    int32_t total = 0;
    for (int k = 0; k <= 9; ++k) {
        std::vector<uint16_t> f(w * h, static_cast<uint16_t>(1000 + 100 * (k % 2)));
        f[30 * w + 40] = static_cast<uint16_t>(f[0] + 50);
        BtmRemoveBadPixel(f.data(), w, h, 3, 42, &total);
    }
    ASSERT_EQ(total, 1);
    ASSERT_NE(DefectMask.entry[3079], 0u);

    std::vector<uint16_t> g(w * h, 1000);
    g[32 * w + 7] = 1234;
    g[30 * w + 40] = 1234;
    int32_t found = -1;
    BadPixelDeTect(g.data(), nullptr, w, h, nullptr, 1 << 30, &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(g[32 * w + 7], 1000);
    EXPECT_EQ(g[30 * w + 40], 1234);
}

}  // namespace
