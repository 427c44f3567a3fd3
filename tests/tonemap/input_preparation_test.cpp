#include "tonemap/input_preparation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "irproc.h"
#include "support/frames.h"
#include "tonemap/bbhe_statistics.h"

namespace {

using irproc::BbheStats;
using Frame = std::vector<uint16_t>;

TEST(ImgPreProcess, MovesSignedSamplesToUnsigned) {
    const std::vector<int16_t> src = {-32768, -1, 0, 1, 32767};
    Frame dst(5, 0xAAAA);
    ImgPreProcess(src.data(), dst.data(), 5, 1);
    EXPECT_EQ(dst, (Frame{0, 32767, 32768, 32769, 65535}));
    // In place, through the same buffer.
    std::vector<int16_t> same = src;
    ImgPreProcess(same.data(), reinterpret_cast<uint16_t*>(same.data()), 1, 5);
    EXPECT_EQ(std::vector<uint16_t>(reinterpret_cast<uint16_t*>(same.data()),
                                    reinterpret_cast<uint16_t*>(same.data()) + 5),
              dst);
    Frame untouched(5, 7);
    ImgPreProcess(src.data(), untouched.data(), 0, 5);
    EXPECT_EQ(untouched, Frame(5, 7));
}

TEST(ImgDeMean, MovesTheMeanTo8192AndClampsTo14Bits) {
    // Mean 1000.5: 1000 -> trunc(8191.5) = 8191, 1001 -> 8192.
    Frame f = {1000, 1001};
    Frame dst(2);
    ImgDeMean(f.data(), dst.data(), 2, 1);
    EXPECT_EQ(dst, (Frame{8191, 8192}));

    // 9000 above the mean gives 16383; far below it gives 0; in place.
    Frame g(100, 20000);
    g[0] = 29000;
    g[1] = 5000;
    const double mean = (98 * 20000.0 + 29000 + 5000) / 100;
    ImgDeMean(g.data(), g.data(), 10, 10);
    EXPECT_EQ(g[0], 16383);
    EXPECT_EQ(g[1], 0);
    EXPECT_EQ(g[2], static_cast<uint16_t>(static_cast<int>(20000 - mean + 8192.0)));

    Frame none(4, 3);
    ImgDeMean(f.data(), none.data(), 0, 0);
    ImgDeMean(f.data(), none.data(), 65536, 65536);
    EXPECT_EQ(none, Frame(4, 3));
}

class Mapping12 : public ::testing::Test {
protected:
    void SetUp() override { BbheStats = {}; }
};

TiaoGuangParam Param12(float discard, int contrast, int brightness) {
    TiaoGuangParam p = irproc_test::DefaultParam();
    p.upperDiscard = p.lowerDiscard = discard;
    p.contrast = contrast;
    p.brightness = brightness;
    return p;
}

Frame Map12(const Frame& src, int w, int h, const TiaoGuangParam& p) {
    Frame dst(src.size(), 0xAAAA);
    Mapping14to12(src.data(), dst.data(), w, h, p);
    return dst;
}

// The 12-bit law written out from the statistics, for a sample s.
int64_t Law12(int64_t s, int contrast, int brightness) {
    const int64_t span = BbheStats.upperBound - BbheStats.lowerBound + 1;
    const int64_t minSpan = BbheStats.minSpan;
    const int64_t margin = span >= minSpan ? minSpan : static_cast<int64_t>((minSpan - span) * 0.5 + minSpan);
    int64_t gain = static_cast<int64_t>(2.0 * (1024 * 3686) * contrast) / ((span + margin) * 100);
    if (gain > 1024) gain = 1024;
    const int64_t q = (BbheStats.frameMean * gain) / 1024;
    const int64_t offset = static_cast<int64_t>(brightness * 2 * 2048 / 100.0 - static_cast<double>(q));
    const int64_t v = (s * gain) / 1024 + offset;
    return v < 0 ? 0 : (v > 4095 ? 4095 : v);
}

TEST_F(Mapping12, MinSpanDecidesTheWideningOfAConstantFrame) {
    // Constant 500, discards 10 per mille: bounds 500, span 1, frameMean
    // 500 n / (n + 1) = 499. Contrast 1: numerator 7548928.
    const Frame f(40 * 25, 500);
    const TiaoGuangParam p = Param12(10.0f, 1, 50);
    // Before any BBHE mix call, minSpan 0: the span of 1 is used as it is,
    // gain 75489 capped to 1024: 500 + trunc(2048 - 499) = 2049.
    EXPECT_EQ(Map12(f, 40, 25, p), Frame(f.size(), 2049));
    EXPECT_EQ(BbheStats.frameMean, 499);
    EXPECT_EQ(BbheStats.lowerBound, 500);
    EXPECT_EQ(BbheStats.upperBound, 500);
    // After a 14-bit BBHE mix call (minSpan 128): margin 191, gain
    // 7548928 / 19200 = 393; 500 -> 191 + trunc(2048 - 191) = 2048.
    BbheStats.minSpan = 128;
    EXPECT_EQ(Map12(f, 40, 25, p), Frame(f.size(), 2048));
    EXPECT_EQ(BbheStats.frameCount, 0u);  // the mapping does not advance the BBHE mix state
}

TEST_F(Mapping12, LawMatchesOnScenesAndPlacesTheMeanAt2048) {
    int meanSamples = 0;
    for (int contrast : {1, 20, 50, 150}) {
        for (int minSpan : {0, 64, 128}) {
            BbheStats.minSpan = minSpan;
            const Frame f = irproc_test::ThermalScene(67, 31, static_cast<uint32_t>(contrast + minSpan));
            const Frame out = Map12(f, 67, 31, Param12(5.0f, contrast, 50));
            for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(out[i], Law12(f[i], contrast, 50)) << contrast << " " << i;
            // A sample equal to frameMean lands exactly on 2048 at brightness 50.
            for (size_t i = 0; i < f.size(); ++i) {
                if (f[i] == BbheStats.frameMean) {
                    ASSERT_EQ(out[i], 2048);
                    ++meanSamples;
                }
            }
        }
    }
    EXPECT_GT(meanSamples, 0);
}

TEST_F(Mapping12, GainCapAndBoundsHoldWhereA32BitNumeratorWouldOverflow) {
    // contrast 300: 2 x 1024 x 3686 x 300 = 2.26e9 leaves int32; formed in
    // 64 bits the gain caps at 1024, one output level per input level.
    Frame f = irproc_test::RandomFrame(64, 16, 5, 0, 16383);
    f[0] = 0;
    f[1] = 16383;
    const Frame out = Map12(f, 64, 16, Param12(0.0f, 300, 50));
    ASSERT_EQ(BbheStats.lowerBound, 0);
    ASSERT_EQ(BbheStats.upperBound, 16383);
    const int64_t offset = 2048 - BbheStats.frameMean;
    for (size_t i = 0; i < f.size(); ++i) {
        const int64_t v = f[i] + offset;
        ASSERT_EQ(out[i], v < 0 ? 0 : (v > 4095 ? 4095 : v));
    }
    // Every brightness and contrast keeps the result within 12 bits.
    for (int brightness : {-1000, 0, 100, 5000}) {
        for (int contrast : {-50, 0, 50, 2000000000}) {
            for (uint16_t v : Map12(f, 64, 16, Param12(1.0f, contrast, brightness))) ASSERT_LE(v, 4095);
        }
    }
}

TEST_F(Mapping12, InPlaceHighSamplesAndEmptyFrames) {
    Frame f = irproc_test::ThermalScene(32, 8, 9);
    f[3] = 40000;  // out of contract: counted in the last bin, mapped by the law
    const Frame expected = Map12(f, 32, 8, Param12(5.0f, 50, 50));
    ASSERT_EQ(BbheStats.histogram[16383], 1u);
    Frame same = f;
    Mapping14to12(same.data(), same.data(), 32, 8, Param12(5.0f, 50, 50));
    EXPECT_EQ(same, expected);

    BbheStats = {};
    BbheStats.lowerBound = 17;
    Frame untouched(4, 9);
    Mapping14to12(f.data(), untouched.data(), 0, 4, Param12(5.0f, 50, 50));
    Mapping14to12(f.data(), untouched.data(), 65536, 65536, Param12(5.0f, 50, 50));
    EXPECT_EQ(untouched, Frame(4, 9));
    EXPECT_EQ(BbheStats.lowerBound, 17);
}

// The statistics Mapping14to12 runs over all samples, as it leaves them.
TEST_F(Mapping12, FrameStatisticsExchangeCrossedBoundsAndCountHighSamplesInTheLastBin) {
    Frame f(1000);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(i);
    // 600 per mille at each end: lower 599, upper 400, exchanged.
    Map12(f, 100, 10, Param12(600.0f, 50, 50));
    EXPECT_EQ(BbheStats.lowerBound, 400);
    EXPECT_EQ(BbheStats.upperBound, 599);
    EXPECT_EQ(BbheStats.dynamicRange, 200);
    int64_t sum = 0;
    for (int s = 400; s <= 599; ++s) sum += s;
    EXPECT_EQ(BbheStats.frameMean, sum / 201);

    Frame high(10, 20000);
    Map12(high, 10, 1, Param12(0.0f, 50, 50));
    EXPECT_EQ(BbheStats.histogram[16383], 10u);
    EXPECT_EQ(BbheStats.upperBound, 16383);
    // 20000 lies above the upper bound 16383: not in range, the mean is 0.
    EXPECT_EQ(BbheStats.frameMean, 0);
}

}  // namespace
