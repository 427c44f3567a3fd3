// irproc_flat_field: the two-point correction in the fixed point of the
// N-bit reduction's correction step, keeping depth and level.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "irproc.h"
#include "nuc/flat_field.h"
#include "support/frames.h"

namespace {

using irproc_test::RandomFrame;

// The step as written, in signed 32-bit arithmetic (in contract for 14-bit
// data), with the clamp to [0, maxValue].
uint16_t Reference(int32_t s, int32_t offset, int32_t gain, int32_t level, int32_t maxValue) {
    const int32_t product = (s - offset) * gain;
    int32_t v = (product >> 13) + level;
    return static_cast<uint16_t>(v < 0 ? 0 : (v > maxValue ? maxValue : v));
}

TEST(FlatField, WorkedSamples) {
    struct Case {
        uint16_t s, offset, gain;
        int32_t level, maxValue;
        uint16_t want;
    } cases[] = {
        {6000, 6000, 8192, 7000, 16383, 7000},   // the flat level comes back as the map's mean
        {6100, 6000, 8192, 7000, 16383, 7100},   // a unit gain keeps the difference
        {6100, 6000, 4096, 7000, 16383, 7050},   // half gain halves it
        {5999, 6000, 4096, 7000, 16383, 6999},   // -1 x 0.5 rounds toward minus infinity
        {100, 9000, 8192, 1000, 16383, 0},       // clamped at 0
        {16000, 100, 16384, 7000, 16383, 16383}, // clamped at the 14-bit top
        {60000, 1000, 16384, 30000, 65535, 65535},
        {40000, 30000, 12288, 30000, 65535, 45000},  // 16-bit data keeps its depth
    };
    for (const Case& c : cases) {
        uint16_t image = c.s;
        irproc_flat_field(&image, 1, 1, &c.offset, &c.gain, c.level, c.maxValue);
        EXPECT_EQ(image, c.want) << c.s << " " << c.offset << " " << c.gain;
    }
}

TEST(FlatField, MatchesThirtyTwoBitStepOnFourteenBitFrames) {
    for (uint32_t seed = 1; seed <= 5; ++seed) {
        const int32_t w = static_cast<int32_t>(seed * 13 % 40) + 1, h = static_cast<int32_t>(seed * 7 % 30) + 1;
        std::vector<uint16_t> image = RandomFrame(w, h, seed), offset = RandomFrame(w, h, seed + 10);
        const std::vector<uint16_t> gain = RandomFrame(w, h, seed + 20, 0, 65535), before = image;
        const int32_t level = static_cast<int32_t>(seed * 1000);
        irproc_flat_field(image.data(), w, h, offset.data(), gain.data(), level, 16383);
        for (size_t i = 0; i < image.size(); ++i) {
            ASSERT_EQ(image[i], Reference(before[i], offset[i], gain[i], level, 16383)) << i;
        }
    }
}

TEST(FlatField, WithoutGainIsUnitGain) {
    std::vector<uint16_t> a = RandomFrame(17, 9, 3), offset = RandomFrame(17, 9, 4);
    std::vector<uint16_t> b = a, unit(a.size(), IRPROC_FLAT_FIELD_GAIN_ONE);
    irproc_flat_field(a.data(), 17, 9, offset.data(), nullptr, 8000, 16383);
    irproc_flat_field(b.data(), 17, 9, offset.data(), unit.data(), 8000, 16383);
    EXPECT_EQ(a, b);
}

TEST(FlatField, OutOfContractDoesNothingOrClamps) {
    std::vector<uint16_t> image = RandomFrame(4, 4, 1, 0, 65535);
    const std::vector<uint16_t> before = image, offset(16, 0), gain(16, 65535);
    irproc_flat_field(image.data(), 0, 4, offset.data(), nullptr, 0, 65535);
    irproc_flat_field(image.data(), -4, 4, offset.data(), nullptr, 0, 65535);
    irproc_flat_field(image.data(), 65536, 65536, offset.data(), nullptr, 0, 65535);
    irproc_flat_field(image.data(), 4, 4, nullptr, nullptr, 0, 65535);
    irproc_flat_field(nullptr, 4, 4, offset.data(), nullptr, 0, 65535);
    EXPECT_EQ(image, before);
    // Extreme level, gain and maxValue: clamped, nothing overflows.
    irproc_flat_field(image.data(), 4, 4, offset.data(), gain.data(), INT32_MAX, INT32_MAX);
    for (uint16_t v : image) EXPECT_EQ(v, 65535);
    irproc_flat_field(image.data(), 4, 4, gain.data(), gain.data(), INT32_MIN, -5);
    for (uint16_t v : image) EXPECT_EQ(v, 0);
}

}  // namespace
