// Scene-based non-uniformity correction: the weight table, the worked
// single-pixel cases, the stream behaviour (motion gate, reset, one-call lag),
// byte equality with a plain transcription over many frames, the learning of
// a fixed offset pattern, and out-of-contract sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "irproc.h"
#include "nuc/scene_nuc.h"
#include "support/frames.h"
#include "support/simd_targets.h"

namespace {

using irproc::NucBlockMeans;
using irproc::NucOffsetMap;
using irproc::NucRangeWeightTable;

using Frame = std::vector<uint16_t>;

Frame Flat(int32_t w, int32_t h, uint16_t v) { return Frame(static_cast<size_t>(w) * h, v); }

// ---- plain transcription of one call, with its own state ------------------

struct WindowTerms {
    int32_t weightedMean;  // trunc(S / W)
    int64_t m, variance;
    double g, e;
};

struct NucReference {
    std::vector<int32_t> map;
    std::vector<int32_t> blockMeans = std::vector<int32_t>(6400, 0);
    Frame corrected;

    static WindowTerms Terms(const Frame& corr, const Frame& raw, int32_t w, int32_t x, int32_t y) {
        const int32_t c = corr[static_cast<size_t>(y) * w + x];
        int64_t s = 0, wsum = 0, sr = 0, sr2 = 0;
        for (int32_t dy = -2; dy <= 2; ++dy) {
            for (int32_t dx = -2; dx <= 2; ++dx) {
                const size_t i = static_cast<size_t>(y + dy) * w + (x + dx);
                const int32_t v = corr[i];
                const int32_t d = std::min(std::abs(v - c), 149);
                const int32_t wt = static_cast<int32_t>(NucRangeWeightTable[d] * 16384.0);
                s += static_cast<int32_t>(v * wt);
                wsum += wt;
                sr += raw[i];
                sr2 += static_cast<int64_t>(raw[i]) * raw[i];
            }
        }
        WindowTerms t;
        t.weightedMean = static_cast<int32_t>(s / wsum);
        t.m = sr / 25;
        t.variance = sr2 / 25 - t.m * t.m;
        t.g = std::trunc(200000000.0 / static_cast<double>(t.variance + 1));
        if (t.g > 100000000.0) t.g = 100000000.0;
        if (t.g < 0.0) t.g = 0.0;
        t.e = static_cast<double>(t.weightedMean - c) * t.g / 100000000.0;
        if (t.e < 0.0) t.e = std::min(-1.0, t.e);
        return t;
    }

    // The learning pass over the corrected frame and the repaired input img:
    // the library's plain reference, on this transcription's own planes.
    void Learn(const Frame& img, int32_t w, int32_t h) {
        std::vector<int16_t> map16(map.begin(), map.end());
        irproc::NucUpdateOffsetsReference(img.data(), corrected.data(), map16.data(), w, h);
        map.assign(map16.begin(), map16.end());
    }

    void Call(Frame& img, int32_t w, int32_t h, int32_t keepState) {
        const size_t n = static_cast<size_t>(w) * h;
        if (map.size() != n) map.assign(n, 0);
        for (int32_t x = 0; x < w; ++x) img[static_cast<size_t>(h - 1) * w + x] = img[static_cast<size_t>(h - 2) * w + x];
        for (int32_t y = 0; y < h; ++y) {
            img[static_cast<size_t>(y) * w + 1] = img[static_cast<size_t>(y) * w + 3];
            img[static_cast<size_t>(y) * w + 2] = img[static_cast<size_t>(y) * w + 3];
        }
        if (keepState == 0) {
            std::fill(map.begin(), map.end(), 0);
            std::fill(blockMeans.begin(), blockMeans.end(), 0);
        }
        corrected.assign(n, 0);
        for (size_t i = 0; i < n; ++i) corrected[i] = static_cast<uint16_t>(std::clamp(img[i] + map[i], 0, 65535));

        int32_t changed = 0;
        for (int32_t by = 0; by < h / 16; ++by) {
            for (int32_t bx = 0; bx < w / 16; ++bx) {
                double s = 0.0;
                for (int32_t y = 0; y < 16; ++y)
                    for (int32_t x = 0; x < 16; ++x) s += img[static_cast<size_t>(by * 16 + y) * w + bx * 16 + x];
                const int32_t mean = static_cast<int32_t>(s / 256.0);
                int32_t& stored = blockMeans[static_cast<size_t>(by * (w / 16) + bx)];
                if (std::abs(mean - stored) > 2) ++changed;
                stored = mean;
            }
        }
        if (changed >= 9) Learn(img, w, h);
        img = corrected;
    }
};

std::vector<int32_t> LibraryMap(size_t n) { return std::vector<int32_t>(NucOffsetMap.begin(), NucOffsetMap.begin() + n); }

// ---- weight table ----------------------------------------------------------

TEST(NucRangeWeights, TableIsTheRoundedGaussianAndWeightsClampTheDifference) {
    for (int32_t d = 0; d < 150; ++d)
        EXPECT_EQ(NucRangeWeightTable[d], std::round(std::exp(-d * d / 2450.0) * 10000.0) / 10000.0) << d;
    EXPECT_EQ(NucRangeWeightTable[0], 1.0);
    EXPECT_EQ(NucRangeWeightTable[1], 0.9996);
    EXPECT_EQ(NucRangeWeightTable[145], 0.0002);
    EXPECT_EQ(NucRangeWeightTable[149], 0.0001);

    EXPECT_EQ(irproc::NucFixedWeights[irproc::NucRangeWeightIndex(0)], 16384);
    EXPECT_EQ(irproc::NucFixedWeights[irproc::NucRangeWeightIndex(100)], 276);  // trunc(0.0169 * 16384)
    EXPECT_EQ(irproc::NucFixedWeights[irproc::NucRangeWeightIndex(-100)], 276);
    EXPECT_EQ(irproc::NucFixedWeights[irproc::NucRangeWeightIndex(149)], 1);
    EXPECT_EQ(irproc::NucFixedWeights[irproc::NucRangeWeightIndex(65535)], 1);
    EXPECT_EQ(irproc::NucFixedWeights[irproc::NucRangeWeightIndex(-65535)], 1);
}

// ---- worked single-pixel cases ----------------------------------------------

TEST(NucWorkedCases, WindowTermsOfAHotAndAColdPixel) {
    const int32_t w = 9, h = 9;
    struct Case {
        uint16_t centre;
        int32_t weightedMean;
        int64_t m, variance;
        double g, e;
    } cases[] = {
        {1100, 1071, 1004, 384, 519480.0, -1.0},  // raw error -0.15 becomes -1
        {997, 999, 999, 1759, 113636.0, 0.00227272},
    };
    for (const Case& c : cases) {
        Frame f = Flat(w, h, 1000);
        f[4 * w + 4] = c.centre;
        const WindowTerms t = NucReference::Terms(f, f, w, 4, 4);
        EXPECT_EQ(t.weightedMean, c.weightedMean);
        EXPECT_EQ(t.m, c.m);
        EXPECT_EQ(t.variance, c.variance);
        EXPECT_EQ(t.g, c.g);
        EXPECT_NEAR(t.e, c.e, 1e-6);
    }
}

TEST(NucWorkedCases, HotPixelLosesOneLevelPerMovedFrameColdPixelStays) {
    const int32_t w = 64, h = 48;
    Frame scene = Flat(w, h, 1000);
    scene[20 * w + 20] = 1100;
    scene[30 * w + 40] = 997;
    for (int32_t k = 0; k < 5; ++k) {
        NucBlockMeans.fill(0);  // every call sees a moved scene
        Frame f = scene;
        NucBilIntensity(f.data(), w, h, k == 0 ? 0 : 1);
        EXPECT_EQ(f[20 * w + 20], 1100 - k) << "output uses the map learnt up to the previous call";
        EXPECT_EQ(f[30 * w + 40], 997);
        // The hot pixel's surround sees it only with weight 276 and learns
        // nothing; the cold pixel's positive error truncates to 0.
        for (int32_t dy = -2; dy <= 2; ++dy)
            for (int32_t dx = -2; dx <= 2; ++dx)
                EXPECT_EQ(NucOffsetMap[static_cast<size_t>((20 + dy) * w + 20 + dx)], dx == 0 && dy == 0 ? -(k + 1) : 0)
                    << "call " << k;
        EXPECT_EQ(NucOffsetMap[30 * w + 40], 0) << "call " << k;
    }
}

TEST(NucWorkedCases, FlatRawWindowPassesTheFullDifference) {
    // A flat input (variance 0, gain capped at 100,000,000) with offsets of
    // +10 and -10 at two pixels. The hot pixel (1010) has a weighted mean of
    // 1000.75, so its error is the whole -10 and its offset returns to 0; the
    // cold one (990) has 999.25, error +9, offset -1. The cold pixel's
    // neighbours see a weighted mean of 999.6, truncated to 999: they step
    // down by one.
    const int32_t w = 64, h = 48;
    const int32_t hot = 20 * w + 20, cold = 30 * w + 40;
    NucOffsetMap = {};
    NucBlockMeans = {};
    NucOffsetMap[static_cast<size_t>(hot)] = 10;
    NucOffsetMap[static_cast<size_t>(cold)] = -10;
    Frame f = Flat(w, h, 1000);
    NucBilIntensity(f.data(), w, h, 1);  // block means 0: moved
    EXPECT_EQ(f[static_cast<size_t>(hot)], 1010);
    EXPECT_EQ(f[static_cast<size_t>(cold)], 990);
    std::vector<int32_t> expected(f.size(), 0);
    for (int32_t dy = -2; dy <= 2; ++dy)
        for (int32_t dx = -2; dx <= 2; ++dx)
            expected[static_cast<size_t>(cold + dy * w + dx)] = -1;
    EXPECT_EQ(LibraryMap(f.size()), expected);
}

// Weighted means on either side of a whole number. On a flat input of 1000
// (gain at its ceiling) the pixel (20, 20) has offset 0, 23 of its
// neighbours +1 and the neighbour (22, 22) a large offset k, which weighs 1.
// Then sum (v - c) * w = 23 * 16377 + k and W = 16384 + 23 * 16377 + 1: with
// k = 16385 they are equal, the weighted mean is exactly 1001 and the offset
// steps up by one; with k = 16384 it falls just short of 1001 and truncates
// to 1000.
TEST(NucWorkedCases, WeightedMeanOnAWholeNumber) {
    struct Case {
        int16_t far;
        int16_t learnt;
    } cases[] = {{16385, 1}, {16384, 0}};
    const int32_t w = 64, h = 48;
    const size_t centre = 20 * w + 20;
    for (const Case& c : cases) {
        NucOffsetMap = {};
        NucBlockMeans = {};
        for (int32_t dy = -2; dy <= 2; ++dy)
            for (int32_t dx = -2; dx <= 2; ++dx) NucOffsetMap[centre + static_cast<size_t>(dy * w + dx)] = 1;
        NucOffsetMap[centre] = 0;
        NucOffsetMap[centre + 2 * w + 2] = c.far;
        Frame f = Flat(w, h, 1000);
        NucBilIntensity(f.data(), w, h, 1);  // block means 0: moved
        EXPECT_EQ(NucOffsetMap[centre], c.learnt) << c.far;
    }
}

// ---- stream behaviour -------------------------------------------------------

TEST(NucStream, FirstCallRepairsEdgesOnlyAndARepeatLearnsNothing) {
    const int32_t w = 64, h = 48;
    const Frame input = irproc_test::ThermalScene(w, h, 3);
    Frame repaired = input;
    irproc::NucRepairEdges(repaired.data(), w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int32_t sy = y == h - 1 ? h - 2 : y, sx = (x == 1 || x == 2) ? 3 : x;
            ASSERT_EQ(repaired[static_cast<size_t>(y) * w + x], input[static_cast<size_t>(sy) * w + sx]);
        }
    }

    Frame f = input;
    NucBilIntensity(f.data(), w, h, 0);
    EXPECT_EQ(f, repaired);
    const std::vector<int32_t> learnt = LibraryMap(f.size());
    ASSERT_TRUE(std::any_of(learnt.begin(), learnt.end(), [](int32_t o) { return o != 0; }));

    Frame again = input;
    NucBilIntensity(again.data(), w, h, 1);
    EXPECT_EQ(LibraryMap(f.size()), learnt) << "a still scene learns nothing";
    for (size_t i = 0; i < f.size(); ++i)
        ASSERT_EQ(again[i], std::clamp(repaired[i] + learnt[i], 0, 65535)) << i;
}

TEST(NucStream, MotionGateCountsChangedBlocks) {
    struct Case {
        int32_t w, h;
        uint16_t level;
        bool moved;
    } cases[] = {
        {48, 48, 2, false},   // 9 blocks, none above 2
        {48, 48, 3, true},    // 9 blocks changed by 3
        {48, 32, 3, false},   // only 6 blocks
        {160, 16, 3, true},   // 10 blocks in one row
        {400, 15, 500, false},  // lower than 16: no block at all
    };
    for (const Case& c : cases) {
        NucBlockMeans.fill(0);
        const Frame f = Flat(c.w, c.h, c.level);
        EXPECT_EQ(irproc::NucSceneMoved(f.data(), c.w, c.h), c.moved) << c.w << "x" << c.h << " at " << c.level;
        EXPECT_FALSE(irproc::NucSceneMoved(f.data(), c.w, c.h)) << "the means were stored";
    }
    // Every block's mean is stored, changed or not; a drift of 1 per frame
    // therefore never counts as motion.
    NucBlockMeans.fill(0);
    const int32_t w = 48, h = 48;
    for (uint16_t level = 0; level < 10; ++level) {
        const Frame f = Flat(w, h, level);
        EXPECT_FALSE(irproc::NucSceneMoved(f.data(), w, h)) << level;
        EXPECT_EQ(NucBlockMeans[8], level);
    }
}

TEST(NucStream, UniformFrameLearnsNothingAndResetClearsTheMap) {
    const int32_t w = 64, h = 48;
    Frame f = Flat(w, h, 5000);
    NucBilIntensity(f.data(), w, h, 0);  // moved (means 0 -> 5000), every error 0
    EXPECT_EQ(f, Flat(w, h, 5000));
    EXPECT_EQ(LibraryMap(f.size()), std::vector<int32_t>(f.size(), 0));

    // Learn something, then restart on an all-dark frame: the reset clears
    // the map and the dark frame (means <= 2) does not count as moved.
    for (int32_t k = 0; k < 3; ++k) {
        Frame s = irproc_test::ThermalScene(w, h, 11, 10 * k);
        NucBilIntensity(s.data(), w, h, 1);
    }
    const std::vector<int32_t> learnt = LibraryMap(f.size());
    ASSERT_TRUE(std::any_of(learnt.begin(), learnt.end(), [](int32_t o) { return o != 0; }));
    Frame dark = irproc_test::RandomFrame(w, h, 5, 0, 2);
    Frame repaired = dark;
    irproc::NucRepairEdges(repaired.data(), w, h);
    NucBilIntensity(dark.data(), w, h, 0);
    EXPECT_EQ(dark, repaired);
    EXPECT_EQ(LibraryMap(f.size()), std::vector<int32_t>(f.size(), 0));
}

// Offsets at either end of [-32767, 32767] with an error that would take
// them one further stay at the end; the output uses the map as it was. The
// whole map holds mapAround and the pixel (20, 20) mapCentre.
TEST(NucStream, OffsetsStayWithinTheirRange) {
    struct Case {
        uint16_t around, centre;
        int16_t mapAround, mapCentre;
        uint16_t output;
        int16_t learnt;
        const char* what;
    };
    const Case cases[] = {
        // The corrected 7233 stands far above its surround: the error, at
        // least -1, would take the offset to -32768.
        {1000, 40000, 0, -32767, 40000 - 32767, -32767, "lower limit"},
        // 975 + 32767 stands 25 below its corrected surround 33767 on a
        // nearly flat input (variance 24): the error of +1 would take the
        // offset to 32768.
        {1000, 975, 32767, 32767, 975 + 32767, 32767, "upper limit"},
        // A corrected sample below 0 is written as 0; its positive error
        // is too damped to move the offset.
        {1000, 100, 0, -32767, 0, -32767, "output clamped at 0"},
    };
    const int32_t w = 64, h = 48;
    const size_t centre = 20 * w + 20;
    for (const Case& c : cases) {
        Frame scene = Flat(w, h, c.around);
        scene[centre] = c.centre;
        Frame f = scene;
        NucBilIntensity(f.data(), w, h, 0);
        NucOffsetMap.fill(c.mapAround);
        NucOffsetMap[centre] = c.mapCentre;
        NucBlockMeans.fill(0);  // the scene moves
        f = scene;
        NucBilIntensity(f.data(), w, h, 1);
        EXPECT_EQ(f[centre], c.output) << c.what;
        EXPECT_EQ(NucOffsetMap[centre], c.learnt) << c.what;
    }
}

// ---- byte equality with the plain transcription ------------------------------

// Offsets for a frame of n pixels: every seventh anywhere in the range (so
// the clamps are reached), the others small, and a few at the very limits.
std::vector<int32_t> StartMap(size_t n, std::mt19937& rng) {
    std::uniform_int_distribution<int32_t> off(-32767, 32767);
    std::vector<int32_t> map(n);
    for (size_t i = 0; i < n; ++i) map[i] = (i % 7 == 0) ? off(rng) : off(rng) % 40;
    for (size_t i = 3; i < n; i += 29) map[i] = (i % 2 == 0) ? 32767 : -32767;
    return map;
}

void LoadMap(const std::vector<int32_t>& map) {
    for (size_t i = 0; i < map.size(); ++i) NucOffsetMap[i] = static_cast<int16_t>(map[i]);
}

// Sizes around the 16 x 16 blocks and around the strips of the learning
// pass (NucStripColumns centres plus two margin columns either side), with
// tiny and odd ones.
constexpr int32_t StripWidth = irproc::NucStripColumns + 4;

TEST(NucExactness, MatchesPlainTranscriptionOverSequences) {
    struct Size {
        int32_t w, h;
    } sizes[] = {{64, 48},
                 {131, 33},
                 {70, 19},
                 {640, 34},
                 {50, 70},
                 {160, 20},
                 {48, 48},
                 {37, 23},
                 {4, 2},
                 {5, 3},
                 {17, 9},
                 {7, 6},
                 {47, 49},
                 {49, 47},
                 {StripWidth - 1, 17},
                 {StripWidth, 16},
                 {StripWidth + 1, 18},
                 {2 * StripWidth - 4, 16},
                 {2 * StripWidth - 3, 19}};
    irproc_test::ForEachSimdTarget([&](const char*) {
    std::mt19937 rng(17);
    for (const Size& s : sizes) {
        const size_t n = static_cast<size_t>(s.w) * s.h;
        NucReference ref;
        // Start both from the same non-trivial state.
        ref.map = StartMap(n, rng);
        LoadMap(ref.map);
        NucBlockMeans.fill(0);

        for (int32_t t = 0; t < 14; ++t) {
            Frame f;
            switch (t % 7) {
                case 0: f = irproc_test::RandomFrame(s.w, s.h, 100 + t, 0, 65535); break;
                case 1: f = irproc_test::RandomFrame(s.w, s.h, 100 + t); break;
                case 2: f = irproc_test::RandomFrame(s.w, s.h, 100 + t, 990, 1010); break;
                case 3: f = irproc_test::RandomFrame(s.w, s.h, 100 + t, 65400, 65535); break;
                default: f = irproc_test::ThermalScene(s.w, s.h, 200 + t, 3 * t); break;
            }
            if (t == 5) f = irproc_test::ThermalScene(s.w, s.h, 200 + t - 1, 3 * (t - 1));  // a still repeat
            const int32_t keep = t == 9 ? 0 : 1;
            Frame mine = f;
            NucBilIntensity(mine.data(), s.w, s.h, keep);
            ref.Call(f, s.w, s.h, keep);
            ASSERT_EQ(mine, f) << s.w << "x" << s.h << " call " << t;
            ASSERT_EQ(LibraryMap(n), ref.map) << s.w << "x" << s.h << " call " << t;
            const size_t blocks = static_cast<size_t>(s.w / 16) * static_cast<size_t>(s.h / 16);
            for (size_t b = 0; b < blocks; ++b)
                ASSERT_EQ(NucBlockMeans[b], ref.blockMeans[b]) << s.w << "x" << s.h << " call " << t << " block " << b;
            ASSERT_TRUE(std::equal(f.begin(), f.end(), irproc::NucCorrectedFrame.begin())) << s.w << "x" << s.h;
        }
    }
    });
}

// The learning pass alone, on every instruction set, against the plain form:
// sizes too small for the motion test ever to let it run from the export,
// every width from 1 to 70 and around 128 (no multiple of any vector length
// left out, strips narrower than a vector), one row or column, the strip
// boundaries and a large frame; corrected and raw frames unrelated to each
// other, so that the window sees weights at every distance, variances from
// 0 to the largest and errors of both signs. Corrected frames spanning at
// most 32767 levels take the 16-bit products, wider ones the 32-bit terms:
// both sides of that limit are covered, at the bottom and the top of the
// sample range.
TEST(NucExactness, LearningPassMatchesPlainTranscription) {
    struct Size {
        int32_t w, h;
    };
    std::vector<Size> sizes = {{4, 2}, {5, 3}, {5, 5}, {6, 7}, {17, 9}, {15, 16}, {16, 16}, {33, 31}, {1, 9}, {9, 1},
                               {StripWidth - 1, 6}, {StripWidth, 5}, {StripWidth + 1, 7}, {2 * StripWidth - 4, 5},
                               {2 * StripWidth - 3, 6}, {3 * StripWidth + 7, 5}, {640, 9}};
    for (int32_t w = 1; w <= 70; ++w) sizes.push_back({w, 6});
    for (int32_t w = 127; w <= 131; ++w) sizes.push_back({w, 7});
    struct Content {
        int lo, hi;        // corrected samples
        int rawLo, rawHi;  // input samples
    } contents[] = {
        {0, 65535, 0, 65535},    // full range: distances beyond the table, huge variances
        {1000, 1300, 0, 65535},  // distances across the whole table
        {990, 1010, 995, 1005},  // small distances, small variances
        {5000, 5003, 7, 7},      // a flat input: the gain at its ceiling
        {0, 3, 65532, 65535},
        // Nearly flat inputs (the gain near its ceiling, so that every
        // error counts) under corrected frames of wide spans:
        {0, 32767, 1000, 1002},      // the widest span of the 16-bit products, from 0
        {32768, 65535, 1000, 1002},  // and up to 65535
        {0, 32768, 1000, 1002},      // one level too wide: the 32-bit terms
        {32767, 65535, 1000, 1002},
        {65500, 65535, 1000, 1002},  // samples near the top
    };
    irproc_test::ForEachSimdTarget([&](const char*) {
        std::mt19937 rng(29);
        uint32_t seed = 500;
        auto check = [&](int32_t w, int32_t h, const Content& c) {
            const size_t n = static_cast<size_t>(w) * h;
            NucReference ref;
            ref.map = StartMap(n, rng);
            ref.corrected = irproc_test::RandomFrame(w, h, ++seed, c.lo, c.hi);
            // Its lo and hi samples side by side in the middle (inside a
            // window wherever the frame has centres).
            const size_t mid = static_cast<size_t>(h / 2) * w + static_cast<size_t>((w - 1) / 2);
            ref.corrected[mid] = static_cast<uint16_t>(c.lo);
            ref.corrected[mid + (w > 1 ? 1 : 0)] = static_cast<uint16_t>(c.hi);
            const Frame raw = irproc_test::RandomFrame(w, h, ++seed, c.rawLo, c.rawHi);
            LoadMap(ref.map);
            std::copy(ref.corrected.begin(), ref.corrected.end(), irproc::NucCorrectedFrame.begin());
            irproc::NucUpdateOffsets(raw.data(), w, h);
            ref.Learn(raw, w, h);
            ASSERT_EQ(LibraryMap(n), ref.map) << w << "x" << h << " samples " << c.lo << ".." << c.hi;
        };
        for (const Size& s : sizes)
            for (const Content& c : contents) check(s.w, s.h, c);
        // Input columns of base + (x % 5 == 0 ? 35353 : 0): every window
        // holds one raised column, so all have one variance: 199,999,999
        // (gain 1, every negative error becomes -1) or 200,000,000 (gain 0,
        // no error at all).
        for (const int32_t base : {14981, 14982})
            for (const int32_t w : {12, 37, 70, 131}) {
                const int32_t h = 8;
                const size_t n = static_cast<size_t>(w) * h;
                NucReference ref;
                ref.map = StartMap(n, rng);
                ref.corrected = irproc_test::RandomFrame(w, h, ++seed, 1000, 1300);
                Frame raw(n);
                for (size_t i = 0; i < n; ++i) raw[i] = static_cast<uint16_t>(base + (i % w % 5 == 0 ? 35353 : 0));
                LoadMap(ref.map);
                std::copy(ref.corrected.begin(), ref.corrected.end(), irproc::NucCorrectedFrame.begin());
                irproc::NucUpdateOffsets(raw.data(), w, h);
                const std::vector<int32_t> before = ref.map;
                ref.Learn(raw, w, h);
                ASSERT_EQ(LibraryMap(n), ref.map) << w << "x" << h << " base " << base;
                int32_t moved = 0;
                for (int32_t y = 2; y < h - 2; ++y)
                    for (int32_t x = 2; x < w - 2; ++x) moved += ref.map[y * w + x] != before[y * w + x];
                EXPECT_EQ(moved > 0, base == 14981) << w << "x" << h;
            }
        // Whole sensor frames: thermal-scene statistics, many strips; the
        // largest frame fills the stores, so the margins of the strips are
        // not read past the frame. The last one holds a single sample of
        // 65535 beside a 0, which turns the whole frame to the 32-bit terms.
        for (const Size& s : {Size{1280, 1024}, Size{1280, 1280}, Size{640, 512}}) {
            NucReference ref;
            ref.map = StartMap(static_cast<size_t>(s.w) * s.h, rng);
            ref.corrected = irproc_test::ThermalScene(s.w, s.h, 41, 3);
            if (s.w == 640) {
                ref.corrected[static_cast<size_t>(s.w) * 100 + 300] = 65535;
                ref.corrected[static_cast<size_t>(s.w) * 100 + 301] = 0;
            }
            const Frame raw = irproc_test::ThermalScene(s.w, s.h, 42, 5);
            LoadMap(ref.map);
            std::copy(ref.corrected.begin(), ref.corrected.end(), irproc::NucCorrectedFrame.begin());
            irproc::NucUpdateOffsets(raw.data(), s.w, s.h);
            ref.Learn(raw, s.w, s.h);
            ASSERT_EQ(LibraryMap(ref.map.size()), ref.map) << s.w << "x" << s.h;
        }
    });
}

// ---- learning a fixed pattern -------------------------------------------------

TEST(NucLearning, FixedOffsetPatternUnderAMovingSceneIsLearntAway) {
    const int32_t w = 64, h = 48;
    std::mt19937 rng(23);
    std::uniform_int_distribution<int32_t> pattern(-6, 6);
    std::vector<int32_t> fpn(static_cast<size_t>(w) * h);
    for (auto& v : fpn) v = pattern(rng);

    // A smooth textured scene drifting across the sensor and brightening,
    // so that every frame counts as moved.
    auto scene = [&](int32_t x, int32_t y, int32_t t) {
        return 4000 + 8 * t + static_cast<int32_t>(std::lround(40.0 * std::sin(0.03 * (x + 2 * t)) * std::cos(0.02 * (y - t))));
    };
    // Spread of (output - scene) over the interior with its mean removed:
    // the fixed pattern left in the frame.
    auto residual = [&](const Frame& out, int32_t t) {
        double s = 0, s2 = 0;
        int32_t count = 0;
        for (int32_t y = 3; y < h - 3; ++y)
            for (int32_t x = 3; x < w - 3; ++x) {
                const double d = out[static_cast<size_t>(y) * w + x] - scene(x, y, t);
                s += d;
                s2 += d * d;
                ++count;
            }
        return std::sqrt(s2 / count - (s / count) * (s / count));
    };

    std::vector<double> spread;
    for (int32_t t = 0; t < 16; ++t) {
        Frame f(static_cast<size_t>(w) * h);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                f[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(scene(x, y, t) + fpn[static_cast<size_t>(y) * w + x]);
        NucBilIntensity(f.data(), w, h, t == 0 ? 0 : 1);
        spread.push_back(residual(f, t));
    }
    EXPECT_GT(spread.front(), 3.0) << "the first output carries the whole pattern";
    EXPECT_LT(spread[5], 0.6 * spread.front());
    EXPECT_LT(spread.back(), 0.2 * spread.front()) << "first " << spread.front() << " last " << spread.back();
}

// ---- out-of-contract sizes ------------------------------------------------------

TEST(NucOutOfContract, RejectedSizesChangeNothing) {
    const int32_t w = 64, h = 48;
    Frame seed = irproc_test::ThermalScene(w, h, 9);
    NucBilIntensity(seed.data(), w, h, 0);
    const std::vector<int16_t> map(NucOffsetMap.begin(), NucOffsetMap.end());
    const std::vector<uint16_t> means(NucBlockMeans.begin(), NucBlockMeans.end());

    struct Case {
        int32_t w, h;
    } cases[] = {{0, 10}, {10, -1}, {3, 100}, {100, 1}, {1281, 1280}, {65536, 65536}, {-4, -2}};
    for (const Case& c : cases) {
        const int64_t n = static_cast<int64_t>(c.w) * c.h;
        Frame f = irproc_test::RandomFrame(n > 0 && n < 2000000 ? c.w : 8, n > 0 && n < 2000000 ? c.h : 8, 4);
        const Frame before = f;
        NucBilIntensity(f.data(), c.w, c.h, 0);
        EXPECT_EQ(f, before) << c.w << "x" << c.h;
        EXPECT_TRUE(std::equal(map.begin(), map.end(), NucOffsetMap.begin())) << c.w << "x" << c.h;
        EXPECT_TRUE(std::equal(means.begin(), means.end(), NucBlockMeans.begin())) << c.w << "x" << c.h;
    }
}

}  // namespace
