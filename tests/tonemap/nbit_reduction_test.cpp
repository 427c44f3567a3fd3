/*
 * Checks the reduction of 14-bit thermal frames to fewer bits: sampled histogram statistics, the
 * linear map built on them, the non-uniformity correction and re-centring that may come first, and
 * the exports that finish with a destriper. Expected values come from a slow reference written out
 * in the test, from hand-worked numbers, or from calling the stages one by one. The library keeps
 * its statistics in the global BbheStats, and bounds left by one call can feed the next, so the
 * tests reset, preload or read that state at definite points around the calls.
 */
#include "tonemap/nbit_reduction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "irproc.h"
#include "support/frames.h"
#include "tonemap/bbhe_sampled_stats.h"
#include "tonemap/bbhe_statistics.h"

namespace {

using irproc::BbheStats;
using Frame = std::vector<uint16_t>;

// Clears the shared statistics before each test, because kept bounds or a minSpan set by an
// earlier test would otherwise change the gain.
class NbitReduction : public ::testing::Test {
protected:
    void SetUp() override { BbheStats = {}; }
};

// lower and upper are discards in per mille of the frame's pixel count; contrast and brightness
// are percentages. Brightness 50 puts the mean at half the output range: 50 * 2 * 512 / 100 = 512
// for 10 bits.
struct Reduction {
    int bits = 10, step = 1, lower = 5, upper = 5, contrast = 50, brightness = 50;
};

// A plain transcription of the sampled statistics and the N-bit linear map,
// on a copy of BbheStats's bounds (kept when no bin qualifies) and minSpan.
Frame ReferenceMap(const Frame& f, int w, int h, const Reduction& r, int prevLo, int prevHi, int minSpan) {
    const int64_t n = static_cast<int64_t>(w) * h, k = r.step;
    std::vector<int64_t> hist(16384, 0);
    int64_t sum = 0;
    for (int64_t y = 0; y < h; y += k) {
        for (int64_t x = 0; x < w; x += k) {
            const int s = f[static_cast<size_t>(y * w + x)];
            // Samples above 16383 share the last bin, while the sum below takes their full value.
            ++hist[s > 16383 ? 16383 : s];
            sum += s;
        }
    }
    // The divisor is the pixel count over step squared, not the number of samples visited. For
    // 33x17 with step 2 it is 561 / 4 = 140, although the loops read 17 * 9 = 153 samples. A step
    // squared above n would make it zero.
    const int64_t mean = sum / (n / (k * k));
    const int64_t lowerT = n * r.lower / 1000, upperT = n * r.upper / 1000;
    int64_t lo = prevLo, hi = prevHi, run = 0;
    for (int b = 0; b < 16384; ++b) {
        run += hist[static_cast<size_t>(b)];
        // Sampled counts are scaled by step squared to compare with a full-frame threshold. A
        // threshold of 0 is met at once, giving bound 0 here and 16383 in the scan from the top.
        if (run * k * k >= lowerT) {
            lo = b;
            break;
        }
    }
    // The second scan starts afresh and ignores the first, so large discards can leave hi below
    // lo.
    run = 0;
    for (int b = 16383; b >= 0; --b) {
        run += hist[static_cast<size_t>(b)];
        if (run * k * k >= upperT) {
            hi = b;
            break;
        }
    }
    const int64_t levels = int64_t{1} << r.bits, half = levels / 2;
    const int64_t usable = static_cast<int64_t>(levels * 0.9);
    const int64_t span = hi - lo + 1;
    // A span narrower than minSpan gets extra margin, which lowers the gain. With minSpan 128 and
    // span 1 this is 127 * 0.5 + 128 = 191.5, cut to 191.
    const int64_t margin = span >= minSpan ? minSpan : static_cast<int64_t>((minSpan - span) * 0.5 + minSpan);
    int64_t gain = static_cast<int64_t>(2.0 * (1024 * usable) * r.contrast) / ((span + margin) * 100);
    // 1024 is a gain of 1.0, so the map may compress the input but never stretches it.
    if (gain > 1024) gain = 1024;
    const int64_t q = mean * gain / 1024;
    // The subtraction happens in double and the result is truncated once, toward zero; the order
    // matters when brightness gives a fractional level.
    const int64_t offset = static_cast<int64_t>(r.brightness * 2 * half / 100.0 - static_cast<double>(q));
    Frame out(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        const int64_t v = f[i] * gain / 1024 + offset;
        out[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > levels - 1 ? levels - 1 : v));
    }
    return out;
}

// Takes the frame by value because the map works in place; the caller's copy survives for
// comparison. BbheStats is still updated by the call.
Frame Mapped(Frame f, int w, int h, const Reduction& r) {
    irproc::NbitLinearMap(f.data(), w, h, r.bits, r.step, r.lower, r.upper, r.contrast, r.brightness);
    return f;
}

TEST_F(NbitReduction, LinearMapMatchesItsTranscription) {
    const std::vector<std::pair<int, int>> sizes = {{1, 1}, {1, 40}, {37, 1}, {33, 17}, {64, 48}};
    // The seed selects the picture and the parameters, and advances only for combinations that
    // run. Seed 1 gives a thermal scene with discards 1 and 1, contrast 11 and brightness 1.
    uint32_t seed = 1;
    for (const auto& size : sizes) {
        for (int bits : {1, 8, 10, 12, 14, 16}) {
            for (int step : {1, 2, 3}) {
                // Skips steps whose square exceeds the pixel count, such as step 2 on 1x1, where
                // the reference would divide by zero.
                if (static_cast<int64_t>(step) * step > static_cast<int64_t>(size.first) * size.second) continue;
                for (int minSpan : {0, 128}) {
                    const Reduction r{bits, step, static_cast<int>(seed % 20), static_cast<int>(seed % 13),
                                      10 + static_cast<int>(seed % 90), static_cast<int>(seed % 101)};
                    const Frame f = seed % 2 ? irproc_test::ThermalScene(size.first, size.second, seed)
                                             : irproc_test::RandomFrame(size.first, size.second, seed, 0, 16383);
                    BbheStats.minSpan = minSpan;
                    // Read before the map runs, since it overwrites the bounds and the reference
                    // needs the previous ones. The two arguments of the assertion have no fixed
                    // evaluation order.
                    const int lo = BbheStats.lowerBound, hi = BbheStats.upperBound;
                    ASSERT_EQ(Mapped(f, size.first, size.second, r),
                              ReferenceMap(f, size.first, size.second, r, lo, hi, minSpan))
                        << size.first << "x" << size.second << " bits " << bits << " step " << step;
                    ++seed;
                }
            }
        }
    }
}

TEST_F(NbitReduction, TenBitsPlaceTheMeanAt512) {
    Frame f(80 * 60);
    // 7 and 200 share no factor, so the 4800 pixels hit each value from 1000 to 1199 exactly 24
    // times. The average 1099.5 truncates to 1099.
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(1000 + (i * 7) % 200);  // mean 1099
    const Frame out = Mapped(f, 80, 60, Reduction{});
    int hits = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        ASSERT_LE(out[i], 1023);
        if (f[i] == BbheStats.frameMean) {
            ASSERT_EQ(out[i], 512);
            ++hits;
        }
    }
    // Without this the test would pass even if no pixel equalled the mean.
    EXPECT_GT(hits, 0);
}

TEST_F(NbitReduction, OffsetIsTruncatedInDoublePrecision) {
    // Constant 400, bits 10, brightness 33, minSpan 0, discards 100 per
    // mille: span 1, gain 1024, q = 400: offset = trunc(337.92 - 400) = -62
    // (an integer division first would give 337 - 400 = -63), so 400 maps
    // to 338.
    const Frame f(16, 400);
    Reduction r;
    r.brightness = 33;
    // 16 * 100 / 1000 = 1 pixel at each end puts both bounds on 400. The default 5 per mille would
    // give threshold 0, hence bounds 0 and 16383 and a far smaller gain.
    r.lower = r.upper = 100;
    EXPECT_EQ(Mapped(f, 4, 4, r), Frame(16, 338));
}

TEST_F(NbitReduction, SampledStatisticsOnA640x512FrameWithStep2) {
    Frame f = irproc_test::ThermalScene(640, 512, 2);
    f[0] = 30000;  // a sampled pixel beyond 14 bits: bin 16383, full value in the sum
    irproc::BbheSampledStats(f.data(), 640, 512, 2, 10, 10);
    uint64_t counted = 0;
    for (uint32_t c : BbheStats.histogram) counted += c;
    // Step 2 visits 320 x 256 positions.
    EXPECT_EQ(counted, 81920u);
    EXPECT_EQ(BbheStats.histogram[16383], 1u);
    int64_t sum = 0;
    for (int y = 0; y < 512; y += 2)
        for (int x = 0; x < 640; x += 2) sum += f[static_cast<size_t>(y) * 640 + x];
    EXPECT_EQ(BbheStats.frameMean, sum / 81920);
    // Thresholds 327680 x 10 / 1000 = 3276 against counts times 4: the
    // lower bound is the first bin where the sampled count reaches 819.
    int64_t run = 0;
    int lower = -1;
    for (int b = 0; b < 16384 && lower < 0; ++b) {
        run += BbheStats.histogram[b];
        if (run * 4 >= 3276) lower = b;
    }
    EXPECT_EQ(BbheStats.lowerBound, lower);
    EXPECT_EQ(BbheStats.dynamicRange, BbheStats.upperBound - BbheStats.lowerBound + 1);
}

TEST_F(NbitReduction, CrossedBoundsStayCrossedAndUnqualifiedBoundsAreKept) {
    Frame f(1000);
    // Values 0 to 999 occur once each, so 600 per mille asks for 600 pixels: bin 599 counting up,
    // bin 400 counting down.
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(i);
    irproc::BbheSampledStats(f.data(), 100, 10, 1, 600, 600);
    EXPECT_EQ(BbheStats.lowerBound, 599);
    EXPECT_EQ(BbheStats.upperBound, 400);
    // The inclusive span would be 400 - 599 + 1 = -198; the stored range is expected to be 0
    // instead.
    EXPECT_EQ(BbheStats.dynamicRange, 0);
    // 2000 per mille: no bin qualifies at either end, the bounds stay.
    irproc::BbheSampledStats(f.data(), 100, 10, 1, 2000, 2000);
    EXPECT_EQ(BbheStats.lowerBound, 599);
    EXPECT_EQ(BbheStats.upperBound, 400);
}

TEST_F(NbitReduction, MinSpanWidensOnlyAfterABbheMixCall) {
    // Constant 1000, contrast 5, bits 10: usable 921, numerator 9431040.
    const Frame f(64, 1000);
    Reduction r;
    r.contrast = 5;
    r.lower = r.upper = 100;  // 6 pixels at each end: both bounds 1000, span 1
    // minSpan 0: span 1, gain 94310 capped to 1024; 1000 -> 512.
    Frame before = Mapped(f, 8, 8, r);
    EXPECT_EQ(before, Frame(64, 512));
    // minSpan 128: margin 191, gain 9431040 / 19200 = 491.
    BbheStats.minSpan = 128;
    Frame g(64, 1000);
    // One brighter pixel is below the 6-pixel threshold, so the upper bound stays at 1000 while
    // the frame gains a difference to measure.
    g[0] = 1200;
    const Frame out = Mapped(g, 8, 8, r);
    EXPECT_EQ(BbheStats.lowerBound, 1000);
    EXPECT_EQ(BbheStats.upperBound, 1000);
    // Subtracting two outputs cancels the offset and exposes the gain: 575 - 479 = 96, where a
    // gain of 1024 would give 200.
    EXPECT_EQ(out[0] - out[1], (1200 * 491) / 1024 - (1000 * 491) / 1024);
}

TEST_F(NbitReduction, GainNumeratorBeyond32BitsIsFormedIn64) {
    // bits 16, contrast 20: 2 x 1024 x 58982 x 20 = 2.4e9 > 2^31; the gain
    // caps at 1024, so samples keep their distances.
    Frame f = irproc_test::RandomFrame(40, 20, 8, 0, 16383);
    Reduction r;
    r.bits = 16;
    r.contrast = 20;
    // Zero discards stretch the bounds over 0 to 16383, so the gain before the cap is 2415902720 /
    // 1638400 = 1474.
    r.lower = r.upper = 0;
    const Frame out = Mapped(f, 40, 20, r);
    for (size_t i = 1; i < f.size(); ++i) ASSERT_EQ(out[i] - out[0], f[i] - f[0]);
}

TEST(NucCorrection, WorkedSamples) {
    struct Case {
        uint16_t s, offset, gain;
        int32_t level;
        uint16_t expected;
    };
    // Expected values follow ((s - offset) * gain >> 13) + level, clamped to 0..16383. In the last
    // row the product gives 524272, and adding the level passes the 32-bit maximum, so the sum
    // must be wide too.
    const Case cases[] = {
        {1000, 0, 8192, 0, 1000},      // gain 1.0, offset 0: unchanged
        {1000, 0, 8192, 500, 1500},    // + nucLevel
        {16000, 0, 8192, 1000, 16383}, // clamped above
        {1001, 0, 4096, 0, 500},       // halved, rounding down
        {1, 2, 4096, 10, 9},           // -4096 >> 13 = -1 (toward minus infinity)
        {0, 65535, 65535, 0, 0},       // product below -2^31: formed in 64 bits, clamped
        {65535, 0, 65535, -2147483647, 0},
        {65535, 0, 65535, 2147483647, 16383},
    };
    for (const Case& c : cases) EXPECT_EQ(irproc::NucCorrectSample(c.s, c.offset, c.gain, c.level), c.expected) << c.s;
}

TEST(NbitRecentre, MovesTheMeanTo8192Modulo65536) {
    Frame f(100, 10000);
    f[0] = 1000;
    f[1] = 19000;  // the mean stays 10000
    irproc::NbitRecentre(f.data(), 100);
    // The shift is 8192 - 10000 = -1808; 1000 becomes -808, which wraps to 65536 - 808 = 64728
    // rather than clamping to 0.
    EXPECT_EQ(f[0], 64728);
    EXPECT_EQ(f[1], 17192);
    EXPECT_EQ(f[2], 8192);
}

// The exports are the linear map followed by a direct call of the 10-bit
// destriper with the same frame and parameters.
TEST_F(NbitReduction, ExportsEndWithTheDestriperAsADirectCallWould) {
    const int w = 48, h = 20;
    Frame scene = irproc_test::ThermalScene(w, h, 6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 5) scene[static_cast<size_t>(y) * w + x] += 40;  // stripes
    const Reduction r{10, 2, 5, 5, 60, 45};
    const int limit = 0x10000 + 30;  // only the low 16 bits count: 30

    Frame expected = Mapped(scene, w, h, r);
    RemoveVecStripeNoise10bit(expected.data(), w, h, 60, 7, 1000, 30, 10);
    Frame got = scene;
    // Returns to the state the expected frame started from, so both runs see the same previous
    // bounds.
    BbheStats = {};
    NbitDeStripe(got.data(), w, h, r.bits, r.step, r.lower, r.upper, r.contrast, r.brightness, 60, 7, 1000, limit);
    EXPECT_EQ(got, expected);

    // NUC with gain 8192, offset 0, level 300, then the re-centring.
    const Frame zero(scene.size(), 0), unity(scene.size(), 8192);
    BbheStats = {};
    Frame nuc = scene;
    // The correction must precede the re-centring, which takes its mean from the corrected
    // samples; the map and destriper follow.
    for (auto& s : nuc) s = irproc::NucCorrectSample(s, 0, 8192, 300);
    irproc::NbitRecentre(nuc.data(), w * h);
    Frame nucExpected = Mapped(nuc, w, h, r);
    RemoveVecStripeNoise10bit(nucExpected.data(), w, h, 60, 7, 1000, 30, 10);
    Frame nucGot = scene;
    BbheStats = {};
    NUCto10bitDeStripe(nucGot.data(), w, h, zero.data(), unity.data(), 300, r.bits, r.step, r.lower, r.upper,
                       r.contrast, r.brightness, 60, 7, 1000, limit);
    EXPECT_EQ(nucGot, nucExpected);
}

TEST_F(NbitReduction, OutOfContractCallsLeaveTheFrameAlone) {
    const Frame scene = irproc_test::ThermalScene(16, 8, 3);
    const Frame zero(scene.size(), 0), unity(scene.size(), 8192);
    struct Case {
        int w, h, bits, step;
    };
    // Bits outside 1..16, steps below 1, step 12 (144 exceeds 128 pixels), and empty or negative
    // sizes. The last size has 2^32 pixels, which wraps to 0 in 32 bits, and must be refused
    // before the 128-pixel buffer is read.
    const Case cases[] = {{16, 8, 0, 1}, {16, 8, 17, 1}, {16, 8, 10, 0}, {16, 8, 10, -3},
                          {16, 8, 10, 12}, {0, 8, 10, 1}, {16, -1, 10, 1}, {65536, 65536, 10, 1}};
    // A marker value: if a refused call still gathered statistics, the final check would find it
    // changed.
    BbheStats.lowerBound = 11;
    for (const Case& c : cases) {
        Frame f = scene;
        NbitDeStripe(f.data(), c.w, c.h, c.bits, c.step, 5, 5, 50, 50, 60, 7, 1000, 30);
        EXPECT_EQ(f, scene);
        NUCto10bitDeStripe(f.data(), c.w, c.h, zero.data(), unity.data(), 0, c.bits, c.step, 5, 5, 50, 50, 60, 7,
                           1000, 30);
        EXPECT_EQ(f, scene);
    }
    EXPECT_EQ(BbheStats.lowerBound, 11);
}

}  // namespace
