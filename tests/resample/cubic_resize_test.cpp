// Bicubic zoom: the kernel table, the position tables and when they are
// rebuilt, the worked numbers of cubicResize, and the shown-part form
// against the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "irproc.h"
#include "resample/bilinear_resize.h"
#include "resample/zoom_support.h"
#include "resample/cubic_resize.h"

namespace {

using irproc::CubicColumnTable;
using irproc::CubicKernelTable;
using irproc::CubicPosition;
using irproc::CubicRowTable;
using irproc::CubicTableSizes;
using irproc::UpdateCubicTables;

using irproc_zoom_test::At;
using irproc_zoom_test::Bytes;
using irproc_zoom_test::RandomBytes;

TEST(CubicKernelTable, EntriesOfTheKernel) {
    irproc::BuildCubicKernelTable();
    // Pair i: K(i / 1024), K(1 + i / 1024).
    EXPECT_EQ(CubicKernelTable[0], 1.0f);     // K(0)
    EXPECT_EQ(CubicKernelTable[1], 0.0f);     // K(1)
    EXPECT_EQ(CubicKernelTable[2048], 0.0f);  // K(1)
    EXPECT_EQ(CubicKernelTable[2049], 0.0f);  // K(2)
    EXPECT_EQ(CubicKernelTable[1024], 0.59375f);   // K(0.5) = (0.625 - 2.25) x 0.25 + 1
    EXPECT_EQ(CubicKernelTable[1025], -0.09375f);  // K(1.5) = ((3.75 - 1.125) x 1.5 - 6) x 1.5 + 3
    // Entry 2 x 3 + 1: K(1 + 3/1024) in double, stored as float.
    const double t = 1.0 + static_cast<double>(3.0f * (1.0f / 1024.0f));
    EXPECT_EQ(CubicKernelTable[7], static_cast<float>(((3.75 - 0.75 * t) * t - 6.0) * t + 3.0));
    const double u = static_cast<double>(700.0f * (1.0f / 1024.0f));
    EXPECT_EQ(CubicKernelTable[1400], static_cast<float>((1.25 * u - 2.25) * (u * u) + 1.0));
}

TEST(CubicPosition, ClampRangeAndFractions) {
    // Factor 2 on 640 columns: ratio 0.5.
    const irproc::CubicTap first = CubicPosition(0, 0.5f, 640);
    EXPECT_EQ(first.index, 1);  // t = 0 clamped to 1
    EXPECT_EQ(first.fraction, 0);
    const irproc::CubicTap mid = CubicPosition(301, 0.5f, 640);
    EXPECT_EQ(mid.index, 150);
    EXPECT_EQ(mid.fraction, 512);
    const irproc::CubicTap last = CubicPosition(1279, 0.5f, 640);
    EXPECT_EQ(last.index, 637);  // t = 639 clamped to 640 - 3
    EXPECT_EQ(last.fraction, 512);
    // 14 columns to 46: s = 23 x (14 / 46) = 6.99999952 in single precision,
    // t = 6, and the fraction rounds up to 1024.
    const irproc::CubicTap full = CubicPosition(23, 14.0f / 46.0f, 14);
    EXPECT_EQ(full.index, 6);
    EXPECT_EQ(full.fraction, 1024);
}

TEST(CubicResize, FractionOf1024SelectsTheNextSample) {
    irproc::ResetCubicResizeState();
    const Bytes src = RandomBytes(14, 6, 3);
    ASSERT_TRUE(UpdateCubicTables(14, 6, 46, 12));
    ASSERT_EQ(CubicColumnTable[23].fraction, 1024);
    Bytes row0(46);
    irproc::CubicResizedPart(src.data(), 14, 0, 46, 0, 1, row0.data());
    // Resized row 0 is source row 1 (index clamped to 1, fraction 0); column
    // 23 is source column 7 with weight 1, K(2) = K(1) = 0.
    EXPECT_EQ(row0[23], At(src, 14, 7, 1));
}

TEST(CubicResize, FactorTwoOn640x480) {
    irproc::ResetCubicResizeState();
    const Bytes src = RandomBytes(640, 480, 4);
    ASSERT_TRUE(UpdateCubicTables(640, 480, 1280, 960));
    Bytes resized(1280 * 960);
    irproc::CubicResizedPart(src.data(), 640, 0, 1280, 0, 960, resized.data());
    // Resized column 0 reproduces source column 1 and row 0 source row 1:
    // fraction 0 on both, the kernel's weights 1 and 0.
    // Even resized indices have fraction 0 at every index, clamped to
    // [1, side - 3].
    for (int32_t y = 0; y < 960; y += 2)
        ASSERT_EQ(At(resized, 1280, 0, y), At(src, 640, 1, std::min(std::max(y / 2, 1), 477))) << y;
    for (int32_t x = 0; x < 1280; x += 2)
        ASSERT_EQ(At(resized, 1280, x, 0), At(src, 640, std::min(std::max(x / 2, 1), 637), 1)) << x;
    // The frame shows rows 240 .. 719 and columns 320 .. 959.
    Bytes f = src;
    cubicResize(f.data(), 640, 480, 2.0f, 2.0f);
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) ASSERT_EQ(At(f, 640, x, y), At(resized, 1280, x + 320, y + 240)) << x << "," << y;
}

TEST(CubicResize, UnitFactorsAndOutOfContractLeaveTheFrame) {
    irproc::ResetCubicResizeState();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t w, h;
        float sx, sy;
    };
    const Case cases[] = {{20, 20, 1.0f, 1.0f}, {3, 20, 2.0f, 2.0f},  {20, 3, 2.0f, 2.0f},  {20, 20, 0.0f, 2.0f},
                          {20, 20, nan, 2.0f},  {20, 20, -2.0f, 2.0f}, {20, 20, 2.0f, 0.04f},
                          {20, 20, std::numeric_limits<float>::infinity(), 1.0f}, {20, 20, 1e30f, 2.0f}};
    for (const Case& c : cases) {
        const Bytes src = RandomBytes(c.w, c.h, 5);
        Bytes f = src;
        cubicResize(f.data(), c.w, c.h, c.sx, c.sy);
        EXPECT_EQ(f, src) << c.w << "x" << c.h << " at " << c.sx << " x " << c.sy;
    }
    // None of them built or touched the tables.
    EXPECT_FALSE(CubicTableSizes.built);
    EXPECT_FALSE(irproc::CubicKernelBuilt);
    EXPECT_TRUE(CubicColumnTable.empty());
}

TEST(CubicResize, TablesRebuiltOnASizeChangeAndReusedOtherwise) {
    irproc::ResetCubicResizeState();
    const Bytes a = RandomBytes(40, 30, 6), b = RandomBytes(40, 30, 7);
    Bytes fa = a, fb = b;
    cubicResize(fa.data(), 40, 30, 2.0f, 1.5f);
    EXPECT_TRUE(CubicTableSizes.built);
    EXPECT_EQ(CubicTableSizes.newW, 80);
    EXPECT_EQ(CubicTableSizes.newH, 45);
    // The same sizes (also from other factors giving them) reuse the tables.
    EXPECT_FALSE(UpdateCubicTables(40, 30, 80, 45));
    const irproc::CubicTap* columns = CubicColumnTable.data();
    cubicResize(fb.data(), 40, 30, 2.0f, 1.5f);
    EXPECT_EQ(CubicColumnTable.data(), columns);
    // A second call gives what a first call would.
    irproc::ResetCubicResizeState();
    Bytes fresh = b;
    cubicResize(fresh.data(), 40, 30, 2.0f, 1.5f);
    EXPECT_EQ(fb, fresh);
    // Any one of the four sizes changing rebuilds them.
    EXPECT_TRUE(UpdateCubicTables(41, 30, 80, 45));
    EXPECT_TRUE(UpdateCubicTables(41, 31, 80, 45));
    EXPECT_TRUE(UpdateCubicTables(41, 31, 81, 45));
    EXPECT_TRUE(UpdateCubicTables(41, 31, 81, 46));
    EXPECT_FALSE(UpdateCubicTables(41, 31, 81, 46));
    EXPECT_EQ(CubicColumnTable.size(), 81u);
    EXPECT_EQ(CubicRowTable.size(), 46u);
    EXPECT_EQ(CubicRowTable[45].index, 31 - 3);
}

TEST(CubicResize, UniformFrameStaysUniformUnderEnlargement) {
    irproc::ResetCubicResizeState();
    const float factors[][2] = {{2.0f, 2.0f}, {1.37f, 3.1f}, {1.0f, 2.5f}, {4.0f, 1.0f}, {1.001f, 1.7f}};
    for (const auto& s : factors) {
        for (uint8_t level : {uint8_t{0}, uint8_t{1}, uint8_t{128}, uint8_t{255}}) {
            Bytes f(37 * 23, level);
            cubicResize(f.data(), 37, 23, s[0], s[1]);
            for (uint8_t v : f) ASSERT_EQ(v, level) << s[0] << " x " << s[1] << " level " << int(level);
        }
    }
}

TEST(CubicResize, ReductionCentresInBlackAndMixedRepeatsEdges) {
    irproc::ResetCubicResizeState();
    Bytes src(64 * 48);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(1 + i % 200);
    Bytes f = src;
    cubicResize(f.data(), 64, 48, 0.5f, 0.5f);
    ASSERT_TRUE(UpdateCubicTables(64, 48, 32, 24) == false);
    Bytes resized(32 * 24);
    irproc::CubicResizedPart(src.data(), 64, 0, 32, 0, 24, resized.data());
    for (int32_t y = 0; y < 48; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const bool inside = x >= 16 && x < 48 && y >= 12 && y < 36;
            ASSERT_EQ(At(f, 64, x, y), inside ? At(resized, 32, x - 16, y - 12) : 0) << x << "," << y;
        }
}

TEST(CubicResize, ShownPartEqualsTheReference) {
    irproc_zoom_test::ExpectShownEqualsReference(irproc::CubicResizeReference, irproc::CubicResizeShown, irproc::CubicMinSide, 9);
}

}  // namespace
