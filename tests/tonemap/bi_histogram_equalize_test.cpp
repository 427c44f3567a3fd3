/*
 * Drives BBHE_Y8, which turns 16-bit samples into 8-bit levels by equalising the bins up to the
 * frame mean and those above it separately. Its output is compared with frames worked out by hand
 * and with a pixel-by-pixel model that takes the same TiaoGuangParam, whose dataMode decides the
 * units of bins and split. The call also leaves the mean in irproc::AgcStats; no fixture resets
 * that record here, so a test that reads it first sets or produces the value.
 */
#include "tonemap/bi_histogram_equalize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/frames.h"
#include "tonemap/agc_statistics.h"

namespace {

using irproc_test::DefaultParam;

std::vector<uint8_t> Bbhe(std::vector<uint16_t>& src, int w, int h, const TiaoGuangParam& p) {
    // The fill makes a pixel that the call fails to write stand out as 170.
    std::vector<uint8_t> dst(src.size(), 0xAA);
    BBHE_Y8(src.data(), dst.data(), w, h, p);
    return dst;
}

// The mapping transcribed pixel by pixel: histogram, mean, split, the two
// clipped cumulative halves, 32-bit products (the test frames keep them in
// range); an empty upper half (dataMode 2 looks up sample units in bins of
// four) adds nothing to the split level. It re-centres a bright 14-bit frame as the statistics stage does.
std::vector<uint8_t> ReferenceBbhe(std::vector<uint16_t> f, const TiaoGuangParam& p) {
    const int n = static_cast<int>(f.size());
    std::vector<int> c(16384, 0);
    const bool fourteen = p.dataMode == 1;
    if (fourteen) {
        double total = 0;
        for (uint16_t s : f) total += s;
        if (total / n > 24576.0)
            for (auto& s : f) s = static_cast<uint16_t>(std::clamp(s - 24576, 0, 16383));
    }
    long long sum = 0;
    for (uint16_t s : f) {
        ++c[fourteen ? s : s >> 2];
        sum += s;
    }
    const int mean = static_cast<int>(sum / n);
    // The mean is in sample units, so dataMode 0 brings it to bins of four: a mean of 8000 splits
    // at bin 2000.
    const int split = p.dataMode == 0 ? mean >> 2 : mean;
    int low = 0, high = 0;
    for (int i = 0; i < 16384; ++i) {
        if (i <= split) {
            // A plateau below 1 acts as 1, so an occupied bin keeps a count. As some sample is no
            // larger than the mean, c[split] is then at least 1 and can serve as a divisor.
            c[i] = std::min(c[i], std::max(p.lowerPlateau, 1)) + low;
            low = c[i];
        } else {
            c[i] = std::min(c[i], std::max(p.upperPlateau, 1)) + high;
            high = c[i];
        }
    }
    std::vector<uint8_t> out(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        // Unshifted for modes 1 and 2, so their samples must stay below 16384 here, after any
        // re-centring.
        const int k = p.dataMode == 0 ? f[i] >> 2 : f[i];
        const int v = k <= split ? c[k] * p.splitLevel / c[split]
                       : p.splitLevel + (c[16383] == 0 ? 0 : c[k] * (p.outLevels - p.splitLevel) / c[16383]);
        // The topmost occupied bin reaches outLevels itself: 128 + 50 x 128 / 50 = 256 for 256
        // levels, which the clamp makes 255.
        out[i] = static_cast<uint8_t>(std::clamp(v, 0, p.outLevels - 1));
    }
    return out;
}

TEST(BbheY8, ConstantFrameMapsToTheSplitLevel) {
    for (int level : {0, 77, 128, 255}) {
        TiaoGuangParam p = DefaultParam();
        p.splitLevel = level;
        std::vector<uint16_t> f(6 * 5, 4321);
        // The single occupied bin is the split bin, so its count cancels out and the level
        // remains, whatever the plateau.
        const auto dst = Bbhe(f, 6, 5, p);
        EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [&](uint8_t v) { return v == level; })) << level;
    }
}

TEST(BbheY8, HalfAndHalfFrameIn14And16BitModes) {
    TiaoGuangParam p = DefaultParam();
    p.lowerPlateau = p.upperPlateau = 1000;
    for (int mode : {1, 0}) {
        p.dataMode = mode;
        // Samples of 4000 and 12000 in mode 0 fall into bins 1000 and 3000, the same as in mode 1,
        // so both modes must give the same levels.
        const int scale = mode == 0 ? 4 : 1;
        std::vector<uint16_t> f(100);
        for (int i = 0; i < 100; ++i) f[i] = static_cast<uint16_t>((i < 50 ? 1000 : 3000) * scale);
        const auto dst = Bbhe(f, 10, 10, p);
        EXPECT_EQ(irproc::AgcStats.frameMean, 2000 * scale);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(dst[i], i < 50 ? 128 : 255) << "mode " << mode << " pixel " << i;
    }
}

TEST(BbheY8, MatchesThePlainMappingOnRandomFrames) {
    struct Case {
        int w, h, mode, lo, hi, lowerPlateau, upperPlateau, split, levels;
    };
    // Edge cases among these: plateaus of 0 and -5, which act as 1; a 25000..40000 frame bright
    // enough to be re-centred; and a split level of 300 above 256 levels, where the upper half
    // runs from 300 down to 256 and is clamped to 255.
    const Case cases[] = {
        {1, 1, 1, 0, 16383, 1, 1, 128, 256},       {1, 17, 1, 0, 16383, 3, 2, 100, 256},
        {17, 1, 0, 0, 65535, 5, 9, 128, 256},      {33, 9, 1, 6000, 9000, 2, 40, 90, 200},
        {64, 48, 0, 20000, 26000, 10, 10, 128, 256}, {31, 29, 1, 25000, 40000, 4, 4, 140, 256},
        {40, 30, 1, 500, 600, 0, -5, 128, 256},    {25, 25, 2, 0, 16000, 7, 7, 50, 100},
        {120, 80, 1, 0, 16383, 100, 100, 300, 256},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        TiaoGuangParam p = DefaultParam();
        p.dataMode = c.mode;
        p.lowerPlateau = c.lowerPlateau;
        p.upperPlateau = c.upperPlateau;
        p.splitLevel = c.split;
        p.outLevels = c.levels;
        std::vector<uint16_t> f = irproc_test::RandomFrame(c.w, c.h, seed++, c.lo, c.hi);
        // Computed before the call, since Bbhe passes f's own buffer on while the model works on a
        // copy; both have to start from the same samples.
        const auto expected = ReferenceBbhe(f, p);
        ASSERT_EQ(Bbhe(f, c.w, c.h, p), expected) << c.w << "x" << c.h << " mode " << c.mode;
    }
}

TEST(BbheY8, EmptyFrameChangesNothing) {
    std::vector<uint16_t> f = {40000, 2};
    std::vector<uint8_t> d = {7, 7};
    irproc::AgcStats.frameMean = 99;
    BBHE_Y8(f.data(), d.data(), 0, 2, DefaultParam());
    // The product of -1 and -2 is 2, exactly the size of the buffer, so the sides must be tested
    // and not just the pixel count.
    BBHE_Y8(f.data(), d.data(), -1, -2, DefaultParam());
    EXPECT_EQ(d, (std::vector<uint8_t>{7, 7}));
    EXPECT_EQ(f, (std::vector<uint16_t>{40000, 2}));
    EXPECT_EQ(irproc::AgcStats.frameMean, 99);
}

// Samples above 16383 in a 14-bit frame that is not re-centred count in the
// last bin and map through it; a mean above it splits at the last bin.
TEST(BbheY8, SamplesBeyondTheBinsMapThroughTheLastBin) {
    TiaoGuangParam p = DefaultParam();
    std::vector<uint16_t> f(16, 20000);
    f[0] = 100;
    const auto dst = Bbhe(f, 4, 4, p);
    // Mean 18756 splits at bin 16383: C[100] = 1, C[16383] = 16.
    EXPECT_EQ(dst[0], 1 * 128 / 16);
    // The last bin is the split bin itself: 16 x 128 / 16 = 128, still in the lower half.
    EXPECT_TRUE(std::all_of(dst.begin() + 1, dst.end(), [](uint8_t v) { return v == 128; }));
}

}  // namespace
