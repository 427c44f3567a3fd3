// Bilinear zoom: the sampler's four formulas, the fitting cases, the worked
// numbers of bilinearResizeY8 and bilinearResizeY16, and the shown-part form
// against the reference.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "irproc.h"
#include "resample/bilinear_resize.h"
#include "resample/zoom_support.h"

namespace {

using irproc::BilinearSample16;
using irproc::BilinearSample8;
using irproc::FitResizedToFrame;
using irproc::ResizeSourceCoordinate;
using irproc::ZoomSizes;

using irproc_zoom_test::At;
using irproc_zoom_test::Bytes;
using irproc_zoom_test::RandomBytes;

// A resized image whose pixels tell their position apart (modulo 251).
Bytes Numbered(int32_t w, int32_t h) {
    Bytes f(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 7 + y * 13) % 251 + 1);
    return f;
}

// ------------------------------------------------------------------ sampler

TEST(BilinearSample, FourFormulasOnTheirOwnArithmetic) {
    // 3 x 2 source. Row 1 is the last row (y past it beyond 1024), column 2
    // the last column (x past it beyond 2048).
    const Bytes src = {20, 11, 200,  //
                       90, 40, 7};
    struct Case {
        int32_t x, y;
        int expected;
        const char* what;
    };
    const Case cases[] = {
        // Neither past: (20 x 512 x 512 + 11 x 512 x 512 + 90 x 512 x 512 + 40 x 512 x 512) / 2^20 = 40.25.
        {512, 512, 40, "four-sample mix, truncated"},
        {256, 768, (20 * 768 * 256 + 11 * 256 * 256 + 90 * 768 * 768 + 40 * 256 * 768) / (1024 * 1024), "uneven weights"},
        {1024, 0, 11, "on a sample"},
        // y past the last row: 90 + ((40 - 90) x 300) / 1024 = 90 - 14 (truncated toward zero, not -15).
        {300, 1500, 90 + ((40 - 90) * 300) / 1024, "only y past: signed quotient truncated toward zero"},
        {0, 1500, 90, "only y past, fraction 0"},
        // x past the last column: 200 + ((7 - 200) x 100) / 1024 = 200 - 18.
        {2100, 100, 200 + ((7 - 200) * 100) / 1024, "only x past"},
        {2100, 1300, 7, "both past: the nearest sample"},
        {2048, 1024, 7, "exactly on the last column and row: no neighbour read"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BilinearSample8(src.data(), 3, 2, c.x, c.y), c.expected) << c.what;
    }
    // The one-direction formula really differs from the mix with g = 0 here.
    EXPECT_EQ(90 + ((40 - 90) * 300) / 1024, 76);
    EXPECT_EQ((90 * (1024 - 300) + 40 * 300) / 1024, 75);
}

TEST(BilinearSample, SixteenBitSamplesMixInSixtyFourBits) {
    const std::vector<uint16_t> src = {65535, 0, 0, 65535};
    // 65535 x (1023 x 1023 + 1 x 1) / 2^20, far beyond 32 bits before the division.
    const int64_t expected = (65535LL * 1023 * 1023 + 65535LL * 1 * 1) / (1024 * 1024);
    EXPECT_EQ(BilinearSample16(src.data(), 2, 2, 1, 1), expected);
    EXPECT_EQ(BilinearSample16(src.data(), 2, 2, 1023, 1023), expected);
    // One row: every y > 0 is past the last row.
    const std::vector<uint16_t> row = {60000, 100};
    EXPECT_EQ(BilinearSample16(row.data(), 2, 1, 512, 7), 60000 + ((100 - 60000) * 512) / 1024);
}

TEST(BilinearSample, SourcePositionQuotientIsSinglePrecision) {
    // 11264 / 1.1f is 10239.9998 in double precision but rounds to 10240 in
    // single precision.
    EXPECT_EQ(ResizeSourceCoordinate(1024, 11, 1.1f), 10240);
    EXPECT_EQ(ResizeSourceCoordinate(1024, 7, 2.0f), 3584);
    EXPECT_EQ(ResizeSourceCoordinate(2048, 3, 3.0f), 2048);
    // A frame of 100 columns at 1.1: resized column 11 (frame column 11 - 5)
    // samples source column 10 exactly, without any of column 9.
    Bytes f(100, 0);
    f[10] = 200;
    bilinearResizeY8(f.data(), 100, 1, 1.1f, 1.0f);
    EXPECT_EQ(f[6], 200);
}

// ------------------------------------------------------------------ fitting

struct FitCase {
    int32_t width, height, newW, newH;
    float scaleX, scaleY;
};

// Frame pixel (x, y) as the fitting table gives it, from first principles.
int FitExpected(const Bytes& resized, const FitCase& c, int32_t x, int32_t y) {
    const int32_t dx = (c.newW - c.width) / 2, dy = (c.newH - c.height) / 2;
    int32_t X = x + dx, Y = y + dy;
    const bool inside = X >= 0 && X < c.newW && Y >= 0 && Y < c.newH;
    if (c.scaleX < 1 && c.scaleY < 1) return inside ? At(resized, c.newW, X, Y) : 0;
    X = std::min(std::max(X, 0), c.newW - 1);
    Y = std::min(std::max(Y, 0), c.newH - 1);
    return At(resized, c.newW, X, Y);
}

TEST(FitResizedToFrame, CropCentreEdgesAndBlack) {
    const FitCase cases[] = {
        {640, 480, 1280, 960, 2.0f, 2.0f},  {640, 480, 320, 240, 0.5f, 0.5f}, {640, 480, 1280, 240, 2.0f, 0.5f},
        {640, 480, 320, 960, 0.5f, 2.0f},   {5, 4, 2, 1, 0.5f, 0.3f},          {5, 4, 2, 9, 0.5f, 2.3f},
        {7, 3, 10, 3, 1.5f, 1.0f},          {1, 1, 3, 3, 3.0f, 3.0f},          {6, 6, 6, 5, 1.0f, 0.9f},
    };
    for (const FitCase& c : cases) {
        const Bytes resized = Numbered(c.newW, c.newH);
        Bytes frame(static_cast<size_t>(c.width) * c.height, 0xEE);
        FitResizedToFrame(frame.data(), resized.data(), c.width, c.height, c.newW, c.newH, c.scaleX, c.scaleY);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(At(frame, c.width, x, y), FitExpected(resized, c, x, y))
                    << c.width << "x" << c.height << " from " << c.newW << "x" << c.newH << " at " << x << "," << y;
    }
}

TEST(FitResizedToFrame, WorkedNumbersOf640x480) {
    // Factor 2: rows 240 .. 719 and columns 320 .. 959 of the 1280 x 960 image.
    {
        const Bytes resized = Numbered(1280, 960);
        Bytes frame(640 * 480);
        FitResizedToFrame(frame.data(), resized.data(), 640, 480, 1280, 960, 2.0f, 2.0f);
        EXPECT_EQ(At(frame, 640, 0, 0), At(resized, 1280, 320, 240));
        EXPECT_EQ(At(frame, 640, 639, 479), At(resized, 1280, 959, 719));
    }
    // Factor 0.5: the 320 x 240 image at columns 160 .. 479, rows 120 .. 359.
    {
        const Bytes resized = Numbered(320, 240);
        Bytes frame(640 * 480, 0xEE);
        FitResizedToFrame(frame.data(), resized.data(), 640, 480, 320, 240, 0.5f, 0.5f);
        size_t nonzero = 0;
        for (uint8_t v : frame) nonzero += v != 0;
        EXPECT_EQ(nonzero, 320u * 240u);  // Numbered has no 0
        EXPECT_EQ(At(frame, 640, 160, 120), At(resized, 320, 0, 0));
        EXPECT_EQ(At(frame, 640, 479, 359), At(resized, 320, 319, 239));
        EXPECT_EQ(At(frame, 640, 159, 120), 0);
        EXPECT_EQ(At(frame, 640, 480, 359), 0);
    }
    // scaleX 2, scaleY 0.5: the 120 rows above repeat the first row, the 120
    // below the last.
    {
        const Bytes resized = Numbered(1280, 240);
        Bytes frame(640 * 480);
        FitResizedToFrame(frame.data(), resized.data(), 640, 480, 1280, 240, 2.0f, 0.5f);
        for (int32_t x = 0; x < 640; ++x) {
            EXPECT_EQ(At(frame, 640, x, 0), At(resized, 1280, x + 320, 0));
            EXPECT_EQ(At(frame, 640, x, 119), At(resized, 1280, x + 320, 0));
            EXPECT_EQ(At(frame, 640, x, 120), At(resized, 1280, x + 320, 0));
            EXPECT_EQ(At(frame, 640, x, 121), At(resized, 1280, x + 320, 1));
            EXPECT_EQ(At(frame, 640, x, 359), At(resized, 1280, x + 320, 239));
            EXPECT_EQ(At(frame, 640, x, 479), At(resized, 1280, x + 320, 239));
        }
    }
}

// ------------------------------------------------------------ Y8 zoom

TEST(BilinearResizeY8, UnitFactorsLeaveTheFrame) {
    Bytes f = RandomBytes(31, 17, 1);
    const Bytes before = f;
    bilinearResizeY8(f.data(), 31, 17, 1.0f, 1.0f);
    EXPECT_EQ(f, before);
}

TEST(BilinearResizeY8, FactorTwoCropsTheCentre) {
    const Bytes src = RandomBytes(640, 480, 2);
    Bytes f = src;
    bilinearResizeY8(f.data(), 640, 480, 2.0f, 2.0f);
    for (int32_t y = 0; y < 480; y += 7)
        for (int32_t x = 0; x < 640; x += 5)
            ASSERT_EQ(At(f, 640, x, y),
                      BilinearSample8(src.data(), 640, 480, (x + 320) * 512, (y + 240) * 512)) << x << "," << y;
}

TEST(BilinearResizeY8, FactorHalfCentresInBlack) {
    Bytes src(640 * 480, 0);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(1 + i % 250);
    Bytes f = src;
    bilinearResizeY8(f.data(), 640, 480, 0.5f, 0.5f);
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            const bool inside = x >= 160 && x < 480 && y >= 120 && y < 360;
            // Coordinates 2048 (x - 160): whole samples, every second one.
            const int expected = inside ? At(src, 640, 2 * (x - 160), 2 * (y - 120)) : 0;
            ASSERT_EQ(At(f, 640, x, y), expected) << x << "," << y;
        }
}

TEST(BilinearResizeY8, MixedFactorsCropOneWayAndRepeatEdgeRowsTheOther) {
    const Bytes src = RandomBytes(640, 480, 3);
    Bytes f = src;
    bilinearResizeY8(f.data(), 640, 480, 2.0f, 0.5f);
    for (int32_t x = 0; x < 640; ++x) {
        const uint8_t top = BilinearSample8(src.data(), 640, 480, (x + 320) * 512, 0);
        const uint8_t bottom = BilinearSample8(src.data(), 640, 480, (x + 320) * 512, 239 * 2048);
        for (int32_t y = 0; y <= 120; ++y) ASSERT_EQ(At(f, 640, x, y), top) << x << "," << y;
        for (int32_t y = 359; y < 480; ++y) ASSERT_EQ(At(f, 640, x, y), bottom) << x << "," << y;
    }
}

TEST(BilinearResizeY8, LastColumnsAndRowsOfAnEnlargedImage) {
    // 4 x 3 at factor 2: resized column 7 lies past the last source column
    // (3584 > 3072) and interpolates vertically only; resized row 5 lies past
    // the last row, and its last column takes the nearest sample. The source
    // buffer is exactly 12 bytes, so a read beyond it would be caught by the
    // sanitizer build.
    const Bytes src = {10, 20, 30, 40,  //
                       50, 60, 70, 95,  //
                       90, 80, 70, 5};
    const ZoomSizes z{8, 6};
    Bytes resized(48);
    irproc::BilinearResizedImage(src.data(), 4, 3, 2.0f, 2.0f, z, resized.data());
    EXPECT_EQ(At(resized, 8, 6, 0), 40);                            // on column 3
    EXPECT_EQ(At(resized, 8, 7, 0), 40);                            // past: y fraction 0
    EXPECT_EQ(At(resized, 8, 7, 1), 40 + ((95 - 40) * 512) / 1024);  // past: between rows 0 and 1
    EXPECT_EQ(At(resized, 8, 7, 3), 95 + ((5 - 95) * 512) / 1024);   // truncated toward zero: 95 - 45
    EXPECT_EQ(At(resized, 8, 7, 5), 5);                             // both past
    EXPECT_EQ(At(resized, 8, 1, 5), 90 + ((80 - 90) * 512) / 1024);  // row past: horizontal only
}

TEST(BilinearResizeY8, UniformFrameStaysUniform) {
    const float factors[][2] = {{2.0f, 2.0f}, {1.37f, 3.1f}, {1.0f, 2.5f}, {3.0f, 1.0f},
                                {2.0f, 0.5f}, {0.6f, 1.7f},  {1.0f, 0.8f}, {0.99f, 1.0f}};
    for (const auto& s : factors) {
        for (uint8_t level : {uint8_t{0}, uint8_t{77}, uint8_t{255}}) {
            Bytes f(53 * 29, level);
            bilinearResizeY8(f.data(), 53, 29, s[0], s[1]);
            for (uint8_t v : f) ASSERT_EQ(v, level) << s[0] << " x " << s[1];
        }
    }
}

TEST(BilinearResizeY8, ShownPartEqualsTheReference) {
    irproc_zoom_test::ExpectShownEqualsReference(irproc::BilinearResizeY8Reference, irproc::BilinearResizeY8Shown, 1, 7);
}

TEST(BilinearResizeY8, OutOfContractLeavesTheFrame) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float refused[][2] = {{0.0f, 2.0f},  {2.0f, -0.0f}, {-1.0f, -1.0f}, {nan, 2.0f}, {2.0f, nan},
                                {inf, 2.0f},   {2.0f, -inf},  {0.01f, 2.0f},  {2.0f, 0.03f},
                                {1e-30f, 1.0f}, {1e30f, 1.0f}, {2.0f, 1e9f}};
    const Bytes src = RandomBytes(20, 30, 5);
    for (const auto& s : refused) {
        Bytes a = src, b = src;
        bilinearResizeY8(a.data(), 20, 30, s[0], s[1]);
        irproc::BilinearResizeY8Reference(b.data(), 20, 30, s[0], s[1]);
        EXPECT_EQ(a, src) << s[0] << " x " << s[1];
        EXPECT_EQ(b, src) << s[0] << " x " << s[1];
    }
    // Empty sizes touch nothing.
    Bytes canary(16, 0x5A);
    for (auto wh : {std::pair<int32_t, int32_t>{0, 5}, {5, 0}, {-3, 4}, {65536, 65536}}) {
        bilinearResizeY8(canary.data(), wh.first, wh.second, 2.0f, 2.0f);
        cubicResize(canary.data(), wh.first, wh.second, 2.0f, 2.0f);
    }
    EXPECT_EQ(canary, Bytes(16, 0x5A));
    // A resized side of 2 million still zooms (the frame shows 40 of its
    // columns); one beyond 2^21, whose coordinates would not fit 32 bits,
    // does not.
    {
        const Bytes row = RandomBytes(40, 3, 8);
        Bytes a = row, b = row;
        bilinearResizeY8(a.data(), 40, 3, 50000.0f, 1.0f);
        irproc::BilinearResizeY8Reference(b.data(), 40, 3, 50000.0f, 1.0f);
        EXPECT_NE(a, row);
        EXPECT_EQ(a, b);
        a = row;
        bilinearResizeY8(a.data(), 40, 3, 52429.0f, 1.0f);
        EXPECT_EQ(a, row);
    }
    // A side beyond 2^21, whose coordinates would not fit 32 bits.
    Bytes wide(irproc::ZoomMaxSide + 1, 9);
    wide[0] = 1;
    const Bytes before = wide;
    bilinearResizeY8(wide.data(), irproc::ZoomMaxSide + 1, 1, 2.0f, 1.0f);
    EXPECT_EQ(wide, before);
}

// ------------------------------------------------------------ Y16 canvas

std::vector<uint16_t> RandomCanvas(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint16_t> f(4 * static_cast<size_t>(w) * static_cast<size_t>(h));
    for (auto& v : f) v = static_cast<uint16_t>(rng());
    return f;
}

// The canvas resampling from first principles: output (x, y) samples the
// canvas at trunc((2048 x) / scale) in single precision.
std::vector<uint16_t> ExpectedCanvas(const std::vector<uint16_t>& canvas, int32_t w, int32_t h, float sx, float sy) {
    std::vector<uint16_t> out(canvas.size());
    for (int32_t y = 0; y < 2 * h; ++y)
        for (int32_t x = 0; x < 2 * w; ++x)
            out[static_cast<size_t>(y) * 2 * w + x] = BilinearSample16(
                canvas.data(), 2 * w, 2 * h, static_cast<int32_t>(static_cast<float>(2048 * x) / sx),
                static_cast<int32_t>(static_cast<float>(2048 * y) / sy));
    return out;
}

TEST(BilinearResizeY16, UnitAndOpposedFactorsReturnAtOnce) {
    const std::vector<uint16_t> src = RandomCanvas(9, 7, 1);
    const float cases[][2] = {{1.0f, 1.0f}, {0.5f, 2.0f}, {3.0f, 0.9f}, {0.0f, 2.0f},
                              {std::numeric_limits<float>::quiet_NaN(), 2.0f}, {2.0f, std::numeric_limits<float>::infinity()}};
    for (const auto& s : cases) {
        std::vector<uint16_t> f = src;
        bilinearResizeY16(f.data(), 9, 7, s[0], s[1]);
        EXPECT_EQ(f, src) << s[0] << " x " << s[1];
    }
}

TEST(BilinearResizeY16, EnlargesTheCanvasAboutItsTopLeftCorner) {
    const std::vector<uint16_t> src = RandomCanvas(13, 6, 2);
    std::vector<uint16_t> f = src;
    bilinearResizeY16(f.data(), 13, 6, 2.0f, 2.0f);
    EXPECT_EQ(f, src) << "factor 2 reproduces the canvas";
    for (const auto& s : {std::pair<float, float>{4.0f, 4.0f}, {2.0f, 3.3f}, {5.5f, 2.0f}}) {
        f = src;
        bilinearResizeY16(f.data(), 13, 6, s.first, s.second);
        EXPECT_EQ(f, ExpectedCanvas(src, 13, 6, s.first, s.second)) << s.first << " x " << s.second;
    }
    f = src;
    bilinearResizeY16(f.data(), 13, 6, 4.0f, 4.0f);
    // Output (2x, 2y) is canvas (x, y); (1, 0) lies halfway between (0, 0) and (1, 0).
    EXPECT_EQ(f[0], src[0]);
    EXPECT_EQ(f[2 * 26 + 2], src[26 + 1]);
    EXPECT_EQ(f[1], (int64_t{src[0]} * 512 * 1024 + int64_t{src[1]} * 512 * 1024) / (1024 * 1024));
}

TEST(BilinearResizeY16, FactorsBelowTwoClampAtTheCanvasEdge) {
    // Below 2 the coordinates run past the canvas; indices are clamped as
    // they are read. Below 1 only the first width x height samples are
    // copied; the rest of the canvas is 0.
    const std::vector<uint16_t> src = RandomCanvas(8, 5, 3);
    for (const auto& s : {std::pair<float, float>{1.5f, 1.25f}, {1.0f, 1.9f}, {0.5f, 0.5f}, {0.8f, 1.0f}, {1e-3f, 0.3f}}) {
        std::vector<uint16_t> canvas(src.size(), 0);
        const bool enlarging = s.first >= 1.0f && s.second >= 1.0f;
        std::copy(src.begin(), src.begin() + static_cast<long>(enlarging ? src.size() : src.size() / 4), canvas.begin());
        std::vector<uint16_t> f = src;
        bilinearResizeY16(f.data(), 8, 5, s.first, s.second);
        std::vector<uint16_t> expected(src.size());
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 16; ++x)
                expected[static_cast<size_t>(y) * 16 + x] =
                    BilinearSample16(canvas.data(), 16, 10, ResizeSourceCoordinate(2048, x, s.first),
                                     ResizeSourceCoordinate(2048, y, s.second));
        EXPECT_EQ(f, expected) << s.first << " x " << s.second;
    }
    // Factor 1.5 reaches past the last column: the far right repeats it.
    std::vector<uint16_t> f = src;
    bilinearResizeY16(f.data(), 8, 5, 1.5f, 2.0f);
    EXPECT_EQ(f[15], src[15]);
}

TEST(BilinearResizeY16, DefaultBuildWritesNoDump) {
    // The default setting is empty: no file anywhere, in particular none in
    // the working directory.
    ASSERT_STREQ(irproc::ResizeDumpPath, "");
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("irproc-nodump-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::vector<uint16_t> f = RandomCanvas(6, 4, 4);
    bilinearResizeY16(f.data(), 6, 4, 3.0f, 3.0f);
    const bool empty = std::filesystem::is_empty(dir);
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(empty);
}

}  // namespace
