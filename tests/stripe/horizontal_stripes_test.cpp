#include "stripe/horizontal_stripes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "frame/gauss_table.h"
#include "irproc.h"
#include "stripe/horizontal_stripes_simd.h"
#include "support/frames.h"
#include "support/simd_targets.h"

using namespace irproc;
using Frame = std::vector<uint16_t>;

namespace {

std::vector<uint16_t> Table(int32_t sigma) {
    std::vector<uint16_t> t(HorStripeGaussTableSize);
    BuildStripeGaussTable(t.data(), HorStripeGaussTableSize, sigma);
    return t;
}

// Plain transcription of the whole routine for in-contract parameters: its
// own table with a 32-bit divisor, the window gathered cell by cell with
// the centre row standing in for rows outside the frame.
Frame ReferenceRemove(const Frame& f, int32_t w, int32_t h, int32_t sigma, int32_t window, int32_t threshold,
                      int32_t limit) {
    int32_t table[1000];
    const int32_t d = -2 * sigma * sigma;
    for (int32_t i = 0; i < 1000; ++i) table[i] = static_cast<int32_t>(std::exp(i * i / static_cast<double>(d)) * 4096.0 + 0.5);
    const int32_t half = window / 2;
    Frame smoothed(f.size()), meanWeight(f.size());
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int32_t c = f[y * w + x];
            int64_t s = 0, wsum = 0;
            for (int32_t dy = -half; dy <= half; ++dy) {
                int32_t r = y + dy;
                if (r < 0 || r >= h) r = y;
                const int32_t v = f[r * w + x];
                const int32_t wt = table[std::min(std::abs(v - c), 999)];
                s += v * wt;
                wsum += wt;
            }
            smoothed[y * w + x] = static_cast<uint16_t>(s / wsum);
            meanWeight[y * w + x] = static_cast<uint16_t>(wsum / window);
        }
    }
    std::vector<int32_t> offset(static_cast<size_t>(h), 0);
    for (int32_t y = 0; y < h; ++y) {
        int32_t sum = 0, count = 0;
        for (int32_t x = 0; x < w; ++x) {
            if (meanWeight[y * w + x] > threshold) {
                int32_t r = f[y * w + x] - smoothed[y * w + x];
                r = r < -limit ? -limit : (r > limit ? limit : r);
                sum += r;
                ++count;
            }
        }
        if (count > 0) offset[y] = sum / count;
    }
    Frame out = f;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) out[y * w + x] = static_cast<uint16_t>(std::clamp(f[y * w + x] - offset[y], 0, 65535));
    return out;
}

// A thermal scene with a random offset added to every row.
Frame RowStriped(int32_t w, int32_t h, uint32_t seed, int amplitude) {
    Frame f = irproc_test::ThermalScene(w, h, seed);
    std::mt19937 rng(seed + 100);
    std::uniform_int_distribution<int> off(-amplitude, amplitude);
    for (int32_t y = 0; y < h; ++y) {
        const int o = off(rng);
        for (int32_t x = 0; x < w; ++x) f[y * w + x] = static_cast<uint16_t>(f[y * w + x] + o);
    }
    return f;
}

}  // namespace

TEST(HorStripeGaussTable, EntriesFollowTheGaussianOfSigma) {
    const std::vector<uint16_t> t50 = Table(50), t10 = Table(10);
    EXPECT_EQ(t50[0], 4096);
    EXPECT_EQ(t50[100], 554);
    EXPECT_EQ(t50[212], 1);
    EXPECT_EQ(t50[213], 0);
    EXPECT_EQ(t10[10], 2484);
    EXPECT_EQ(t10[42], 1);
    EXPECT_EQ(t10[43], 0);
    EXPECT_EQ(t50[999], 0);
    // The divisor is an integer: sigma 1 gives exp(-i^2 / 2).
    EXPECT_EQ(Table(1)[1], 2484);
    EXPECT_EQ(Table(1)[3], 46);
    // Out of contract: sigma 0 acts as 1, the sign of sigma does not matter,
    // and a sigma whose square would overflow 32 bits gives a flat table.
    EXPECT_EQ(Table(0), Table(1));
    EXPECT_EQ(Table(-10), t10);
    EXPECT_EQ(Table(40000)[999], 4095);
    EXPECT_EQ(Table(std::numeric_limits<int32_t>::min())[999], 4096);
}

TEST(HorStripeSmooth, WindowRepeatsCentreSamplePastTheEdges) {
    // One column 100, 110, 200 with a window of 5 at sigma 10: row 0 gathers
    // 100 three times, then 110 (weight 2484) and 200 (weight 0).
    const std::vector<uint16_t> t = Table(10);
    const Frame f = {100, 110, 200};
    Frame smoothed(3), meanWeight(3);
    HorStripeSmooth(f.data(), smoothed.data(), meanWeight.data(), 1, 3, 5, t.data());
    EXPECT_EQ(smoothed, (Frame{(3 * 100 * 4096 + 110 * 2484) / (3 * 4096 + 2484), 108, 200}));
    EXPECT_EQ(meanWeight, (Frame{(3 * 4096 + 2484) / 5, (3 * 4096 + 2484) / 5, 3 * 4096 / 5}));
}

TEST(RemoveHorStripeNoise, MatchesPlainTranscription) {
    const struct {
        int32_t w, h, sigma, window, threshold, limit;
    } cases[] = {
        {48, 40, 10, 5, 2000, 20}, {48, 40, 30, 9, 1000, 50}, {33, 17, 3, 3, 3000, 5},   {20, 12, 100, 1, 0, 100},
        {25, 30, 50, 15, -1, 1000}, {7, 3, 20, 31, 500, 30},  {1, 1, 10, 5, 0, 10},      {1, 9, 8, 7, 100, 10},
        {9, 1, 8, 7, 100, 10},      {16, 16, 1, 3, 0, 40000}, {40, 24, 999, 11, 3500, 7},
    };
    uint32_t seed = 1;
    for (const auto& c : cases) {
        for (int kind = 0; kind < 3; ++kind) {
            ++seed;
            Frame f = kind == 0   ? RowStriped(c.w, c.h, seed, 12)
                      : kind == 1 ? irproc_test::RandomFrame(c.w, c.h, seed, 0, 65535)
                                  : irproc_test::RandomFrame(c.w, c.h, seed, 8000, 8040);
            const Frame expected = ReferenceRemove(f, c.w, c.h, c.sigma, c.window, c.threshold, c.limit);
            RemoveHorStripeNoise(f.data(), c.w, c.h, c.sigma, c.window, c.threshold, c.limit);
            ASSERT_EQ(f, expected) << c.w << "x" << c.h << " sigma " << c.sigma << " window " << c.window
                                   << " kind " << kind;
        }
    }
}

// Every window height to 19 and a few beyond, on frames lower than the
// window, one pixel wide or high, of full-range samples (near the top of the
// range the window sums are largest), at extreme sigmas and parameters.
TEST(RemoveHorStripeNoise, MatchesPlainTranscriptionOverSizesAndWindows) {
    const struct {
        int32_t w, h;
    } sizes[] = {{1, 1}, {1, 2}, {2, 1}, {1, 15}, {3, 4}, {17, 2}, {9, 16}, {33, 20}};
    const struct {
        int32_t threshold, limit;
    } estimates[] = {{-1, 65535}, {2000, 30}, {4095, 1}};
    uint32_t seed = 700;
    for (const auto& size : sizes)
        for (int32_t window : {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 31, 41})
            for (int32_t sigma : {1, 20, 500, 32767})
                for (int kind = 0; kind < 4; ++kind) {
                    ++seed;
                    const auto& e = estimates[seed % 3];
                    Frame f = kind == 0   ? RowStriped(size.w, size.h, seed, 12)
                              : kind == 1 ? irproc_test::RandomFrame(size.w, size.h, seed, 0, 65535)
                              : kind == 2 ? irproc_test::RandomFrame(size.w, size.h, seed, 65500, 65535)
                                          : irproc_test::RandomFrame(size.w, size.h, seed, 8000, 8040);
                    const Frame expected = ReferenceRemove(f, size.w, size.h, sigma, window, e.threshold, e.limit);
                    RemoveHorStripeNoise(f.data(), size.w, size.h, sigma, window, e.threshold, e.limit);
                    ASSERT_EQ(f, expected) << size.w << "x" << size.h << " sigma " << sigma << " window " << window
                                           << " kind " << kind;
                }
}

namespace {

// The library's plain reference of the smoothing, for any table.
void ReferenceSmooth(const Frame& f, int32_t w, int32_t h, int32_t window, const std::vector<uint16_t>& table,
                     Frame& smoothed, Frame& meanWeight) {
    HorStripeSmoothReference(f.data(), smoothed.data(), meanWeight.data(), w, h, window, table.data());
}

}  // namespace

// Every window height the tool accepts (1..63), on the sensor-like heights
// and on frames lower than the window, at the tool's default sigma 40 and at
// sigmas whose tables reach far (the last entry non-zero) or not at all.
TEST(RemoveHorStripeNoise, MatchesPlainTranscriptionForEveryWindowHeight) {
    const struct {
        int32_t w, h;
    } sizes[] = {{13, 70}, {5, 31}, {3, 64}, {2, 9}};
    // On every instruction set the vector path may run on.
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 5000;
        for (const auto& size : sizes)
            for (int32_t window = 1; window <= 63; window += 2)
                for (int32_t sigma : {1, 40, 1000, 30000})
                    for (int kind = 0; kind < 3; ++kind) {
                        ++seed;
                        Frame f = kind == 0   ? RowStriped(size.w, size.h, seed, 40)
                                  : kind == 1 ? irproc_test::RandomFrame(size.w, size.h, seed, 0, 65535)
                                              : irproc_test::RandomFrame(size.w, size.h, seed, 65300, 65535);
                        const Frame expected = ReferenceRemove(f, size.w, size.h, sigma, window, 2048, 60);
                        RemoveHorStripeNoise(f.data(), size.w, size.h, sigma, window, 2048, 60);
                        ASSERT_EQ(f, expected) << size.w << "x" << size.h << " sigma " << sigma << " window "
                                               << window << " kind " << kind;
                    }
    });
}

// The smoothing's sums are sized from the table: tables whose entries or
// products d x entry are as large as 16 bits allow, a table with entry 0 of
// 0 (sums of weight 0 keep the centre), and random tables, over windows on
// both sides of where 32-bit sums stop being enough; with the whole width at
// once and with budgets for the sums that split the frame into strips of
// one column or of a few (the last one narrower).
TEST(HorStripeSmooth, MatchesPlainTranscriptionForAnyTable) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> entry(0, 65535);
    std::vector<std::vector<uint16_t>> tables = {Table(40), Table(32767), std::vector<uint16_t>(1000, 65535),
                                                 std::vector<uint16_t>(1000, 0)};
    std::vector<uint16_t> zeroFirst = Table(500);
    zeroFirst[0] = 0;
    tables.push_back(zeroFirst);
    std::vector<uint16_t> lastOnly(1000, 0);
    lastOnly[0] = 1;
    lastOnly[999] = 65535;
    tables.push_back(lastOnly);
    for (int k = 0; k < 3; ++k) {
        std::vector<uint16_t> t(1000);
        for (auto& e : t) e = static_cast<uint16_t>(entry(rng));
        tables.push_back(t);
    }
    const struct {
        int32_t w, h;
    } sizes[] = {{1, 1}, {7, 1}, {1, 40}, {9, 70}, {4, 3}};
    uint32_t seed = 9000;
    for (size_t ti = 0; ti < tables.size(); ++ti)
        for (const auto& size : sizes)
            for (int32_t window : {1, 3, 5, 7, 9, 11, 21, 33, 63, 101})
                for (int kind = 0; kind < 2; ++kind) {
                    const Frame f = kind == 0 ? irproc_test::RandomFrame(size.w, size.h, ++seed, 0, 65535)
                                              : irproc_test::RandomFrame(size.w, size.h, ++seed, 0, 3000);
                    Frame refSmoothed(f.size()), refMean(f.size());
                    ReferenceSmooth(f, size.w, size.h, window, tables[ti], refSmoothed, refMean);
                    for (size_t budget : {irproc::HorStripeRingBudget, size_t{1}, size_t{300}}) {
                        Frame smoothed(f.size()), meanWeight(f.size());
                        HorStripeSmooth(f.data(), smoothed.data(), meanWeight.data(), size.w, size.h, window,
                                        tables[ti].data(), budget);
                        ASSERT_EQ(smoothed, refSmoothed) << "table " << ti << " " << size.w << "x" << size.h
                                                         << " window " << window << " kind " << kind << " budget "
                                                         << budget;
                        ASSERT_EQ(meanWeight, refMean) << "table " << ti << " " << size.w << "x" << size.h
                                                       << " window " << window << " kind " << kind << " budget "
                                                       << budget;
                    }
                }
}

TEST(RemoveHorStripeNoise, RemovesRowOffsetsAndKeepsRealEdges) {
    const int32_t w = 64, h = 40;
    Frame clean(static_cast<size_t>(w * h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) clean[y * w + x] = static_cast<uint16_t>(5000 + 3 * x + (y >= 20 ? 4000 : 0));

    // Without stripes, the edge far beyond the range weight's reach is left
    // exactly as it is.
    Frame f = clean;
    RemoveHorStripeNoise(f.data(), w, h, 30, 9, 1000, 20);
    EXPECT_EQ(f, clean);

    std::mt19937 rng(9);
    std::uniform_int_distribution<int> off(-8, 8);
    std::vector<int> stripe(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
        stripe[y] = off(rng);
        for (int32_t x = 0; x < w; ++x) f[y * w + x] = static_cast<uint16_t>(clean[y * w + x] + stripe[y]);
    }
    RemoveHorStripeNoise(f.data(), w, h, 30, 9, 1000, 20);
    // Rows move as a whole, so the remaining stripe is one value per row.
    // Its row-to-row variation must be a fraction of the original one.
    std::vector<int> left(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
        left[y] = f[y * w] - clean[y * w];
        for (int32_t x = 1; x < w; ++x) ASSERT_EQ(f[y * w + x] - clean[y * w + x], left[y]) << x << "," << y;
    }
    int64_t before = 0, after = 0;
    for (int32_t y = 1; y < h; ++y) {
        before += (stripe[y] - stripe[y - 1]) * (stripe[y] - stripe[y - 1]);
        after += (left[y] - left[y - 1]) * (left[y] - left[y - 1]);
    }
    EXPECT_LT(after * 4, before);
    // The edge keeps its height up to the stripes left on its two rows.
    EXPECT_LE(std::abs((f[20 * w] - f[19 * w]) - 4000), 4);
}

TEST(RemoveHorStripeNoise, NeutralParametersLeaveTheFrameUnchanged) {
    const int32_t w = 40, h = 30;
    const Frame striped = RowStriped(w, h, 4, 10);
    Frame uniform(static_cast<size_t>(w * h), 7777);
    Frame f = uniform;
    RemoveHorStripeNoise(f.data(), w, h, 20, 7, 0, 50);
    EXPECT_EQ(f, uniform);

    const struct {
        int32_t threshold, limit;
    } cases[] = {{1000, 0}, {4096, 50}, {5000, 50}, {1000, -5}};
    for (const auto& c : cases) {
        f = striped;
        RemoveHorStripeNoise(f.data(), w, h, 20, 7, c.threshold, c.limit);
        EXPECT_EQ(f, striped) << c.threshold << " " << c.limit;
    }
    // A small limit bounds every row's correction.
    f = striped;
    RemoveHorStripeNoise(f.data(), w, h, 20, 7, 1000, 2);
    bool moved = false;
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_LE(std::abs(f[i] - striped[i]), 2);
        moved = moved || f[i] != striped[i];
    }
    EXPECT_TRUE(moved);
}

TEST(RemoveHorStripeNoise, TableIsRebuiltOnlyWhenSigmaOrWindowChange) {
    HorStripeGaussTable = {};
    const int32_t w = 12, h = 10;
    Frame f = RowStriped(w, h, 8, 6);
    RemoveHorStripeNoise(f.data(), w, h, 10, 5, 1000, 20);
    EXPECT_TRUE(HorStripeGaussTable.built);
    EXPECT_EQ(std::vector<uint16_t>(HorStripeGaussTable.entries, HorStripeGaussTable.entries + 1000), Table(10));

    // A marked entry survives calls with the same pair...
    HorStripeGaussTable.entries[500] = 777;
    RemoveHorStripeNoise(f.data(), w, h, 10, 5, 1000, 20);
    EXPECT_EQ(HorStripeGaussTable.entries[500], 777);
    // ...and a change of either parameter rebuilds the table.
    RemoveHorStripeNoise(f.data(), w, h, 10, 7, 1000, 20);
    EXPECT_EQ(HorStripeGaussTable.entries[500], 0);
    HorStripeGaussTable.entries[500] = 777;
    RemoveHorStripeNoise(f.data(), w, h, 11, 7, 1000, 20);
    EXPECT_EQ(std::vector<uint16_t>(HorStripeGaussTable.entries, HorStripeGaussTable.entries + 1000), Table(11));
    EXPECT_EQ(HorStripeGaussTable.sigma, 11);
    EXPECT_EQ(HorStripeGaussTable.windowHeight, 7);
}

TEST(HorStripeCorrect, ClampsToTheSampleRange) {
    Frame f = {10, 60, 65530, 100};
    const std::vector<int32_t> offsets = {50, -10};
    HorStripeCorrect(f.data(), 2, 2, offsets.data());
    EXPECT_EQ(f, (Frame{0, 10, 65535, 110}));
}

TEST(HorStripeRowOffsets, RowSumsOfWideRowsDoNotOverflow) {
    // 70000 residuals of 65535 (or -65535) sum far beyond 32 bits.
    const int32_t w = 70000;
    const Frame bright(w, 65535), dark(w, 0), flat(w, 4096);
    int32_t offset = 0;
    HorStripeRowOffsets(bright.data(), dark.data(), flat.data(), w, 1, 0, 65535, &offset);
    EXPECT_EQ(offset, 65535);
    HorStripeRowOffsets(dark.data(), bright.data(), flat.data(), w, 1, 0, 65535, &offset);
    EXPECT_EQ(offset, -65535);
    // Every other pixel qualifies: the mean of the qualifying ones only.
    Frame some = flat;
    for (int32_t x = 0; x < w; x += 2) some[x] = 0;
    HorStripeRowOffsets(bright.data(), dark.data(), some.data(), w, 1, 0, 1000, &offset);
    EXPECT_EQ(offset, 1000);
}

TEST(RemoveHorStripeNoise, RowOffsetBeyondSixteenBitsDoesNotWrap) {
    // The middle row lies 65535 above two black rows and, at a sigma so wide
    // that all weights are nearly 1, its mean residual is 43687: the row is
    // lowered to its smoothed value instead of being raised by a wrapped offset.
    const int32_t w = 4, h = 3;
    Frame f = {0, 0, 0, 0, 65535, 65535, 65535, 65535, 0, 0, 0, 0};
    const std::vector<uint16_t> t = Table(40000);
    Frame smoothed(f.size()), meanWeight(f.size());
    HorStripeSmooth(f.data(), smoothed.data(), meanWeight.data(), w, h, 3, t.data());
    ASSERT_GT(65535 - smoothed[4], 32767);
    RemoveHorStripeNoise(f.data(), w, h, 40000, 3, 0, 65535);
    for (int32_t x = 0; x < w; ++x) EXPECT_EQ(f[w + x], smoothed[4]);
}

TEST(RemoveHorStripeNoise, OutOfContractSizesAndParameters) {
    const int32_t w = 30, h = 20;
    const Frame striped = RowStriped(w, h, 6, 10);
    auto run = [&](int32_t sigma, int32_t window) {
        Frame f = striped;
        RemoveHorStripeNoise(f.data(), w, h, sigma, window, 1000, 30);
        return f;
    };
    EXPECT_EQ(run(20, 4), run(20, 5));
    EXPECT_EQ(run(0, 5), run(1, 5));
    EXPECT_NE(run(20, 5), striped);
    for (int32_t window : {0, -3, std::numeric_limits<int32_t>::min()}) EXPECT_EQ(run(20, window), striped) << window;
    // A window far taller than the frame is mostly the centre sample repeated:
    // no row moves by more than one level, and the call stays cheap.
    const Frame tall = run(20, std::numeric_limits<int32_t>::max());
    for (size_t i = 0; i < tall.size(); ++i) ASSERT_LE(std::abs(tall[i] - striped[i]), 1);

    // Empty and negative sizes return at once, without building the table.
    HorStripeGaussTable = {};
    Frame f = striped;
    RemoveHorStripeNoise(f.data(), 0, h, 20, 5, 1000, 30);
    RemoveHorStripeNoise(f.data(), w, -1, 20, 5, 1000, 30);
    RemoveHorStripeNoise(f.data(), 65536, 65536, 20, 5, 1000, 30);
    EXPECT_EQ(f, striped);
    EXPECT_FALSE(HorStripeGaussTable.built);
}

// A column of 65535 with a single 0, sigma 30000 (entries near 4096 up to
// the last), window 17: the deviation sums of the 0 pixel reach 16 x 65535 x
// 4094, above 2^31, so they need 64 bits; a 32-bit bound twice as loose
// would take 32-bit deviation sums here and wrap.
TEST(HorStripeSmooth, DeviationSumsBeyondThirtyTwoBitsNeedSixtyFourBits) {
    const std::vector<uint16_t> table = Table(30000);
    for (int32_t hole : {0, 7, 20, 39}) {
        Frame f(40, 65535);
        f[static_cast<size_t>(hole)] = 0;
        Frame smoothed(f.size()), meanWeight(f.size()), refSmoothed(f.size()), refMean(f.size());
        HorStripeSmooth(f.data(), smoothed.data(), meanWeight.data(), 1, 40, 17, table.data());
        ReferenceSmooth(f, 1, 40, 17, table, refSmoothed, refMean);
        ASSERT_EQ(smoothed, refSmoothed) << "hole at row " << hole;
        ASSERT_EQ(meanWeight, refMean) << "hole at row " << hole;
    }
}

namespace {

// The smoothing through its one selection point, with the table's sigma as
// the hint, against the plain reference.
void ExpectSmoothingMatches(const Frame& f, int32_t w, int32_t h, int32_t window, const std::vector<uint16_t>& table,
                            int32_t sigmaHint) {
    Frame smoothed(f.size()), meanWeight(f.size()), refSmoothed(f.size()), refMean(f.size());
    ReferenceSmooth(f, w, h, window, table, refSmoothed, refMean);
    HorStripeSmooth(f.data(), smoothed.data(), meanWeight.data(), w, h, window, table.data(),
                    irproc::HorStripeRingBudget, sigmaHint);
    ASSERT_EQ(smoothed, refSmoothed);
    ASSERT_EQ(meanWeight, refMean);
}

}  // namespace

// The vector path computes its weights and takes them only where they
// reproduce the whole table: it must accept the tables of the sigmas in use
// (and a few corrected entries), give the reference's bytes on every
// instruction set, for widths on both sides of every vector length, one row
// or one column, samples over the whole 16-bit range (differences beyond
// the table's last entry), and decline, leaving the work to the scalar
// path, when the table is not the Gaussian of the hinted sigma.
TEST(HorStripeSmooth, VectorPathMatchesReferenceOnEveryTarget) {
    const std::vector<int32_t> sigmas = {1, 2, 7, 20, 40, 61, 64, 100, 128, 235, 700, 3000, -40};
    std::vector<uint16_t> corrected = Table(40);
    corrected[17] = static_cast<uint16_t>(corrected[17] + 1);
    corrected[120] = static_cast<uint16_t>(corrected[120] + 3);
    std::vector<uint16_t> lastChanged = Table(40);
    lastChanged[999] = 1;
    std::vector<uint16_t> manyChanged = Table(40);
    for (int32_t i = 10; i < 20; ++i) manyChanged[static_cast<size_t>(i)] = 7;
    irproc_test::ForEachSimdTarget([&](const char* target) {
        // Accepted: every sigma's own table, and a table with two corrected
        // entries; declined: a wrong hint, a changed last entry (it stands
        // for every larger difference), more changed entries than can be
        // corrected.
        const Frame probe = irproc_test::RandomFrame(5, 4, 3, 0, 65535);
        Frame s(probe.size()), m(probe.size());
        for (int32_t sigma : sigmas)
            EXPECT_TRUE(HorStripeSmoothSimd(probe.data(), s.data(), m.data(), 5, 4, 1, Table(sigma).data(), sigma))
                << "sigma " << sigma;
        EXPECT_TRUE(HorStripeSmoothSimd(probe.data(), s.data(), m.data(), 5, 4, 3, corrected.data(), 40));
        // Both forms of the weights are in use among these tables (and so in
        // the comparisons below): the degree-4 polynomial for the tool's
        // sigma 40, the degree-6 one for sigma 150 (both also in the fused
        // path's test) and for a table with corrected entries.
        int32_t forms[3] = {0, 0, 0};
        for (int32_t sigma : sigmas) {
            const int32_t form = HorStripeWeightFormSimd(Table(sigma).data(), sigma);
            ASSERT_TRUE(form == 1 || form == 2) << target << " sigma " << sigma;
            ++forms[form];
        }
        EXPECT_GT(forms[1], 0) << target;
        EXPECT_GT(forms[2], 0) << target;
        EXPECT_EQ(HorStripeWeightFormSimd(Table(40).data(), 40), 1) << target;
        EXPECT_EQ(HorStripeWeightFormSimd(Table(150).data(), 150), 2) << target;
        EXPECT_EQ(HorStripeWeightFormSimd(corrected.data(), 40), 2) << target;
        EXPECT_EQ(HorStripeWeightFormSimd(Table(40).data(), 44), 0) << target;
        EXPECT_EQ(HorStripeWeightFormSimd(Table(40).data(), 40), 1);
        EXPECT_EQ(HorStripeWeightFormSimd(corrected.data(), 40), 2);
        EXPECT_FALSE(HorStripeSmoothSimd(probe.data(), s.data(), m.data(), 5, 4, 3, Table(40).data(), 44));
        EXPECT_FALSE(HorStripeSmoothSimd(probe.data(), s.data(), m.data(), 5, 4, 3, lastChanged.data(), 40));
        EXPECT_FALSE(HorStripeSmoothSimd(probe.data(), s.data(), m.data(), 5, 4, 3, manyChanged.data(), 40));

        uint32_t seed = 20000;
        std::vector<int32_t> widths;
        for (int32_t w = 1; w <= 70; ++w) widths.push_back(w);
        for (int32_t w = 127; w <= 131; ++w) widths.push_back(w);
        for (int32_t w : widths)
            for (int32_t hgt : {1, 2, 9}) {
                const int32_t sigma = sigmas[static_cast<size_t>(seed % sigmas.size())];
                const int32_t window = 1 + 2 * static_cast<int32_t>(seed % 11);
                const Frame f = seed % 3 == 0 ? irproc_test::RandomFrame(w, hgt, seed, 0, 65535)
                                              : irproc_test::ThermalScene(w, hgt, seed);
                ++seed;
                ExpectSmoothingMatches(f, w, hgt, window, Table(sigma), sigma);
                if (HasFailure()) FAIL() << w << "x" << hgt << " sigma " << sigma << " window " << window;
            }
        const struct {
            int32_t w, h;
        } sizes[] = {{1, 60}, {33, 45}, {640, 16}, {17, 300}};
        for (const auto& size : sizes)
            for (int32_t window : {1, 3, 5, 7, 9, 21, 63, 201})
                for (int kind = 0; kind < 3; ++kind) {
                    const Frame f = kind == 0   ? irproc_test::ThermalScene(size.w, size.h, ++seed)
                                    : kind == 1 ? irproc_test::RandomFrame(size.w, size.h, ++seed, 0, 65535)
                                                : irproc_test::RandomFrame(size.w, size.h, ++seed, 8000, 8100);
                    for (const auto& [table, hint] :
                         {std::pair{Table(40), 40}, std::pair{Table(7), 7}, std::pair{Table(700), 700},
                          std::pair{corrected, 40}, std::pair{lastChanged, 40}, std::pair{Table(40), 45}}) {
                        ExpectSmoothingMatches(f, size.w, size.h, window, table, hint);
                        if (HasFailure())
                            FAIL() << size.w << "x" << size.h << " window " << window << " kind " << kind
                                   << " hint " << hint;
                    }
                }
    });
}

// The row offsets and the correction in vector lanes against their plain
// references on every instruction set: widths on both sides of every vector
// length and a row wider than one block of 32768 columns, full-range
// samples and weights, thresholds and limits at and beyond their ends, and
// offsets up to +-65535.
TEST(HorStripeRowOffsets, VectorPathsMatchReferencesOnEveryTarget) {
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 70; ++w) widths.push_back(w);
    for (int32_t w : {127, 128, 129, 130, 131, 40000}) widths.push_back(w);
    const int32_t thresholds[] = {std::numeric_limits<int32_t>::min(), -1, 0, 2048, 4095, 4096, 65535,
                                  std::numeric_limits<int32_t>::max()};
    const int32_t limits[] = {-5, 0, 1, 60, 65535, std::numeric_limits<int32_t>::max()};
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 40000;
        for (int32_t w : widths) {
            const int32_t h = w > 1000 ? 2 : 3;
            const Frame f = irproc_test::RandomFrame(w, h, ++seed, 0, 65535);
            const Frame smoothed = seed % 2 ? irproc_test::RandomFrame(w, h, ++seed, 0, 65535) : f;
            const int largestWeight = seed % 3 ? 4096 : 65535;
            const Frame meanWeight = irproc_test::RandomFrame(w, h, ++seed, 0, largestWeight);
            const int32_t threshold = thresholds[seed % 8], limit = limits[(seed / 8) % 6];
            std::vector<int32_t> offsets(static_cast<size_t>(h)), expected(static_cast<size_t>(h));
            HorStripeRowOffsetsReference(f.data(), smoothed.data(), meanWeight.data(), w, h, threshold, limit,
                                         expected.data());
            HorStripeRowOffsets(f.data(), smoothed.data(), meanWeight.data(), w, h, threshold, limit, offsets.data());
            ASSERT_EQ(offsets, expected) << "width " << w << " threshold " << threshold << " limit " << limit;

            std::mt19937 rng(seed);
            std::uniform_int_distribution<int32_t> off(-65535, 65535);
            const int32_t chosen[] = {0, 65535, -65535, 1, -1};
            for (auto& o : offsets) o = seed % 2 ? off(rng) : chosen[rng() % 5];
            Frame fast = f, plain = f;
            HorStripeCorrect(fast.data(), w, h, offsets.data());
            HorStripeCorrectReference(plain.data(), w, h, offsets.data());
            ASSERT_EQ(fast, plain) << "width " << w;
        }
    });
}

// The export's fused vector path (residuals summed as they are formed, no
// planes) against the reference steps on every instruction set: thermal
// scenes and full-range frames, widths on both sides of every vector
// length, one row or column, thresholds and limits at and beyond their
// ends; the table it leaves is that of the call's sigma and window.
TEST(RemoveHorStripeNoise, FusedVectorPathMatchesReferenceStepsOnEveryTarget) {
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 70; w += 3) widths.push_back(w);
    for (int32_t w : {127, 128, 129, 130, 131, 640}) widths.push_back(w);
    const int32_t thresholds[] = {std::numeric_limits<int32_t>::min(), -1, 0, 2048, 3500, 4095, 4096,
                                  std::numeric_limits<int32_t>::max()};
    const int32_t limits[] = {std::numeric_limits<int32_t>::min(), -5, 0, 1, 60, 65535,
                              std::numeric_limits<int32_t>::max()};
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 60000;
        for (int32_t w : widths)
            for (int32_t h : {1, 2, 23}) {
                ++seed;
                const int32_t sigma = seed % 4 == 0 ? 7 : (seed % 4 == 1 ? 40 : (seed % 4 == 2 ? 150 : -40));
                const int32_t window = 1 + 2 * static_cast<int32_t>(seed % 12);
                const int32_t threshold = thresholds[seed % 8], limit = limits[(seed / 8) % 7];
                const Frame scene = seed % 5 == 0 ? irproc_test::RandomFrame(w, h, seed, 0, 65535)
                                                  : RowStriped(w, h, seed, 30);
                Frame expected = scene;
                const std::vector<uint16_t> table = Table(sigma);
                Frame smoothed(scene.size()), meanWeight(scene.size());
                std::vector<int32_t> offsets(static_cast<size_t>(h));
                HorStripeSmoothReference(scene.data(), smoothed.data(), meanWeight.data(), w, h, window, table.data());
                HorStripeRowOffsetsReference(scene.data(), smoothed.data(), meanWeight.data(), w, h, threshold, limit,
                                             offsets.data());
                HorStripeCorrectReference(expected.data(), w, h, offsets.data());
                Frame f = scene;
                RemoveHorStripeNoise(f.data(), w, h, sigma, window, threshold, limit);
                ASSERT_EQ(f, expected) << w << "x" << h << " sigma " << sigma << " window " << window
                                       << " threshold " << threshold << " limit " << limit;
                ASSERT_EQ(std::vector<uint16_t>(HorStripeGaussTable.entries, HorStripeGaussTable.entries + 1000), table);
                ASSERT_EQ(HorStripeGaussTable.sigma, sigma);
                ASSERT_EQ(HorStripeGaussTable.windowHeight, window);
            }
    });
}

// The vector paths' window sums start from the number of in-frame rows of
// each window, so every height 1..70 meets every window height 1..63 (the
// window wholly inside, reaching past one edge, or past both): the smoothing
// and the fused removal against their references on every instruction set,
// at sigmas whose tables end before index 254 (7, 40) and after it (150),
// on widths on both sides of every vector length.
TEST(RemoveHorStripeNoise, VectorPathsMatchReferenceForEveryHeightAndWindow) {
    const int32_t widths[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 65, 127, 131};
    const int32_t sigmas[] = {40, 150, 7};
    // The cases and their reference results, the same for every target.
    struct Case {
        int32_t w, h, sigma, window;
        Frame frame, smoothed, meanWeight, removed;
    };
    std::vector<Case> cases;
    uint32_t seed = 90000;
    for (int32_t h = 1; h <= 70; ++h)
        for (int32_t window = 1; window <= 63; window += 2) {
            ++seed;
            Case c{widths[seed % std::size(widths)], h, sigmas[seed % 3], window, {}, {}, {}, {}};
            c.frame = seed % 4 == 0 ? irproc_test::RandomFrame(c.w, h, seed, 0, 65535) : RowStriped(c.w, h, seed, 30);
            c.smoothed.resize(c.frame.size());
            c.meanWeight.resize(c.frame.size());
            ReferenceSmooth(c.frame, c.w, h, window, Table(c.sigma), c.smoothed, c.meanWeight);
            c.removed = ReferenceRemove(c.frame, c.w, h, c.sigma, window, 2048, 60);
            cases.push_back(std::move(c));
        }
    irproc_test::ForEachSimdTarget([&](const char* target) {
        for (const Case& c : cases) {
            const std::vector<uint16_t> table = Table(c.sigma);
            Frame smoothed(c.frame.size()), meanWeight(c.frame.size()), removed = c.frame;
            HorStripeSmooth(c.frame.data(), smoothed.data(), meanWeight.data(), c.w, c.h, c.window, table.data(),
                            irproc::HorStripeRingBudget, c.sigma);
            RemoveHorStripeNoise(removed.data(), c.w, c.h, c.sigma, c.window, 2048, 60);
            ASSERT_TRUE(smoothed == c.smoothed && meanWeight == c.meanWeight && removed == c.removed)
                << target << " " << c.w << "x" << c.h << " sigma " << c.sigma << " window " << c.window;
        }
    });
}

// The byte-table weights of the fused removal: which tables and windows take
// them (HorStripeByteTableExact), and, where they do, the vector path with
// them against the reference steps on every instruction set. Tables: the
// tool's sigma 40 and sigma 7, a line that is not 0 up to index 254 (and one
// up to 255, which must not take them), shorter lines (every row count the
// lookups are unrolled for: 1 .. 16 rows rounded up to even), entries of
// 32767 everywhere up to 254 (the sums at the edge of 2^24 for a window of
// 3; 32768 must not take them), random entries with zeros among them. Frames: striped scenes,
// the whole 16-bit range, samples near 0 and 65535, and samples whose
// differences wrap around 16 bits next to +-255 and +-32768; widths 1 .. 70,
// 127 .. 131 and 640, one row or column, windows past the height,
// thresholds and limits at and beyond their ends. With sigma 0 no computed
// weights fit the tables, so a call that returns true took the byte tables;
// it must at width 640 on every vector instruction set.
TEST(RemoveHorStripeNoise, ByteTableWeightsMatchReferenceStepsOnEveryTarget) {
    auto line = [](int32_t last) {
        std::vector<uint16_t> t(HorStripeGaussTableSize, 0);
        for (int32_t i = 0; i <= last; ++i) t[i] = static_cast<uint16_t>(std::max(1, 4096 - 16 * i));
        return t;
    };
    auto flat = [](uint16_t value) {
        std::vector<uint16_t> t(HorStripeGaussTableSize, 0);
        std::fill(t.begin(), t.begin() + 255, value);
        return t;
    };
    auto random = [](uint32_t seed, int largest) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> entry(0, largest);
        std::vector<uint16_t> t(HorStripeGaussTableSize, 0);
        for (int32_t i = 0; i < 255; ++i) t[i] = static_cast<uint16_t>(i % 7 == 3 ? 0 : entry(rng));
        t[0] = static_cast<uint16_t>(std::max<int>(t[0], 1));
        return t;
    };
    struct TableCase {
        const char* name;
        std::vector<uint16_t> table;
        int32_t window, height;
        bool exact;
    };
    const TableCase tables[] = {
        {"sigma 40", Table(40), 21, 40, true},
        {"sigma 40 window 65", Table(40), 65, 40, true},
        {"sigma 40 window 67", Table(40), 67, 40, false},       // reach 33
        {"sigma 40 window 67, 20 rows", Table(40), 67, 20, true},  // reach 19
        {"sigma 7", Table(7), 5, 23, true},
        {"sigma 150", Table(150), 9, 23, false},  // weights beyond 254
        {"line to 254", line(254), 9, 23, true},
        {"line to 254 window 63", line(254), 63, 70, true},
        {"line to 255", line(255), 9, 23, false},
        // Tables of every count of sixteen-entry rows the lookups unroll for.
        {"line to 15", line(15), 7, 23, true},
        {"line to 40", line(40), 7, 23, true},
        {"line to 80", line(80), 7, 23, true},
        {"line to 125", line(125), 7, 23, true},
        {"line to 155", line(155), 7, 23, true},
        {"line to 210", line(210), 7, 23, true},
        {"32767 to 254 window 3", flat(32767), 3, 23, true},
        {"16000 to 254 two rows", flat(16000), 9, 2, true},
        {"32767 to 254 two rows", flat(32767), 9, 2, false},  // W of 9 entries too
        {"32767 to 254 window 5", flat(32767), 5, 23, false},  // |D| + W past 2^24
        {"32768 to 254 window 3", flat(32768), 3, 23, false},
        {"random to 300", random(7, 300), 9, 23, true},
        {"random to 4096", random(8, 4096), 5, 3, true},
        {"one row", Table(40), 9, 1, false},
        {"window 1", Table(40), 1, 23, false},
    };
    const int32_t widths[] = {1, 2, 3, 7, 16, 17, 31, 33, 63, 64, 65, 70, 127, 128, 129, 130, 131, 640};
    const int32_t thresholds[] = {std::numeric_limits<int32_t>::min(), -1, 0, 2048, 4095, 4096,
                                  std::numeric_limits<int32_t>::max()};
    const int32_t limits[] = {std::numeric_limits<int32_t>::min(), 0, 1, 60, 65535, std::numeric_limits<int32_t>::max()};
    const uint16_t wrapping[] = {0, 1, 2, 254, 255, 256, 32767, 32768, 33022, 33023, 65280, 65281, 65534, 65535};
    auto frameOf = [&](int kind, int32_t w, int32_t h, uint32_t seed) {
        switch (kind) {
            case 0: return RowStriped(w, h, seed, 30);
            case 1: return irproc_test::RandomFrame(w, h, seed, 0, 65535);
            case 2: return irproc_test::RandomFrame(w, h, seed, 0, 300);
            case 3: return irproc_test::RandomFrame(w, h, seed, 65235, 65535);
            default: {
                Frame f = irproc_test::RandomFrame(w, h, seed, 0, static_cast<int>(std::size(wrapping)) - 1);
                for (uint16_t& v : f) v = wrapping[v];
                return f;
            }
        }
    };
    for (const TableCase& tc : tables)
        ASSERT_EQ(HorStripeByteTableExact(tc.table.data(), tc.window, tc.height), tc.exact) << tc.name;
    irproc_test::ForEachSimdTarget([&](const char* target) {
        const bool vectors = std::string(target) != "SCALAR" && std::string(target) != "EMU128";
        uint32_t seed = 120000;
        for (const TableCase& tc : tables) {
            if (!tc.exact) continue;
            for (int32_t w : widths)
                for (int kind = 0; kind < 5; ++kind) {
                    ++seed;
                    const int32_t h = tc.height;
                    const int32_t threshold = thresholds[seed % std::size(thresholds)];
                    const int32_t limit = limits[(seed / 7) % std::size(limits)];
                    const Frame scene = frameOf(kind, w, h, seed);
                    Frame expected = scene;
                    Frame smoothed(scene.size()), meanWeight(scene.size());
                    std::vector<int32_t> offsets(static_cast<size_t>(h));
                    HorStripeSmoothReference(scene.data(), smoothed.data(), meanWeight.data(), w, h, tc.window,
                                             tc.table.data());
                    HorStripeRowOffsetsReference(scene.data(), smoothed.data(), meanWeight.data(), w, h, threshold,
                                                 limit, offsets.data());
                    HorStripeCorrectReference(expected.data(), w, h, offsets.data());
                    Frame f = scene;
                    const bool ran = HorStripeRemoveSimd(f.data(), w, h, tc.window, tc.table.data(), 0, threshold,
                                                         limit, true);
                    ASSERT_EQ(f, ran ? expected : scene)
                        << tc.name << " " << w << "x" << h << " kind " << kind << " threshold " << threshold
                        << " limit " << limit;
                    if (w == 640 && vectors) {
                        ASSERT_TRUE(ran) << tc.name << " kind " << kind;
                    }
                }
        }
    });
}
