#include "tonemap/log_enhance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "irproc.h"
#include "support/frames.h"

namespace {

using irproc::LogEnhanceState;
using Frame = std::vector<uint16_t>;

class LogEnhance : public ::testing::Test {
protected:
    void SetUp() override { irproc::ResetLogEnhanceState(); }
};

std::vector<uint8_t> Enhance(Frame& f, int w, int h) {
    std::vector<uint8_t> dst(f.size(), 0xAA);
    LogEnhanceLinear(f.data(), dst.data(), w, h);
    return dst;
}

// What the export must give for compacted values v (already lifted): the
// table looked up with trunc(v) and the truncated 3 x 3 box mean, both
// clamped to 0..255.
std::vector<uint8_t> Looked(const std::vector<float>& v, int w, int h) {
    const std::vector<float> m = irproc::BoxMean(v.data(), w, h, 3);
    std::vector<uint8_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        const int r = std::clamp(static_cast<int>(v[i]), 0, 255);
        const int c = std::clamp(static_cast<int>(m[i]), 0, 255);
        out[i] = LogEnhanceState.lut[r * 256 + c];
    }
    return out;
}

TEST(LogLut, WorkedEntriesAndTheDiagonal) {
    std::vector<uint8_t> lut(65536);
    irproc::BuildLogLut(0.8f, 5.0f, lut.data());
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[128 * 256 + 128], 111);
    EXPECT_EQ(lut[255 * 256 + 255], 213);
    // A pixel brighter than its neighbourhood maps higher, a darker one lower;
    // every entry is within 0..255 by construction, and the largest
    // contrast saturates.
    EXPECT_GT(lut[200 * 256 + 100], lut[100 * 256 + 100]);
    EXPECT_LT(lut[50 * 256 + 100], lut[100 * 256 + 100]);
    EXPECT_EQ(lut[255 * 256 + 0], 255);
}

TEST(LogLut, BuiltOnFirstCallOnly) {
    irproc::ResetLogEnhanceState();
    Frame f(16, 24576);
    std::vector<uint8_t> dst(16);
    LogEnhanceLinear(f.data(), dst.data(), 4, 4);
    EXPECT_EQ(LogEnhanceState.callCount, 1u);
    EXPECT_EQ(LogEnhanceState.lut[128 * 256 + 128], 111);
    // A spoiled entry stays spoiled: the table is not rebuilt.
    LogEnhanceState.lut[0] = 77;
    LogEnhanceLinear(f.data(), dst.data(), 4, 4);
    EXPECT_EQ(LogEnhanceState.callCount, 2u);
    EXPECT_EQ(LogEnhanceState.lut[0], 77);
}

TEST(LogBoxMean, TruncatesEachValueThenTheQuotientTowardZero) {
    // One row: the pad repeats the edge pixels, so pixel 0 sees
    // 3 x (-10.7, -10.7, 0.9) -> 3 x (-10, -10, 0) = -60, / 9 = -6 (not -7).
    const std::vector<float> row = {-10.7f, 0.9f, 3.5f};
    const std::vector<float> m = irproc::BoxMean(row.data(), 3, 1, 3);
    EXPECT_EQ(m[0], -6.0f);
    EXPECT_EQ(m[1], static_cast<float>((-10 + 0 + 3) * 3 / 9));  // -21 / 9 = -2
    EXPECT_EQ(m[2], static_cast<float>((0 + 3 + 3) * 3 / 9));    // 18 / 9 = 2
    // A single -5 among zeros: -5 / 9 is 0, and -0.9 truncates to 0.
    std::vector<float> plane(9, -0.9f);
    plane[4] = -5.0f;
    EXPECT_EQ(irproc::BoxMean(plane.data(), 3, 3, 3)[4], 0.0f);
    // The corners repeat the corner pixel: 4 x -9 of the corner, the rest 0.
    std::vector<float> corner(9, 0.0f);
    corner[0] = -9.0f;
    EXPECT_EQ(irproc::BoxMean(corner.data(), 3, 3, 3)[0], -4.0f);
}

TEST(LogBoxMean, FastFormMatchesTheReferenceBitForBit) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> small(-300.0f, 300.0f), large(-70000.0f, 70000.0f);
    const std::vector<std::pair<int, int>> sizes = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {7, 5}, {31, 17}, {64, 3}};
    for (const auto& size : sizes) {
        for (int window : {1, 3, 5, 7, 9, 4, 0, -3}) {
            for (int kind = 0; kind < 3; ++kind) {
                std::vector<float> plane(static_cast<size_t>(size.first) * size.second);
                for (float& v : plane) v = kind == 0 ? small(rng) : large(rng);
                // Values whose window sums leave int32 (the fast form hands
                // them to the reference), and NaN, which truncates to 0.
                if (kind == 2) plane[0] = 3e9f, plane[plane.size() / 2] = std::nanf("");
                const std::vector<float> fast = irproc::BoxMeanFast(plane.data(), size.first, size.second, window);
                const std::vector<float> ref =
                    irproc::BoxMeanReference(plane.data(), size.first, size.second, window);
                ASSERT_EQ(fast.size(), ref.size());
                ASSERT_EQ(std::memcmp(fast.data(), ref.data(), fast.size() * sizeof(float)), 0)
                    << size.first << "x" << size.second << " window " << window << " kind " << kind;
            }
        }
    }
    // And a frame-sized plane of the mapping's own range.
    std::vector<float> plane(640 * 48);
    for (float& v : plane) v = large(rng);
    const std::vector<float> fast = irproc::BoxMeanFast(plane.data(), 640, 48, 3);
    EXPECT_EQ(std::memcmp(fast.data(), irproc::BoxMeanReference(plane.data(), 640, 48, 3).data(),
                          fast.size() * sizeof(float)),
              0);
}

TEST_F(LogEnhance, RecentresANarrowFrameInPlace) {
    Frame f = irproc_test::RandomFrame(20, 10, 3, 30000, 35000);
    f[0] = 30000;
    f[1] = 35000;
    const Frame before = f;
    std::vector<float> v(f.size());
    irproc::LogCompact(f.data(), static_cast<int32_t>(f.size()), v.data());
    for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(f[i], before[i] - 24576);
    EXPECT_EQ(f[0], 5424);
    EXPECT_EQ(f[1], 10424);
}

TEST_F(LogEnhance, WideFrameKeepsItsSamplesAndCompactsHighOnesWithTheFullSparseCount) {
    // 1024 pixels, t = 8: 500 at 0, 500 at 100, 3 at 60 (sparse), 19 at 200,
    // 2 at 40000 (beyond the histogram). lo = 0, hi = 200; the sparse levels
    // are 1..99 and 101..199 (198 of them); span 201 - 198 = 3 is not scaled.
    Frame f(1024, 0);
    std::fill(f.begin() + 500, f.begin() + 1000, 100);
    std::fill(f.begin() + 1000, f.begin() + 1003, 60);
    std::fill(f.begin() + 1003, f.begin() + 1022, 200);
    f[1022] = f[1023] = 40000;
    const Frame before = f;
    std::vector<float> v(f.size());
    const int64_t total = irproc::LogCompact(f.data(), 1024, v.data());
    EXPECT_EQ(f, before);  // spans 40000: not re-centred
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[500], 1.0f);      // 100 - 99
    EXPECT_EQ(v[1000], 0.0f);     // 60 - 60
    EXPECT_EQ(v[1003], 2.0f);     // 200 - 198
    EXPECT_EQ(v[1022], 39802.0f); // 40000 - 198
    EXPECT_EQ(total, 500 + 19 * 2 + 2 * 39802);
}

TEST_F(LogEnhance, ScalesASpanAbove255AndKeepsASmallerOne) {
    // Levels 0..1023 eight times each and 8 samples at 40000 (keeping the
    // frame from re-centring), n = 8200, t = 64: lo = 7, hi = 1016, no
    // sparse level, span 1010: V = (s - 7) x 255 / 1010 in single precision.
    Frame f(8200, 40000);
    for (size_t i = 0; i < 8192; ++i) f[i] = static_cast<uint16_t>(i % 1024);
    std::vector<float> v(f.size());
    irproc::LogCompact(f.data(), 8200, v.data());
    for (size_t i = 0; i < f.size(); ++i) {
        const float expected = static_cast<float>(static_cast<int>(f[i]) - 7) * 255.0f / 1010.0f;
        ASSERT_EQ(v[i], expected) << i;
    }
    // 0..127 eight times each, centred on 32768: lo 0, hi 127, span 128, not scaled.
    Frame g(1024);
    for (size_t i = 0; i < g.size(); ++i) g[i] = static_cast<uint16_t>(24576 + i % 128);
    std::vector<float> w(g.size());
    irproc::LogCompact(g.data(), 1024, w.data());
    for (size_t i = 0; i < g.size(); ++i) ASSERT_EQ(w[i], static_cast<float>(i % 128));
}

TEST_F(LogEnhance, FrameWithoutLowSamplesKeepsLoAt16384) {
    // No sample below 16384 (and n = 128, so t = 1): lo stays 16384, no level
    // is sparse, and the values s - 16384 are not negative.
    Frame f(128, 16384);
    f[1] = 50000;
    f[2] = 20000;
    std::vector<float> v(f.size());
    irproc::LogCompact(f.data(), 128, v.data());
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[1], 33616.0f);
    EXPECT_EQ(v[2], 3616.0f);
}

// 32 x 32 frames: a dark one (values 0..127 eight times each once re-centred,
// mean 63: deficit 65) and a bright one (top half 0, bottom half 40000: mean
// 20000, deficit -19872).
Frame DarkFrame() {
    Frame f(1024);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(24576 + (i * 37) % 128);
    return f;
}
std::vector<float> DarkValues(float lift) {
    std::vector<float> v(1024);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 37) % 128) + lift;
    return v;
}
Frame BrightFrame(int w, int h) {
    Frame f(static_cast<size_t>(w) * h, 0);
    std::fill(f.begin() + f.size() / 2, f.end(), 40000);
    return f;
}

TEST_F(LogEnhance, LiftFollowsDarkBrightDarkDark) {
    Frame d1 = DarkFrame();
    const std::vector<uint8_t> first = Enhance(d1, 32, 32);
    EXPECT_EQ(first, Looked(DarkValues(0.0f), 32, 32));  // the first call adds 0
    EXPECT_EQ(LogEnhanceState.brightLift, 65);

    Frame b = BrightFrame(32, 32);
    std::vector<float> bright(1024, 0.0f);
    std::fill(bright.begin() + 512, bright.end(), 40000.0f);
    const std::vector<uint8_t> second = Enhance(b, 32, 32);
    EXPECT_EQ(second, Looked(bright, 32, 32));  // not dark: no lift
    EXPECT_EQ(LogEnhanceState.brightLift, 128 - 20000);

    // The bright frame's negative lift goes into the next dark frame.
    Frame d2 = DarkFrame();
    EXPECT_EQ(Enhance(d2, 32, 32), std::vector<uint8_t>(1024, 0));
    EXPECT_EQ(LogEnhanceState.brightLift, 65);
    Frame d3 = DarkFrame();
    const std::vector<uint8_t> fourth = Enhance(d3, 32, 32);
    EXPECT_EQ(fourth, Looked(DarkValues(65.0f), 32, 32));
    EXPECT_NE(fourth, first);
}

TEST_F(LogEnhance, BrightFrameTotalIsNotWrappedTo32Bits) {
    // Half of 640 x 512 at 40000 totals 6.5e9: a 32-bit total would wrap
    // negative and lift this bright frame with the dark frame's deficit.
    Frame d = DarkFrame();
    Enhance(d, 32, 32);
    ASSERT_EQ(LogEnhanceState.brightLift, 65);
    Frame b = BrightFrame(640, 512);
    const std::vector<uint8_t> out = Enhance(b, 640, 512);
    EXPECT_EQ(LogEnhanceState.brightLift, 128 - 20000);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[out.size() - 1], LogEnhanceState.lut[255 * 256 + 255]);
}

TEST_F(LogEnhance, EmptyFrameChangesNothing) {
    Frame f = {1, 2, 3, 4};
    std::vector<uint8_t> dst(4, 0xAA);
    LogEnhanceLinear(f.data(), dst.data(), 0, 4);
    LogEnhanceLinear(f.data(), dst.data(), -2, -2);
    LogEnhanceLinear(f.data(), dst.data(), 65536, 65536);
    EXPECT_EQ(dst, std::vector<uint8_t>(4, 0xAA));
    EXPECT_EQ(f, (Frame{1, 2, 3, 4}));
    EXPECT_EQ(LogEnhanceState.callCount, 0u);
}

TEST_F(LogEnhance, OneRowOneColumnAndRandomFramesStayInBounds) {
    for (const auto& size : {std::pair<int, int>{1, 1}, {1, 37}, {53, 1}, {17, 9}}) {
        Frame f = irproc_test::RandomFrame(size.first, size.second, 11, 0, 65535);
        std::vector<uint8_t> dst(f.size() + 1, 0xAA);
        LogEnhanceLinear(f.data(), dst.data(), size.first, size.second);
        EXPECT_EQ(dst.back(), 0xAA);  // nothing past the frame
    }
}

}  // namespace
