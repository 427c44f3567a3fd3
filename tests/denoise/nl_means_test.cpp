#include "denoise/nl_means.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "denoise/strength_map.h"
#include "irproc.h"
#include "support/frames.h"

using namespace irproc;
using Frame = std::vector<uint16_t>;

namespace {

NlmWeighting Fixed(int32_t strength) {
    NlmWeighting w{};
    w.rule = NlmRule::FixedLine;
    w.strength = strength;
    return w;
}
NlmWeighting PerPixel(const std::vector<int32_t>& strengths) {
    NlmWeighting w{};
    w.rule = NlmRule::PixelLine;
    w.strengths = strengths.data();
    return w;
}
NlmWeighting Gauss(const std::vector<int32_t>& noiseMap, int32_t gain) {
    NlmWeighting w{};
    w.rule = NlmRule::NoiseGauss;
    w.noiseMap = noiseMap.data();
    w.strengthGain = gain;
    return w;
}

// A frame whose neighbouring samples lie within `spread` of each other, so
// that patch distances fall on every part of the weight lines, with an
// occasional step.
Frame Textured(int32_t w, int32_t h, uint32_t seed, int spread) {
    std::mt19937 rng(seed);
    Frame f(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            f[static_cast<size_t>(y) * w + x] =
                static_cast<uint16_t>(3000 + (x * 7 + y * 3) % 40 + (x > w / 2 ? 200 : 0) +
                                      static_cast<int>(rng() % static_cast<uint32_t>(spread + 1)));
    return f;
}

}  // namespace

// The worked lines: strength 20 (its line of slope 80, intercept 4114,
// clamped to 4096, and its cut-off 60), strength 12 (the line of 10 and the
// cut-off 36), and the Gaussian rule.
TEST(NlMeansWeights, LinesCutOffsAndGaussian) {
    struct Case {
        int32_t strength;
        int64_t d;
        int32_t weight;
    } cases[] = {{20, 0, 4096}, {20, 10, 3314}, {20, 51, 34}, {20, 52, 0},  {20, 60, 0},
                 {12, 25, 125}, {12, 26, 0},    {12, 36, 0},  {5, 13, 11},  {5, 14, 0},  {104, 257, 12}};
    for (const Case& c : cases)
        EXPECT_EQ(NlmWeightReference(Fixed(c.strength), 0, c.d), c.weight) << c.strength << " at " << c.d;

    // Per-pixel lines: strength s reads line s (line 100 above 100); from
    // 3 s on the weight is 0, and strength 0 weighs nothing at all.
    const std::vector<int32_t> s = {0, 2, 100, 250};
    EXPECT_EQ(NlmWeightReference(PerPixel(s), 0, 0), 0);
    EXPECT_EQ(NlmWeightReference(PerPixel(s), 1, 5), 3922 - 730 * 5);
    EXPECT_EQ(NlmWeightReference(PerPixel(s), 1, 6), 0);
    EXPECT_EQ(NlmWeightReference(PerPixel(s), 2, 0), 4096);
    EXPECT_EQ(NlmWeightReference(PerPixel(s), 3, 200), 4124 - 16 * 200);

    // An all-zero noise map: sigma 0.7, h = max(0.7 gain, 10) capped at 100.
    EXPECT_EQ(NlmNoiseStrength(0, 5), 10.0f);
    EXPECT_EQ(NlmNoiseStrength(0, 20), 0.7f * 20.0f);
    EXPECT_EQ(NlmNoiseStrength(0, 200), 100.0f);
    EXPECT_EQ(NlmNoiseStrength(4096 * 3, 10), 30.0f);
    const std::vector<int32_t> zero = {0};
    // h = 14: cut-off 42; 4096 exp(-400 / 392) truncated.
    EXPECT_EQ(NlmWeightReference(Gauss(zero, 20), 0, 0), 4096);
    EXPECT_EQ(NlmWeightReference(Gauss(zero, 20), 0, 20),
              static_cast<int32_t>(4096.0 * std::exp(static_cast<double>(400.0f / (-2.0f * (14.0f * 14.0f))))));
    EXPECT_EQ(NlmWeightReference(Gauss(zero, 20), 0, 41), 56);
    EXPECT_EQ(NlmWeightReference(Gauss(zero, 20), 0, 42), 0);
}

// A row of two samples, 3 x 3 patches, a 3 x 1 search: the frame's edges
// are repeated, so each pixel's outer candidate repeats its own sample with
// a patch 3 |b - a| away, like the inner one.
TEST(NlMeansDll, TwoSampleRowWithRepeatedEdges) {
    Frame f = {1000, 1003};
    NlMeansDll(0, f.data(), nullptr, 2, 1, 3, 1, 1, 20);
    // D = 9 weighs 4114 - 720 = 3394 against the centre's 4096.
    EXPECT_EQ(f[0], (4096 * 1000 + 3394 * 1000 + 3394 * 1003) / (4096 + 2 * 3394));
    EXPECT_EQ(f[1], (3394 * 1000 + 4096 * 1003 + 3394 * 1003) / (4096 + 2 * 3394));
    EXPECT_EQ(f, (Frame{1000, 1002}));
}

// Radius 0: the 2 x 2 patch of rows -1..0 and columns -1..0, its distance
// scaled by 9/4. The left pixel's left candidate (a repeated edge sample)
// matches exactly; a centred patch would not.
TEST(NlMeansDll, RadiusZeroComparesTwoByTwoPatchesUpAndLeft) {
    Frame f = {1000, 1005};
    NlMeansDll(0, f.data(), nullptr, 2, 1, 3, 1, 0, 20);
    // Distance 2 x 5 = 10 becomes 22, weight 4114 - 80 x 22 = 2354.
    EXPECT_EQ(f[0], (8192 * 1000 + 2354 * 1005) / (8192 + 2354));
    EXPECT_EQ(f[1], (2354 * 1000 + 4096 * 1005 + 2354 * 1005) / (4096 + 2 * 2354));
}

// Each pixel's own noise map entry sets its strength; the removed-noise
// image stretches input - filtered over 0..254.
TEST(NlMeans_EstNoiseDll, PixelStrengthFromNoiseMapAndRemovedNoise) {
    const std::vector<int32_t> noise = {0, 4096 * 100};  // h = 10 and h = 100 at gain 1
    const int32_t w10 = static_cast<int32_t>(4096.0 * std::exp(-2.0));     // 400 / -200
    const int32_t w100 = static_cast<int32_t>(4096.0 * std::exp(static_cast<double>(400.0f / -20000.0f)));
    EXPECT_EQ(w10, 554);
    EXPECT_EQ(w100, 4014);
    Frame f = {1000, 1020};
    NlMeans_EstNoiseDll(0, f.data(), nullptr, 2, 1, 3, 1, 0, 1, 0, noise.data());
    const int32_t out0 = (8192 * 1000 + w10 * 1020) / (8192 + w10);
    const int32_t out1 = (w100 * 1000 + 8192 * 1020) / (8192 + w100);
    EXPECT_EQ(f, (Frame{static_cast<uint16_t>(out0), static_cast<uint16_t>(out1)}));
    EXPECT_EQ(f, (Frame{1001, 1013}));

    Frame g = {1000, 1020};
    NlMeans_EstNoiseDll(0, g.data(), nullptr, 2, 1, 3, 1, 0, 1, 1, noise.data());
    // n = -1 and 7: (n + 1) x 255 / 9.
    EXPECT_EQ(g, (Frame{0, 8 * 255 / 9}));
}

// Mode 8 reads and writes only the Y8 frame (results as their low byte, the
// same as the Y16 filter of the widened frame); any other mode only the Y16
// one. showNoise has no effect on a Y8 frame.
TEST(NlMeans, Y8ModeByte) {
    const int32_t w = 13, h = 7;
    // Low noise beside a step: flat enough for the strength map to measure
    // noise on its first call.
    std::mt19937 rng(5);
    std::vector<uint8_t> narrow(static_cast<size_t>(w) * h);
    Frame widened(narrow.size());
    for (size_t i = 0; i < narrow.size(); ++i)
        widened[i] = narrow[i] = static_cast<uint8_t>(100 + rng() % 5 + (static_cast<int32_t>(i) % w > w / 2 ? 120 : 0));
    const std::vector<int32_t> noise(narrow.size(), 4096 * 4);

    for (int which = 0; which < 3; ++which) {
        std::vector<uint8_t> y8 = narrow;
        Frame y16 = widened;
        switch (which) {
            case 0:
                NlMeansDll(8, nullptr, y8.data(), w, h, 5, 5, 1, 30);
                NlMeansDll(16, y16.data(), nullptr, w, h, 5, 5, 1, 30);
                break;
            case 1:
                ResetStrengthMapState();
                NlMeansDll_newest(8, nullptr, y8.data(), w, h, 5, 5, 1, 3, 0);
                ResetStrengthMapState();
                NlMeansDll_newest(1, y16.data(), nullptr, w, h, 5, 5, 1, 3, 0);
                break;
            default:
                NlMeans_EstNoiseDll(8, nullptr, y8.data(), w, h, 5, 5, 1, 5, 1, noise.data());
                NlMeans_EstNoiseDll(0, y16.data(), nullptr, w, h, 5, 5, 1, 5, 0, noise.data());
                break;
        }
        bool changed = false;
        for (size_t i = 0; i < y8.size(); ++i) {
            ASSERT_EQ(y8[i], y16[i] & 0xFF) << "export " << which << " pixel " << i;
            changed |= y8[i] != narrow[i];
        }
        EXPECT_TRUE(changed) << "export " << which;
    }
}

TEST(NlMeans, FlatFrameComesBackUnchanged) {
    const Frame flat(12 * 9, 4321);
    const std::vector<int32_t> noise(flat.size(), 4096 * 50);
    Frame a = flat, b = flat, c = flat;
    NlMeansDll(0, a.data(), nullptr, 12, 9, 7, 7, 2, 50);
    NlMeansDll_newest(0, b.data(), nullptr, 12, 9, 7, 7, 2, 10, 0);
    NlMeans_EstNoiseDll(0, c.data(), nullptr, 12, 9, 7, 7, 2, 10, 0, noise.data());
    EXPECT_EQ(a, flat);
    EXPECT_EQ(b, flat);
    EXPECT_EQ(c, flat);
}

// The fast path against the plain filter, byte for byte: the three rules,
// sizes down to one row or column, odd widths, windows wider than the frame,
// every patch form and strengths across the tables.
TEST(NlMeans, FastPathMatchesReference) {
    struct Size {
        int32_t w, h;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {5, 5}, {17, 6}, {6, 17}, {31, 13}, {40, 23}};
    std::mt19937 rng(77);
    int compared = 0;
    for (const Size& s : sizes) {
        for (int trial = 0; trial < 6; ++trial) {
            const int spread = trial % 3 == 0 ? 4 : (trial % 3 == 1 ? 40 : 400);
            const Frame f = trial == 5 ? irproc_test::RandomFrame(s.w, s.h, rng())
                                       : Textured(s.w, s.h, rng(), spread);
            const int32_t sw = 1 + static_cast<int32_t>(rng() % 9), sh = 1 + static_cast<int32_t>(rng() % 9);
            const int32_t p = static_cast<int32_t>(rng() % 4);
            const size_t n = f.size();
            std::vector<int32_t> strengths(n), noise(n);
            for (size_t i = 0; i < n; ++i) {
                strengths[i] = static_cast<int32_t>(rng() % 140);
                noise[i] = static_cast<int32_t>(rng() % (4096 * 30)) - 4096;
            }
            const NlmWeighting rules[] = {Fixed(5 + static_cast<int32_t>(rng() % 100)), PerPixel(strengths),
                                          Gauss(noise, static_cast<int32_t>(rng() % 12))};
            for (const NlmWeighting& rule : rules) {
                const NlmWindow win = NlmWindowOf(sw, sh, p, rule.rule != NlmRule::NoiseGauss);
                Frame ref(n), fast(n);
                NlMeansReference(f.data(), s.w, s.h, win, rule, ref.data());
                NlMeansFast(f.data(), s.w, s.h, win, rule, fast.data());
                ASSERT_EQ(ref, fast) << s.w << "x" << s.h << " search " << sw << "x" << sh << " patch " << p
                                     << " rule " << static_cast<int>(rule.rule);
                // The baseline build of the fast path, whatever this processor has.
                NlMeansFast(f.data(), s.w, s.h, win, rule, fast.data(), NlmVectors::Baseline);
                ASSERT_EQ(ref, fast) << "baseline";
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 9 * 6 * 3);
}

// Large patches take 32-bit column sums; big strengths (from a strong noise
// estimate) cut off far out.
TEST(NlMeans, FastPathMatchesReferenceWithWideSums) {
    const Frame f = Textured(19, 11, 9, 3000);
    std::vector<int32_t> strengths(f.size());
    for (size_t i = 0; i < f.size(); ++i) strengths[i] = static_cast<int32_t>((i * 7919) % 5000);
    const NlmWeighting rules[] = {Fixed(104), PerPixel(strengths)};
    for (const NlmWeighting& rule : rules) {
        for (int32_t p : {4, 6, 9}) {
            const NlmWindow win = NlmWindowOf(5, 3, p, true);
            Frame ref(f.size()), fast(f.size());
            NlMeansReference(f.data(), 19, 11, win, rule, ref.data());
            NlMeansFast(f.data(), 19, 11, win, rule, fast.data());
            ASSERT_EQ(ref, fast) << "patch " << p;
        }
    }
}

// Wide frames and many offsets are filtered in several vertical strips;
// pixels on either side of a strip boundary match the plain filter.
TEST(NlMeans, FastPathMatchesReferenceAcrossStrips) {
    struct Case {
        int32_t w, h, search, p;
    } cases[] = {{1031, 3, 3, 1}, {130, 2, 101, 0}, {515, 4, 5, 2}};
    for (const Case& c : cases) {
        const Frame f = Textured(c.w, c.h, 17, 20);
        const NlmWeighting rule = Fixed(40);
        const NlmWindow win = NlmWindowOf(c.search, c.search, c.p, true);
        Frame ref(f.size()), fast(f.size());
        NlMeansReference(f.data(), c.w, c.h, win, rule, ref.data());
        NlMeansFast(f.data(), c.w, c.h, win, rule, fast.data());
        ASSERT_EQ(ref, fast) << c.w << "x" << c.h;
    }
}
