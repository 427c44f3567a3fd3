#include "frame/range_weights.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "support/frames.h"
#include "support/simd_targets.h"

namespace {

using irproc::StripeSmoothLinear;

struct Planes {
    std::vector<uint16_t> smoothed, meanWeight;
};

Planes Smooth(const std::vector<uint16_t>& f, int w, int h, int ww, int wh, int strength) {
    Planes p{std::vector<uint16_t>(f.size(), 0xBEEF), std::vector<uint16_t>(f.size(), 0xBEEF)};
    StripeSmoothLinear(f.data(), p.smoothed.data(), p.meanWeight.data(), w, h, ww, wh, strength);
    return p;
}

// The library's plain reference of the window mean (per cell, each
// coordinate fixed on its own, the plain weight line).
Planes Reference(const std::vector<uint16_t>& f, int w, int h, int ww, int wh, int strength) {
    Planes p{std::vector<uint16_t>(f.size(), 0xBEEF), std::vector<uint16_t>(f.size(), 0xBEEF)};
    irproc::StripeSmoothLinearReference(f.data(), p.smoothed.data(), p.meanWeight.data(), w, h, ww, wh, strength);
    return p;
}

TEST(RangeWeights, StripeFiltersUseEveryFifthStrength) {
    EXPECT_EQ(irproc::StripeWeightLine(5), 4);
    EXPECT_EQ(irproc::StripeWeightLine(12), 9);  // strength 12 uses the line of 10
    EXPECT_EQ(irproc::StripeWeightLine(104), 99);
    EXPECT_EQ(irproc::StripeWeightLine(-7), 4);
    EXPECT_EQ(irproc::StripeWeightLine(INT_MAX), 99);
    // The line of strength 10 at differences 0, 1 and past its cut-off of 30.
    EXPECT_EQ(irproc::StripeLinearWeightReference(10, 0), 4096);
    EXPECT_EQ(irproc::StripeLinearWeightReference(10, 1), 4100 - 159);
    EXPECT_EQ(irproc::StripeLinearWeightReference(10, 25), 125);
    EXPECT_EQ(irproc::StripeLinearWeightReference(10, 26), 0);
    EXPECT_EQ(irproc::StripeLinearWeightReference(10, 31), 0);
}

TEST(RangeWeights, LineOfStrengthTen) {
    const irproc::StripeLinearWeight weight = irproc::StripeLinearWeight::ForStrength(10);
    EXPECT_EQ(weight(0), 4096);
    EXPECT_EQ(weight(1), 3941);
    EXPECT_EQ(weight(26), 0);
    EXPECT_EQ(weight(65535), 0);
    EXPECT_EQ(weight(1 << 30), 0);  // no overflow far out
}

// The 16-bit form against the plain line, for every strength parameter
// (out-of-range ones clamped) and differences up to past every cut-off.
TEST(RangeWeights, StripeLinearWeightIsThePlainLine) {
    for (int strength = -3; strength <= 110; ++strength) {
        const irproc::StripeLinearWeight weight = irproc::StripeLinearWeight::ForStrength(strength);
        for (int d = 0; d <= 66000; d += d < 400 ? 1 : 997)
            ASSERT_EQ(weight(d), irproc::StripeLinearWeightReference(strength, d))
                << "strength " << strength << " d " << d;
    }
}

TEST(StripeSmoothLinear, FlatFrameKeepsValuesAndFullWeight) {
    const std::vector<uint16_t> flat(7 * 5, 1234);
    for (int strength : {5, 9, 10, 50, 104}) {
        const Planes p = Smooth(flat, 7, 5, 5, 3, strength);
        const uint16_t expected = strength < 10 ? 4067 : 4096;
        for (size_t i = 0; i < flat.size(); ++i) {
            ASSERT_EQ(p.smoothed[i], 1234);
            ASSERT_EQ(p.meanWeight[i], expected) << "strength " << strength;
        }
    }
}

TEST(StripeSmoothLinear, StepHigherThanCutoffIsNotBlurred) {
    // Left half 1000, right half 1100; strength 20 cuts off beyond 60 levels.
    const int w = 8, h = 4;
    std::vector<uint16_t> f(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f[y * w + x] = x < 4 ? 1000 : 1100;
    const Planes p = Smooth(f, w, h, 5, 1, 20);
    EXPECT_EQ(p.smoothed, f);
    // Column 3 sees columns 1..5 of which 3 lie on its side: 4096 * 3 / 5.
    EXPECT_EQ(p.meanWeight[3], 4096 * 3 / 5);
    EXPECT_EQ(p.meanWeight[4], 4096 * 3 / 5);
    EXPECT_EQ(p.meanWeight[0], 4096);
}

TEST(StripeSmoothLinear, EdgeCellsTakeTheEdgeOfTheCentresHalf) {
    // Width 3 with a 7-wide window: the centre column 0 lies in the left
    // half, so its cell past the right edge reads column 0, not column 2.
    const std::vector<uint16_t> f = {100, 110, 120};
    const Planes p = Smooth(f, 3, 1, 7, 1, 50);
    const Planes ref = Reference(f, 3, 1, 7, 1, 50);
    EXPECT_EQ(p.smoothed, ref.smoothed);
    EXPECT_EQ(p.meanWeight, ref.meanWeight);
    // Cells of pixel 0: column 0 three times past the left edge, 100, 110,
    // 120, then column 0 again past the right edge.
    const long long w10 = 4121 - 32 * 10, w20 = 4121 - 32 * 20;  // the line of strength 50
    EXPECT_EQ(p.smoothed[0], (100 * 5 * 4096 + 110 * w10 + 120 * w20) / (5 * 4096 + w10 + w20));
    EXPECT_EQ(p.meanWeight[0], (5 * 4096 + w10 + w20) / 7);
    // Pixel 2 lies in the right half: its cells past either edge read column 2.
    EXPECT_EQ(p.smoothed[2], (120 * 5 * 4096 + 110 * w10 + 100 * w20) / (5 * 4096 + w10 + w20));
}

TEST(StripeSmoothLinear, MatchesDirectTranscriptionOnRandomFrames) {
    struct Case {
        int w, h, ww, wh, strength;
    } cases[] = {{9, 7, 3, 3, 10}, {16, 5, 7, 1, 25}, {5, 9, 1, 5, 7}, {4, 3, 9, 7, 60}, {1, 6, 3, 3, 104}, {13, 11, 5, 5, 12}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        for (int k = 0; k < 5; ++k) {
            const auto f = irproc_test::RandomFrame(c.w, c.h, seed++, 1000, 1000 + 8 * c.strength);
            const Planes p = Smooth(f, c.w, c.h, c.ww, c.wh, c.strength);
            const Planes ref = Reference(f, c.w, c.h, c.ww, c.wh, c.strength);
            ASSERT_EQ(p.smoothed, ref.smoothed) << c.w << "x" << c.h << " s" << c.strength;
            ASSERT_EQ(p.meanWeight, ref.meanWeight) << c.w << "x" << c.h << " s" << c.strength;
        }
    }
}

// Every window width the row form takes (and the per-cell form past it), on
// frames narrower than the window, one pixel wide or high, and of full-range
// samples: flat bright windows make the largest sums (65535 x 4096 per cell).
TEST(StripeSmoothLinear, MatchesDirectTranscriptionOverSizesWindowsAndStrengths) {
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 3}, {5, 2}, {16, 3}, {31, 2}, {40, 2}};
    const struct {
        int lo, hi;
    } ranges[] = {{0, 65535}, {65400, 65535}, {1000, 1100}, {0, 20}};
    uint32_t seed = 500;
    for (const auto& size : sizes)
        for (int ww : {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 31, 33})
            for (int wh : {1, 3})
                for (int strength : {5, 9, 10, 37, 104})
                    for (const auto& range : ranges) {
                        const auto f = irproc_test::RandomFrame(size.w, size.h, seed++, range.lo, range.hi);
                        const Planes p = Smooth(f, size.w, size.h, ww, wh, strength);
                        const Planes ref = Reference(f, size.w, size.h, ww, wh, strength);
                        ASSERT_EQ(p.smoothed, ref.smoothed)
                            << size.w << "x" << size.h << " window " << ww << "x" << wh << " s" << strength;
                        ASSERT_EQ(p.meanWeight, ref.meanWeight)
                            << size.w << "x" << size.h << " window " << ww << "x" << wh << " s" << strength;
                    }
}

// Every strength of the twenty lines, on differences around each cut-off
// (where the line is near 0 and past it the weight must be 0) and on
// full-range samples, in the row form and the per-cell form.
TEST(StripeSmoothLinear, MatchesDirectTranscriptionForEveryStrength) {
    uint32_t seed = 3000;
    for (int strength = 5; strength <= 104; ++strength)
        for (const auto& window : {std::pair<int, int>{15, 1}, std::pair<int, int>{63, 1}, std::pair<int, int>{3, 3}})
            for (int range : {3 * strength + 20, 65535}) {
                const auto f = irproc_test::RandomFrame(70, 3, seed++, 30000, 30000 + range);
                const Planes p = Smooth(f, 70, 3, window.first, window.second, strength);
                const Planes ref = Reference(f, 70, 3, window.first, window.second, strength);
                ASSERT_EQ(p.smoothed, ref.smoothed) << "s" << strength << " window " << window.first;
                ASSERT_EQ(p.meanWeight, ref.meanWeight) << "s" << strength << " window " << window.first;
            }
}

// The windows one row high on every instruction set, against the plain
// reference: every width with windows from 1 to past the vector form's
// widest (65 and 67 take the scalar pairwise form), cycling through
// strengths (in range, at its ends and beyond them) and sample ranges
// (14-bit scenes, full-range noise, bright samples for the largest sums,
// differences around the cut-off).
TEST(StripeSmoothLinear, RowsMatchTheReferenceOnEveryInstructionSet) {
    const int strengths[] = {5, 9, 10, 37, 52, 100, 104, -3, 500};
    const struct {
        int lo, hi;
    } ranges[] = {{0, 16383}, {0, 65535}, {65300, 65535}, {1000, 1330}, {2000, 2040}};
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 7000;
        for (int w : irproc_test::SimdTestWidths())
            for (int ww : {1, 3, 7, 15, 31, 63, 65, 67}) {
                const int h = 1 + w % 3;
                const int strength = strengths[static_cast<size_t>(w + ww) % 9];
                const auto& range = ranges[static_cast<size_t>(w * 7 + ww) % 5];
                const auto f = range.lo == 0 && range.hi == 16383 ? irproc_test::ThermalScene(w, h, ++seed)
                                                                  : irproc_test::RandomFrame(w, h, ++seed, range.lo, range.hi);
                const Planes p = Smooth(f, w, h, ww, 1, strength);
                const Planes ref = Reference(f, w, h, ww, 1, strength);
                ASSERT_EQ(p.smoothed, ref.smoothed) << w << "x" << h << " window " << ww << " s" << strength;
                ASSERT_EQ(p.meanWeight, ref.meanWeight) << w << "x" << h << " window " << ww << " s" << strength;
            }
    });
}

// Lines of any int16 slope and base, on every instruction set, against the
// per-cell form with the same line: lines of strengths, a zero or negative
// slope, a base above slope x beyond (weights above 0 just before the
// cut-off) and products that wrap in int16, over every width, windows up to
// 31 and full-range or narrow samples.
TEST(StripeSmoothLinear, RowsOfAnyLineMatchThePerCellFormOnEveryInstructionSet) {
    const irproc::StripeLinearWeight lines[] = {
        {16, 4124, 313}, {312, 4067, 16}, {4, 4000, 50}, {0, 4096, 200}, {-5, 100, 200},
        {300, 4124, 200}, {-3000, -200, 20}, {113, 32767, 290}, {1, 0, 1},
    };
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 9100;
        for (int w : irproc_test::SimdTestWidths())
            for (int ww : {3, 15, 31}) {
                const irproc::StripeLinearWeight& line = lines[static_cast<size_t>(w + ww) % 9];
                const auto f = irproc_test::RandomFrame(w, 2, ++seed, w % 2 == 0 ? 0 : 1000,
                                                        w % 2 == 0 ? 65535 : 1000 + 3 * line.beyond);
                Planes p{std::vector<uint16_t>(f.size(), 0xBEEF), std::vector<uint16_t>(f.size(), 0xBEEF)};
                Planes ref = p;
                irproc::RangeWindowSmooth(f.data(), p.smoothed.data(), p.meanWeight.data(), w, 2, ww, 1, 4096, line);
                irproc::RangeWindowSmoothReference(f.data(), ref.smoothed.data(), ref.meanWeight.data(), w, 2, ww, 1,
                                                   line);
                ASSERT_EQ(p.smoothed, ref.smoothed) << w << " window " << ww << " slope " << line.slope;
                ASSERT_EQ(p.meanWeight, ref.meanWeight) << w << " window " << ww << " slope " << line.slope;
            }
    });
}

TEST(StripeSmoothLinear, StrengthTwelveActsAsTen) {
    const auto f = irproc_test::RandomFrame(20, 10, 99, 2000, 2100);
    const Planes a = Smooth(f, 20, 10, 5, 3, 10);
    const Planes b = Smooth(f, 20, 10, 5, 3, 12);
    EXPECT_EQ(a.smoothed, b.smoothed);
    EXPECT_EQ(a.meanWeight, b.meanWeight);
}

TEST(StripeSmoothLinear, OutOfContractArgumentsAreClampedOrIgnored) {
    const auto f = irproc_test::RandomFrame(6, 4, 5, 0, 300);
    // Strength below 5 acts as 5, above 104 as 104; even windows as the next odd size.
    EXPECT_EQ(Smooth(f, 6, 4, 3, 3, 0).smoothed, Smooth(f, 6, 4, 3, 3, 5).smoothed);
    EXPECT_EQ(Smooth(f, 6, 4, 3, 3, 5000).meanWeight, Smooth(f, 6, 4, 3, 3, 104).meanWeight);
    EXPECT_EQ(Smooth(f, 6, 4, 4, -2, 20).smoothed, Smooth(f, 6, 4, 5, 1, 20).smoothed);
    // An empty frame writes nothing.
    std::vector<uint16_t> s(4, 7), m(4, 7);
    StripeSmoothLinear(f.data(), s.data(), m.data(), 0, 4, 3, 3, 10);
    StripeSmoothLinear(f.data(), s.data(), m.data(), 4, -1, 3, 3, 10);
    EXPECT_EQ(s, std::vector<uint16_t>(4, 7));
    EXPECT_EQ(m, std::vector<uint16_t>(4, 7));
}

// Windows whose cell count the 64-bit sums cannot hold have their longer
// side (the width on a tie) shortened to the largest odd size within
// RangeWindowMaxCells = 2147549185 cells.
TEST(StripeSmoothLinear, WindowsOfTooManyCellsHaveTheirLongerSideShortened) {
    const struct {
        int ww, wh;    // given
        int ww2, wh2;  // acts as
    } cases[] = {
        {INT_MAX, INT_MAX, 1, INT_MAX},
        {3, INT_MAX, 3, 715849727},  // 2147549185 / 3 = 715849728, made odd
        {INT_MAX, 5, 429509837, 5},
        {65537, 65537, 32769, 65537},
        {INT_MAX - 1, 7, 306792740 - 1, 7},  // even sizes are made odd first
    };
    EXPECT_EQ(irproc::RangeWindowMaxCells, 2147549185);
    for (int w : {1, 3, 4})
        for (const auto& c : cases) {
            const auto f = irproc_test::RandomFrame(w, 3, 7 + c.ww % 5, 1000, 1100);
            const Planes got = Smooth(f, w, 3, c.ww, c.wh, 20);
            const Planes want = Smooth(f, w, 3, c.ww2, c.wh2, 20);
            EXPECT_EQ(got.smoothed, want.smoothed) << c.ww << "x" << c.wh;
            EXPECT_EQ(got.meanWeight, want.meanWeight) << c.ww << "x" << c.wh;
        }
}

}  // namespace
