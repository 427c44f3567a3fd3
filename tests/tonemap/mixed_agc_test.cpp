#include "tonemap/mixed_agc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "support/frames.h"
#include "support/simd_targets.h"
#include "tonemap/agc_statistics.h"
#include "tonemap/agc_statistics_simd.h"

namespace {

using irproc::AgcMixState;
using irproc::AgcStats;
using irproc_test::DefaultParam;

class MixedAgc : public ::testing::Test {
protected:
    void SetUp() override {
        AgcStats = {};
        AgcMixState = {};
    }
};

std::vector<uint8_t> Map(std::vector<uint16_t>& src, int w, int h, const TiaoGuangParam& p) {
    std::vector<uint8_t> dst(src.size(), 0xAA);
    MixTiaoGuangDll(src.data(), dst.data(), w, h, p);
    return dst;
}

// A plain transcription of the statistics stage and both mapping stages,
// pixel by pixel in 32-bit arithmetic, with a state of its own. It is the
// reference the library (which tabulates its mapping) must match byte for byte.
struct ReferenceAgc {
    std::vector<uint32_t> hist = std::vector<uint32_t>(16384);
    int lowerBound = 0, upperBound = 0, frameMean = 0, dynamicRange = 0;
    int prevLower = 0, prevUpper = 0, prevMean = 0;
    std::vector<uint32_t> prevCdf = std::vector<uint32_t>(16384);
    uint32_t frameCount = 0;

    void Stats(uint16_t* f, int n, const TiaoGuangParam& p) {
        std::fill(hist.begin(), hist.end(), 0u);
        long long sum = 0;
        if (p.dataMode == 1) {
            double total = 0;
            for (int i = 0; i < n; ++i) total += f[i];
            if (total / n > 24576.0)
                for (int i = 0; i < n; ++i) f[i] = static_cast<uint16_t>(std::clamp(f[i] - 32768, -8192, 8191) + 8192);
            for (int i = 0; i < n; ++i) {
                ++hist[f[i]];
                sum += f[i];
            }
        } else {
            for (int i = 0; i < n; ++i) {
                ++hist[f[i] >> 2];
                sum += f[i];
            }
        }
        frameMean = static_cast<int>(sum / n);
        const float nf = static_cast<float>(n);
        const int upperCount = static_cast<int>(nf * p.upperDiscard / 100);
        const int lowerCount = static_cast<int>(nf * p.lowerDiscard / 100);
        int run = 0;
        for (int b = 0; b < 16384; ++b) {
            run += static_cast<int>(hist[b]);
            if (run >= lowerCount) {
                lowerBound = p.dataMode == 0 ? b * 4 : b;
                break;
            }
        }
        run = 0;
        for (int b = 16383; b >= 0; --b) {
            run += static_cast<int>(hist[b]);
            if (run >= upperCount) {
                upperBound = p.dataMode == 0 ? b * 4 : b;
                break;
            }
        }
        dynamicRange = std::max(upperBound - lowerBound + 1, 0);
    }

    void Map(uint16_t* src, uint8_t* dst, int w, int h, const TiaoGuangParam& p) {
        const int n = w * h;
        const int minSpan = p.dataMode == 1 ? 128 : 64;
        Stats(src, n, p);
        if (frameCount == 0) prevLower = lowerBound, prevUpper = upperBound, prevMean = frameMean;
        std::vector<uint8_t> L(n), E(n);
        // Linear stage.
        const bool prev = p.usePrevStats == 1;
        const int lo = prev ? prevLower : lowerBound, hi = prev ? prevUpper : upperBound, m = prev ? prevMean : frameMean;
        const int span = hi - lo;
        const int margin = span >= minSpan ? minSpan : static_cast<int>((minSpan - span) * 0.5 + minSpan);
        int gain = static_cast<int>(2.0 * (p.outLevels * 1024) * p.contrast) / ((span + margin) * 100);
        gain = std::min(gain, (p.maxGain * 1024) / 100);
        const double target = p.brightness * 2 * 128 / 100.0;
        int offset = 0;
        if (p.linearAnchor == 1)
            offset = static_cast<int>(target - (lo + hi) * 0.5 * gain / 1024);
        else if (p.linearAnchor == 0)
            offset = static_cast<int>(target - (m * gain) / 1024);
        for (int i = 0; i < n; ++i) {
            const int v = (src[i] * gain) / 1024 + offset;
            L[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > p.outLevels - 1 ? p.outLevels - 1 : v));
        }
        // Equalisation stage.
        int total = 0;
        for (int b = 0; b < 16384; ++b) {
            int v = std::min(static_cast<int>(hist[b]), p.hePlateau);
            v += total;
            total = v;
            hist[b] = static_cast<uint32_t>(v);
        }
        if (frameCount == 0) prevCdf = hist;
        const int espan = prev ? prevUpper - prevLower : upperBound - lowerBound;
        const int used = static_cast<int>(std::min(espan * 0.0078125f, 1.0f) * p.outLevels);
        const int base = (p.outLevels - used) / 2, scale = (2 * used * p.contrast) / 100;
        const int shift = ((p.brightness - 50) * used) / 100;
        const std::vector<uint32_t>& P = prev ? prevCdf : hist;
        for (int i = 0; i < n; ++i) {
            const int k = p.dataMode == 1 ? src[i] : src[i] >> 2;
            const int e = static_cast<int>(P[k]) * scale / static_cast<int>(P[16383]);
            const int v = base + e + shift;
            E[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > p.outLevels - 1 ? p.outLevels - 1 : v));
        }
        prevCdf = hist;
        const int wgt = p.mixMode == 0 ? 0 : p.mixMode == 1 ? 1024 : std::clamp(dynamicRange, 102, 921);
        for (int i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(std::clamp((L[i] * (1024 - wgt) + E[i] * wgt) / 1024, 0, 255));
        ++frameCount;
        prevLower = lowerBound, prevUpper = upperBound, prevMean = frameMean;
    }
};

TEST_F(MixedAgc, StatisticsWorkedCases) {
    // A random 40x25 frame, and a ramp of 500 pixels holding the samples
    // 0..499 once each (one per bin in 14-bit mode, four per bin otherwise).
    const auto random = irproc_test::RandomFrame(40, 25, 3, 100, 16000);
    std::vector<uint16_t> ramp(500);
    for (int i = 0; i < 500; ++i) ramp[i] = static_cast<uint16_t>(i);
    struct Case {
        const std::vector<uint16_t>* frame;
        int width, height, dataMode;
        float lower, upper;
        int expectLower, expectUpper, expectRange;
    } cases[] = {
        {&random, 40, 25, 1, 0, 0, 0, 16383, 16384},  // discard 0: the first bin examined qualifies
        {&random, 40, 25, 0, 0, 0, 0, 65532, 65533},
        {&random, 40, 25, 2, 0, 0, 0, 16383, 16384},  // any other dataMode: bounds stay in bin units
        {&random, 40, 25, 1, 60, 60, -1, -1, 0},      // crossed bounds
        {&random, 40, 25, 1, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0,
         16383, 16384},                                  // NaN counts 0 pixels, like a discard of 0
        {&random, 40, 25, 0, -1e30f, -1e30f, 0, 65532, 65533},  // the count saturates at -2^31
        // 500 x 1.4 / 100 in single precision: multiplied first the count is
        // 7 (the bound passes 7 pixels), divided first it would be 6.
        {&ramp, 25, 20, 1, 1.4f, 1.4f, 6, 493, 488},
        {&ramp, 25, 20, 0, 1.4f, 1.4f, 4, 492, 489},  // bins 1 and 123, times 4
        {&ramp, 25, 20, 2, 1.4f, 1.4f, 1, 123, 123},  // the same bins, not scaled
    };
    for (const Case& c : cases) {
        TiaoGuangParam p = DefaultParam();
        p.dataMode = c.dataMode;
        p.lowerDiscard = c.lower;
        p.upperDiscard = c.upper;
        auto g = *c.frame;
        irproc::AgcFrameStats(g.data(), c.width, c.height, p);
        if (c.expectLower >= 0) {
            EXPECT_EQ(AgcStats.lowerBound, c.expectLower) << "dataMode " << c.dataMode << " discard " << c.lower;
            EXPECT_EQ(AgcStats.upperBound, c.expectUpper) << "dataMode " << c.dataMode << " discard " << c.upper;
        } else {
            EXPECT_GT(AgcStats.lowerBound, AgcStats.upperBound);
        }
        EXPECT_EQ(AgcStats.dynamicRange, c.expectRange);
    }
}

TEST_F(MixedAgc, StatisticsSixteenBitBoundsPassTenPixelsFromEachEnd) {
    // n = 1000, 1 % each end: 10 pixels. Samples 4 * i, i = 0..999, one per bin.
    std::vector<uint16_t> f(1000);
    for (int i = 0; i < 1000; ++i) f[i] = static_cast<uint16_t>(40 * i);
    TiaoGuangParam p = DefaultParam();
    p.dataMode = 0;
    irproc::AgcFrameStats(f.data(), 50, 20, p);
    EXPECT_EQ(AgcStats.lowerBound, (9 * 40 >> 2) * 4);
    EXPECT_EQ(AgcStats.upperBound, (990 * 40 >> 2) * 4);
    EXPECT_EQ(AgcStats.frameMean, 19980);
}

TEST_F(MixedAgc, StatisticsRecentreHighFourteenBitFramesInPlace) {
    std::vector<uint16_t> f(12, 30000);
    TiaoGuangParam p = DefaultParam();
    irproc::AgcFrameStats(f.data(), 4, 3, p);
    EXPECT_EQ(f, std::vector<uint16_t>(12, 5424));
    EXPECT_EQ(AgcStats.frameMean, 5424);
    // Large samples clamp at both ends of the 14-bit range.
    std::vector<uint16_t> g = {65535, 24000, 65535, 65535};
    irproc::AgcFrameStats(g.data(), 2, 2, p);
    EXPECT_EQ(g, (std::vector<uint16_t>{16383, 0, 16383, 16383}));
    // A mean of exactly 24576 is left alone; the out-of-range sample is
    // counted in the last bin.
    std::vector<uint16_t> h = {16383, 32769};
    irproc::AgcFrameStats(h.data(), 2, 1, p);
    EXPECT_EQ(h, (std::vector<uint16_t>{16383, 32769}));
    EXPECT_EQ(AgcStats.histogram[16383], 2u);
    EXPECT_EQ(AgcStats.frameMean, 24576);
}

TEST_F(MixedAgc, StatisticsKeepPreviousBoundWhenNoBinQualifies) {
    auto f = irproc_test::RandomFrame(10, 10, 8, 0, 16383);
    TiaoGuangParam p = DefaultParam();
    p.dataMode = 0;
    p.upperDiscard = 150.0f;  // first call of the process: nothing qualifies
    irproc::AgcFrameStats(f.data(), 10, 10, p);
    EXPECT_EQ(AgcStats.upperBound, 0);
    p.upperDiscard = 1.0f;
    irproc::AgcFrameStats(f.data(), 10, 10, p);
    const int found = AgcStats.upperBound;
    EXPECT_EQ(found % 4, 0);
    // Kept bounds are already in sample units and are not scaled again; a
    // huge discard (the count saturates at 2^31 - 1) keeps them too.
    for (float discard : {150.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
        p.upperDiscard = discard;
        irproc::AgcFrameStats(f.data(), 10, 10, p);
        EXPECT_EQ(AgcStats.upperBound, found) << discard;
    }
}

TEST_F(MixedAgc, ConstantFrameWorkedExample) {
    // 200 pixels, so that 1 % discards count 2 pixels and both bounds land
    // on the frame's single level.
    std::vector<uint16_t> f(200, 1000);
    const auto dst = Map(f, 20, 10, DefaultParam());
    EXPECT_EQ(AgcStats.lowerBound, 1000);
    EXPECT_EQ(AgcStats.upperBound, 1000);
    EXPECT_EQ(dst, std::vector<uint8_t>(200, 128));
    const irproc::AgcLinearMapping linear = irproc::AgcLinearMap(DefaultParam(), 128, 256);
    EXPECT_EQ(linear.gain, 1024);  // 1365 before the cap
    EXPECT_EQ(linear.offset, -872);
    // The linear stage alone and the equalisation alone give 128 too.
    for (int mix : {0, 1}) {
        TiaoGuangParam p = DefaultParam();
        p.mixMode = mix;
        EXPECT_EQ(Map(f, 20, 10, p), std::vector<uint8_t>(200, 128)) << "mixMode " << mix;
    }
    // Without the cap the gain is 1365.
    TiaoGuangParam p = DefaultParam();
    p.maxGain = 1000;
    EXPECT_EQ(irproc::AgcLinearMap(p, 128, 256).gain, 1365);
}

TEST_F(MixedAgc, BlendWeightFollowsDynamicRange) {
    EXPECT_EQ(irproc::AgcMixWeight(2, 50), 102);
    EXPECT_EQ(irproc::AgcMixWeight(2, 500), 500);
    EXPECT_EQ(irproc::AgcMixWeight(2, 2000), 921);
    EXPECT_EQ(irproc::AgcMixWeight(0, 500), 0);
    EXPECT_EQ(irproc::AgcMixWeight(1, 500), 1024);
}

TEST_F(MixedAgc, MatchesReferenceOverSequences) {
    // Random parameter sets over sequences of realistic and random frames,
    // small and large (the library tabulates above 65536 pixels), with and
    // without the previous frame's statistics.
    std::mt19937 rng(12345);
    const int sizes[][2] = {{37, 23}, {320, 256}, {5, 1}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        for (int seq = 0; seq < 4; ++seq) {
            AgcStats = {};
            AgcMixState = {};
            ReferenceAgc ref;
            for (int k = 0; k < 5; ++k) {
                TiaoGuangParam p = DefaultParam();
                p.dataMode = static_cast<int>(rng() % 2);
                p.lowerDiscard = static_cast<float>(rng() % 30) / 10.0f;
                p.upperDiscard = static_cast<float>(rng() % 30) / 10.0f;
                p.linearAnchor = static_cast<int>(rng() % 3);
                p.mixMode = static_cast<int>(rng() % 3);
                p.usePrevStats = static_cast<int>(rng() % 2);
                p.outLevels = 1 + static_cast<int>(rng() % 256);
                p.hePlateau = 1 + static_cast<int>(rng() % 400);
                p.brightness = static_cast<int>(rng() % 101);
                p.contrast = static_cast<int>(rng() % 101);
                p.maxGain = 10 + static_cast<int>(rng() % 400);
                std::vector<uint16_t> f;
                if (k % 2 == 0)
                    f = irproc_test::ThermalScene(w, h, rng(), k);
                else
                    f = irproc_test::RandomFrame(w, h, rng(), 0, p.dataMode == 1 ? (k == 3 ? 65535 : 16383) : 65535);
                if (p.dataMode == 0)
                    for (auto& v : f) v = static_cast<uint16_t>(v * 3);
                auto g = f;
                std::vector<uint8_t> expected(f.size());
                ref.Map(g.data(), expected.data(), w, h, p);
                const auto actual = Map(f, w, h, p);
                ASSERT_EQ(actual, expected) << w << "x" << h << " seq " << seq << " frame " << k;
                ASSERT_EQ(f, g);  // re-centring lands in the caller's buffer
                ASSERT_EQ(AgcMixState.prevMean, ref.prevMean);
                ASSERT_EQ(0, std::memcmp(AgcMixState.prevCdf, ref.prevCdf.data(), sizeof(AgcMixState.prevCdf)));
            }
        }
    }
}

TEST_F(MixedAgc, FirstCallIgnoresPreviousStatisticsFlag) {
    auto f = irproc_test::ThermalScene(64, 48, 1);
    auto g = f;
    TiaoGuangParam p = DefaultParam();
    const auto own = Map(f, 64, 48, p);
    AgcStats = {};
    AgcMixState = {};
    p.usePrevStats = 1;
    EXPECT_EQ(Map(g, 64, 48, p), own);
    EXPECT_EQ(AgcMixState.frameCount, 1u);
}

TEST_F(MixedAgc, PreviousStatisticsMapTheSecondFrameLikeTheFirst) {
    // With usePrevStats 1 the second frame is mapped through the first
    // frame's bounds, mean and cumulative histogram: mapping frame A after
    // frame A gives A's own mapping, whatever frame came second.
    auto a = irproc_test::ThermalScene(64, 48, 1);
    auto b = irproc_test::ThermalScene(64, 48, 2, 20);
    for (auto& v : b) v = static_cast<uint16_t>(v / 2 + 500);
    TiaoGuangParam p = DefaultParam();
    p.usePrevStats = 1;
    auto a1 = a;
    const auto first = Map(a1, 64, 48, p);
    auto b1 = b;
    const auto second = Map(b1, 64, 48, p);

    // Expected second output: b through a's statistics. Build it by mapping
    // b with a's statistics via the reference seeded by a.
    ReferenceAgc ref;
    auto a2 = a, b2 = b;
    std::vector<uint8_t> r1(a.size()), r2(a.size());
    ref.Map(a2.data(), r1.data(), 64, 48, p);
    ref.Map(b2.data(), r2.data(), 64, 48, p);
    EXPECT_EQ(first, r1);
    EXPECT_EQ(second, r2);
    p.usePrevStats = 0;
    auto b3 = b;
    EXPECT_NE(Map(b3, 64, 48, p), second);  // its own statistics differ
}

TEST_F(MixedAgc, EqualisationQuotientIsExactBeyondSixtyFourBitProducts) {
    // e = cdf[k] x scale / total, truncated toward zero, checked against
    // 128-bit arithmetic: shift is set so that the exact e lands on level 128
    // and an e off by one lands on 127 or 129.
    __extension__ typedef __int128 Wide;
    struct Case {
        uint32_t c, total;
        int64_t scale;
    } cases[] = {
        {3, 7, 10},                                     // 30 / 7 = 4
        {3, 7, -10},                                    // -30 / 7 = -4, not -5
        {1820000, 1820000, -5629155934208},             // product below -2^63
        {1234567, 2147483647, 5629155934207},           // remainder product near 2^62
        {2147483646, 2147483647, (int64_t{1} << 42) + 12345},  // product beyond 2^63
        {2147483646, 2147483647, -(int64_t{1} << 42) - 12345},
        {0, 2147483647, -(int64_t{1} << 42)},
        {81920, 81920, 512},                            // in contract: e = scale
        {40000, 81920, 256},
    };
    std::vector<uint32_t> cdf(16384, 0);
    for (const Case& t : cases) {
        cdf[5] = t.c;
        cdf[16383] = t.total;
        irproc::AgcEqualizeMapping map{};
        map.cdf = cdf.data();
        map.base = 0;
        map.outLevels = 256;
        map.fourteenBit = true;
        map.SetScale(t.scale);
        const int64_t exact = static_cast<int64_t>(static_cast<Wide>(t.c) * t.scale / t.total);
        map.shift = 128 - exact;
        EXPECT_EQ(map(5), 128) << t.c << " x " << t.scale << " / " << t.total;
    }
}

TEST_F(MixedAgc, PreviousStatisticsKeepTheNarrowBandOfANarrowFrame) {
    // A narrow 14-bit frame (span 63, so the equalisation uses 126 levels
    // from base 65) followed by a wide one, equalisation only. With
    // usePrevStats 1 the second frame keeps the first frame's band
    // [65, 65 + 126]: samples below the first frame's range map to 65, those
    // above it to 191. With its own statistics it would use all 256 levels.
    TiaoGuangParam p = DefaultParam();
    p.mixMode = 1;
    p.usePrevStats = 1;
    std::vector<uint16_t> narrow(200), wide(200);
    for (int i = 0; i < 200; ++i) {
        narrow[i] = static_cast<uint16_t>(1000 + i % 64);
        wide[i] = static_cast<uint16_t>(80 * i);
    }
    Map(narrow, 20, 10, p);
    ASSERT_EQ(AgcStats.upperBound - AgcStats.lowerBound, 63);
    auto second = wide;
    const auto banded = Map(second, 20, 10, p);
    EXPECT_EQ(*std::min_element(banded.begin(), banded.end()), 65);
    EXPECT_EQ(*std::max_element(banded.begin(), banded.end()), 191);
    EXPECT_EQ(banded.front(), 65);  // sample 0, below the narrow frame
    EXPECT_EQ(banded.back(), 191);  // sample 15920, above it
    // The current frame's span is wide: its own band is the full range
    // (sample 0 is 1 of 200 pixels, so it maps to 256 / 200 = 1).
    p.usePrevStats = 0;
    auto own = wide;
    const auto full = Map(own, 20, 10, p);
    EXPECT_EQ(full.front(), 1);
    EXPECT_EQ(full.back(), 255);
}

TEST_F(MixedAgc, OtherFlagValuesTakeTheirDefaultBranch) {
    // usePrevStats other than 1 maps with the frame's own statistics, as 0
    // does; a dataMode other than 0 and 1 bins and equalises 16-bit style
    // (index s >> 2, minSpan 64) with bounds in bin units. Each case maps a
    // frame after a different one and checks the second output against the
    // reference and against the case's default-branch twin.
    const auto a = irproc_test::ThermalScene(64, 48, 1);
    auto b = irproc_test::ThermalScene(64, 48, 2, 20);
    for (auto& v : b) v = static_cast<uint16_t>(v / 2 + 500);
    // Dark frames whose spans are below 64 bins, so that the linear stage
    // widens them by a minSpan-dependent margin without saturating.
    const auto c = irproc_test::RandomFrame(64, 48, 5, 0, 200);
    const auto d = irproc_test::RandomFrame(64, 48, 6, 20, 240);
    struct Case {
        const std::vector<uint16_t>*first, *second;
        int dataMode, usePrevStats, mixMode;
        int twinDataMode, twinUsePrevStats;  // same mapping expected
    } cases[] = {
        {&a, &b, 1, 2, 2, 1, 0},
        {&a, &b, 1, -1, 0, 1, 0},
        {&a, &b, 0, 2, 1, 0, 0},
        {&a, &b, 0, INT32_MIN, 2, 0, 0},
        // Spans of the scenes exceed 128 bins, so the equalisation alone does
        // not see the bounds' units and matches 16-bit data exactly.
        {&a, &b, 2, 0, 1, 0, 0},
        {&a, &b, 2, 5, 1, 0, 0},
        {&a, &b, 2, 1, 1, 0, 1},
        {&a, &b, 2, 4, 2, 2, 0},
        {&c, &d, 2, 3, 0, 2, 0},
        {&c, &d, 2, 7, 2, 2, 0},
        {&c, &d, 0, 7, 0, 0, 0},
    };
    auto sequence = [&](const Case& k, int dataMode, int usePrevStats) {
        AgcStats = {};
        AgcMixState = {};
        TiaoGuangParam p = DefaultParam();
        p.dataMode = dataMode;
        p.usePrevStats = usePrevStats;
        p.mixMode = k.mixMode;
        p.maxGain = 1000;  // the linear gain is not capped, so the margin shows
        auto first = *k.first, second = *k.second;
        Map(first, 64, 48, p);
        return Map(second, 64, 48, p);
    };
    for (const Case& k : cases) {
        const auto second = sequence(k, k.dataMode, k.usePrevStats);
        ReferenceAgc ref;
        TiaoGuangParam p = DefaultParam();
        p.dataMode = k.dataMode;
        p.usePrevStats = k.usePrevStats;
        p.mixMode = k.mixMode;
        p.maxGain = 1000;
        auto f1 = *k.first, f2 = *k.second;
        std::vector<uint8_t> r1(f1.size()), r2(f2.size());
        ref.Map(f1.data(), r1.data(), 64, 48, p);
        ref.Map(f2.data(), r2.data(), 64, 48, p);
        EXPECT_EQ(second, r2) << "dataMode " << k.dataMode << " usePrevStats " << k.usePrevStats;
        EXPECT_EQ(second, sequence(k, k.twinDataMode, k.twinUsePrevStats))
            << "dataMode " << k.dataMode << " usePrevStats " << k.usePrevStats;
    }
    // The previous frame's statistics do change the mapping, so the twins
    // above are not equal by accident.
    EXPECT_NE(sequence(cases[0], 1, 1), sequence(cases[0], 1, 0));
    EXPECT_NE(sequence(cases[9], 2, 1), sequence(cases[9], 2, 0));
}

TEST_F(MixedAgc, CallCountStopsAtItsLimitAndNeverSeedsAgain) {
    // The count of completed calls stops at 2^32 - 1 (the library's policy
    // for call counters): a stream of any length keeps mapping through the
    // previous frame's statistics instead of seeding them from its own frame
    // again as the first call does.
    const auto a = irproc_test::ThermalScene(64, 48, 1);
    auto b = irproc_test::ThermalScene(64, 48, 2, 20);
    for (auto& v : b) v = static_cast<uint16_t>(v / 2 + 500);
    TiaoGuangParam p = DefaultParam();
    auto b0 = b;
    const auto own = Map(b0, 64, 48, p);  // b with its own statistics
    p.usePrevStats = 1;
    for (uint32_t count : {0xFFFFFFFEu, 0xFFFFFFFFu}) {
        AgcStats = {};
        AgcMixState = {};
        auto a1 = a, b1 = b, a2 = a;
        Map(a1, 64, 48, p);
        AgcMixState.frameCount = count;
        EXPECT_NE(Map(b1, 64, 48, p), own) << count;  // mapped through the previous frame
        EXPECT_EQ(AgcMixState.frameCount, 0xFFFFFFFFu);
        Map(a2, 64, 48, p);
        auto b2 = b;
        EXPECT_NE(Map(b2, 64, 48, p), own) << count;
        EXPECT_EQ(AgcMixState.frameCount, 0xFFFFFFFFu);
    }
}

TEST_F(MixedAgc, OutputStaysBelowOutLevels) {
    auto f = irproc_test::RandomFrame(50, 40, 4);
    TiaoGuangParam p = DefaultParam();
    p.outLevels = 200;
    p.contrast = 100;
    const auto dst = Map(f, 50, 40, p);
    EXPECT_EQ(*std::max_element(dst.begin(), dst.end()), 199);
}

TEST_F(MixedAgc, OutOfContractInputIsSafe) {
    auto f = irproc_test::RandomFrame(16, 8, 6);
    TiaoGuangParam p = DefaultParam();
    // Empty frames change nothing, not even the state.
    std::vector<uint8_t> dst(f.size(), 0x55);
    MixTiaoGuangDll(f.data(), dst.data(), 0, 8, p);
    MixTiaoGuangDll(f.data(), dst.data(), -16, -8, p);
    MixTiaoGuangDll(f.data(), dst.data(), 65536, 65536, p);  // pixel count beyond int32
    EXPECT_EQ(dst, std::vector<uint8_t>(f.size(), 0x55));
    EXPECT_EQ(AgcMixState.frameCount, 0u);

    // hePlateau 0 acts as 1, outLevels outside 1..256 is clamped.
    auto g = f;
    TiaoGuangParam q = p;
    q.hePlateau = 0;
    const auto zero = Map(g, 16, 8, q);
    q.hePlateau = 1;
    AgcMixState = {};
    g = f;
    EXPECT_EQ(Map(g, 16, 8, q), zero);
    q.outLevels = 1000;
    g = f;
    const auto wide = Map(g, 16, 8, q);
    q.outLevels = 256;
    g = f;
    EXPECT_EQ(Map(g, 16, 8, q), wide);
    q.outLevels = -5;
    g = f;
    EXPECT_EQ(Map(g, 16, 8, q), std::vector<uint8_t>(f.size(), 0));

    // Discards far above 100 cross the bounds so that span + margin is 0:
    // the linear gain is 0 and the result is the offset alone.
    AgcStats = {};
    AgcMixState = {};
    std::vector<uint16_t> flat(10, 300);
    TiaoGuangParam r = p;
    r.dataMode = 0;
    r.mixMode = 0;
    r.lowerDiscard = 1000.0f;  // no bin qualifies: lowerBound stays at its old value
    AgcStats.lowerBound = 192;
    AgcStats.upperBound = 0;
    r.upperDiscard = 1000.0f;
    // span = 0 - 192 = -192, margin = (64 + 192) / 2 + 64 = 192: effective span 0.
    const auto crossed = Map(flat, 10, 1, r);
    EXPECT_EQ(crossed, std::vector<uint8_t>(10, 128));  // the target brightness

    // A lower bound kept far above the upper one makes span + margin
    // negative (span -3000, margin 1596): the formula gives a negative gain
    // (-3734 at contrast 1000), which inverts the linear stage, and a
    // negative band for the equalisation. Both follow the reference.
    for (int mix : {0, 2}) {
        AgcStats = {};
        AgcMixState = {};
        ReferenceAgc ref;
        std::vector<uint16_t> ramp(10);
        for (int i = 0; i < 10; ++i) ramp[i] = static_cast<uint16_t>(1000 * i);
        TiaoGuangParam t = p;
        t.dataMode = 0;
        t.mixMode = mix;
        t.lowerDiscard = 1000.0f;  // no bin qualifies: the bound set here is kept
        t.upperDiscard = 50.0f;    // 5 pixels from the top: 5000
        t.contrast = 1000;
        AgcStats.lowerBound = ref.lowerBound = 8000;
        auto r = ramp;
        std::vector<uint8_t> expected(ramp.size());
        ref.Map(r.data(), expected.data(), 10, 1, t);
        const auto inverted = Map(ramp, 10, 1, t);
        ASSERT_EQ(AgcStats.upperBound - AgcStats.lowerBound, -3000);
        EXPECT_EQ(irproc::AgcLinearMap(t, 64, 256).gain, -3734);
        EXPECT_EQ(inverted, expected) << "mixMode " << mix;
        if (mix == 0) {
            EXPECT_EQ(inverted.front(), 255);
            EXPECT_EQ(inverted.back(), 0);
        }
    }

    // Extreme contrast, gain cap and brightness do not overflow (the
    // sanitizer run checks that); the far negative brightness puts every
    // pixel of the linear stage at level 0.
    TiaoGuangParam s = p;
    s.mixMode = 0;
    s.contrast = 2000000000;
    s.maxGain = 2000000000;
    s.brightness = -2000000000;
    auto h = f;
    EXPECT_EQ(Map(h, 16, 8, s), std::vector<uint8_t>(f.size(), 0));

    // The equalisation's cdf x scale product needs more than 64 bits when a
    // large clipped total meets an extreme scale: a bright 16-bit frame leaves
    // lowerBound at 65532, a dark one with an unreachable lower discard keeps
    // it, so span = -65532, used = -131064 and scale = 2 x used x contrast /
    // 100 = -5629155934208 against cdf values of 1820000. The quotient is
    // still exact: base + e + shift = 65660 - 5629155934208 + 0 clamps to 0.
    AgcStats = {};
    AgcMixState = {};
    const int bw = 1400, bh = 1300;
    TiaoGuangParam big = p;
    big.dataMode = 0;
    big.mixMode = 1;
    big.hePlateau = 2000000000;
    std::vector<uint16_t> bright(static_cast<size_t>(bw) * bh, 65535);
    EXPECT_EQ(Map(bright, bw, bh, big), std::vector<uint8_t>(bright.size(), 128));  // span 0: mid-grey
    ASSERT_EQ(AgcStats.lowerBound, 65532);
    std::vector<uint16_t> dark(bright.size(), 0);
    big.lowerDiscard = 1000.0f;
    big.contrast = INT32_MAX;
    EXPECT_EQ(Map(dark, bw, bh, big), std::vector<uint8_t>(dark.size(), 0));
    ASSERT_EQ(AgcStats.upperBound - AgcStats.lowerBound, -65532);
    // The same scene with a positive scale lands every pixel at the top.
    big.contrast = INT32_MIN;
    auto dark2 = dark;
    EXPECT_EQ(Map(dark2, bw, bh, big), std::vector<uint8_t>(dark.size(), 255));
}

// The fast paths (one counting pass over four histograms, the mapping
// through a table of the frame's sample values) against the plain reference,
// byte for byte and state for state: the statistics stage alone (its
// histogram before any clipping) and whole calls in sequence (output, the
// caller's re-centred frame, AgcStats and AgcMixState), on every instruction
// set the dispatch may pick. Sizes around the unrolled steps and vector
// lengths, one row, one column, a frame with more sample values than pixels
// (mapped pixel by pixel); parameters at and beyond the ends of their ranges.
TEST_F(MixedAgc, FastPathsMatchTheReferenceStateForState) {
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes;
    for (int w = 1; w <= 70; ++w) sizes.push_back({w, 1 + w % 3});
    for (int w = 127; w <= 131; ++w) sizes.push_back({w, 2});
    for (const Size s : {Size{1, 77}, Size{300, 1}, Size{640, 512}}) sizes.push_back(s);
    const float discards[] = {0.0f, 0.5f, 1.0f, 30.0f, 150.0f, std::numeric_limits<float>::quiet_NaN()};
    irproc_test::ForEachSimdTarget([&](const char*) {
        std::mt19937 rng(99);
        for (const Size& s : sizes) {
            AgcStats = {};
            AgcMixState = {};
            irproc::AgcStatsRecord refStats = {};
            irproc::AgcMixStateRecord refState = {};
            for (int k = 0; k < 3; ++k) {
                TiaoGuangParam p = DefaultParam();
                p.dataMode = static_cast<int>(rng() % 3);
                p.lowerDiscard = discards[rng() % 6];
                p.upperDiscard = discards[rng() % 6];
                p.linearAnchor = static_cast<int>(rng() % 3);
                p.mixMode = static_cast<int>(rng() % 3);
                p.usePrevStats = static_cast<int>(rng() % 2);
                p.outLevels = static_cast<int>(rng() % 300) - 20;
                p.hePlateau = rng() % 8 == 0 ? 0 : 1 + static_cast<int>(rng() % 500);
                p.brightness = static_cast<int>(rng() % 140) - 20;
                p.contrast = static_cast<int>(rng() % 250);
                p.maxGain = static_cast<int>(rng() % 500);
                // Thermal scenes; full-range noise (14-bit samples beyond 16383,
                // more values than pixels); frames that lie high (re-centred in
                // 14-bit mode); a narrow band with a saturated last bin.
                std::vector<uint16_t> f;
                switch ((k + s.w) % 4) {
                    case 0: f = irproc_test::ThermalScene(s.w, s.h, rng(), k); break;
                    case 1: f = irproc_test::RandomFrame(s.w, s.h, rng(), 0, 65535); break;
                    case 2: f = irproc_test::RandomFrame(s.w, s.h, rng(), 20000, 65535); break;
                    default:
                        f = irproc_test::RandomFrame(s.w, s.h, rng(), 16300, 16383);
                        f[rng() % f.size()] = static_cast<uint16_t>(16384 + rng() % 40000);
                }
                const irproc::AgcStatsRecord startStats = AgcStats;
                auto g = f, h = f;
                irproc::AgcFrameStats(g.data(), s.w, s.h, p);
                const irproc::AgcStatsRecord fastStats = AgcStats;
                AgcStats = startStats;
                irproc::AgcFrameStatsReference(h.data(), s.w, s.h, p);
                ASSERT_EQ(0, std::memcmp(&fastStats, &AgcStats, sizeof AgcStats))
                    << s.w << "x" << s.h << " frame " << k;
                ASSERT_EQ(g, h);
                AgcStats = startStats;

                g = f;
                h = f;
                std::vector<uint8_t> fast(f.size(), 0x5A), plain(f.size(), 0xA5);
                MixTiaoGuangDll(g.data(), fast.data(), s.w, s.h, p);
                const irproc::AgcStatsRecord fastAfter = AgcStats;
                const irproc::AgcMixStateRecord fastState = AgcMixState;
                AgcStats = refStats;
                AgcMixState = refState;
                irproc::MixTiaoGuangReference(h.data(), plain.data(), s.w, s.h, p);
                ASSERT_EQ(fast, plain) << s.w << "x" << s.h << " frame " << k << " dataMode " << p.dataMode;
                ASSERT_EQ(g, h);
                ASSERT_EQ(0, std::memcmp(&fastAfter, &AgcStats, sizeof AgcStats));
                ASSERT_EQ(0, std::memcmp(&fastState, &AgcMixState, sizeof AgcMixState));
                refStats = AgcStats;
                refState = AgcMixState;
            }
        }
    });
}

// The statistics' vector pass: sum, smallest and largest sample, exact for
// every length, up to the largest frame of full-scale samples (the 32-bit
// partial sums are emptied before they can wrap), on every instruction set.
TEST_F(MixedAgc, SampleSummaryIsExactForEveryLength) {
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 1;
        for (const size_t n : {size_t{1}, size_t{2}, size_t{7}, size_t{31}, size_t{33}, size_t{64}, size_t{129},
                               size_t{1000}, size_t{1638400}}) {
            for (int full = 0; full < 2; ++full) {
                std::vector<uint16_t> f = full ? std::vector<uint16_t>(n, 65535)
                                               : irproc_test::RandomFrame(static_cast<int32_t>(n), 1, ++seed, 0, 65535);
                if (!full && n > 2) f[n / 2] = 0;
                uint64_t sum = 0;
                for (const uint16_t v : f) sum += v;
                const irproc::AgcSampleSummary got = irproc::AgcSummarizeSamplesSimd(f.data(), n);
                ASSERT_EQ(got.sum, sum) << n;
                ASSERT_EQ(got.low, *std::min_element(f.begin(), f.end())) << n;
                ASSERT_EQ(got.high, *std::max_element(f.begin(), f.end())) << n;
            }
        }
    });
}

}  // namespace
