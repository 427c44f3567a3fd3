// Vertical stripe removal: the five members against a plain transcription of
// their arithmetic, on striped scenes, and in each rule they differ in.
#include "stripe/vertical_stripes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "frame/gauss_table.h"
#include "frame/range_weights.h"
#include "irproc.h"
#include "support/frames.h"
#include "support/simd_targets.h"

namespace {

using Frame = std::vector<uint16_t>;

void ResetState() {
    irproc::StripeGaussTable = {};
    irproc::StripePrevColumnOffset = {};
}

// ---------------------------------------------------------------- reference
// A direct transcription of the described arithmetic, pixel by pixel, with
// no sliding sums and no shared stages.

int16_t Wrap16(int32_t d) { return static_cast<int16_t>(static_cast<uint16_t>(d & 0xFFFF)); }

struct Planes {
    std::vector<uint16_t> smoothed, meanWeight;
};

// The window mean, window one row high: the library's plain reference.
Planes RefSmoothLinear(const Frame& f, int w, int h, int windowWidth, int strength) {
    Planes p{std::vector<uint16_t>(f.size()), std::vector<uint16_t>(f.size())};
    irproc::StripeSmoothLinearReference(f.data(), p.smoothed.data(), p.meanWeight.data(), w, h, windowWidth, 1,
                                        strength);
    return p;
}

std::vector<uint16_t> RefGaussTable(int sigma) {
    std::vector<uint16_t> t(1000);
    const int32_t d = -2 * sigma * sigma;
    for (int i = 0; i < 1000; ++i) t[i] = static_cast<uint16_t>(std::exp(i * i / static_cast<double>(d)) * 4096 + 0.5);
    return t;
}

// The table weights: table[min(d, 999)].
Planes RefSmoothGauss(const Frame& f, int w, int h, int windowWidth, const std::vector<uint16_t>& table) {
    Planes p{std::vector<uint16_t>(f.size()), std::vector<uint16_t>(f.size())};
    irproc::StripeSmoothGaussReference(f.data(), p.smoothed.data(), table.data(), p.meanWeight.data(), w, h,
                                       windowWidth, 1);
    return p;
}

void RefCorrectColumns(Frame& f, int w, int h, const std::vector<int>& offset, int maxValue) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f[y * w + x] = static_cast<uint16_t>(std::clamp(f[y * w + x] - offset[x], 0, maxValue));
}

// RemoveVecStripeNoise (nBit false) and RemoveVecStripeNoise10bit (true).
Frame RefWholeColumn(Frame f, int w, int h, int strength, int ww, int thr, int limit, bool nBit, int bits) {
    const Planes p = RefSmoothLinear(f, w, h, ww, strength);
    const int rows = nBit ? h / 2 : h;
    std::vector<int> offset(w);
    for (int x = 0; x < w; ++x) {
        int64_t sum = 0;
        int count = 0;
        for (int y = 0; y < rows; ++y) {
            const int i = y * w + x;
            if (p.meanWeight[i] >= thr) {
                int r = f[i] - p.smoothed[i];
                if (nBit) r = Wrap16(r);
                sum += std::clamp(r, -limit, limit);
                ++count;
            }
        }
        int o = (count == 0 || sum == 0) ? 0 : static_cast<int>(static_cast<double>(sum) / count);
        offset[x] = std::clamp(o, -limit, limit);
    }
    RefCorrectColumns(f, w, h, offset, nBit ? (1 << bits) - 1 : 65535);
    return f;
}

// The four-band members; `previous` non-null for RemoveVecStripeNoiseByFourPart.
Frame RefFourBand(Frame f, int w, int h, int strength, int ww, int thr, int limit, int maxValue,
                  std::vector<int>* previous) {
    const Planes p = RefSmoothLinear(f, w, h, ww, strength);
    const int bandHeight = h / 4;
    std::vector<int> offset(w);
    for (int x = 0; x < w; ++x) {
        int64_t sum[4] = {}, count[4] = {}, weight[4] = {};
        for (int b = 0; b < 4; ++b) {
            for (int y = b * bandHeight; y < (b + 1) * bandHeight; ++y) {
                const int i = y * w + x;
                if (p.meanWeight[i] > thr) {
                    sum[b] += std::clamp<int>(Wrap16(f[i] - p.smoothed[i]), -limit, limit);
                    count[b] += 1;
                    weight[b] += p.meanWeight[i];
                }
            }
        }
        int best = 0;
        int64_t bestAverage = 0;
        for (int b = 0; b < 4; ++b) {
            const int64_t average = count[b] ? weight[b] / count[b] : 0;
            if (average > bestAverage) best = b, bestAverage = average;
        }
        offset[x] = count[best] ? static_cast<int>(sum[best] / count[best]) : 0;
    }
    if (previous) {
        if (static_cast<int>(previous->size()) < w) previous->resize(w, 0);
        RefCorrectColumns(f, w, h, *previous, maxValue);
        std::copy(offset.begin(), offset.end(), previous->begin());
    } else {
        RefCorrectColumns(f, w, h, offset, maxValue);
    }
    return f;
}

Frame RefOneByOne(Frame f, int w, int h, int sigma, int ww, int thr, int limit) {
    const Planes p = RefSmoothGauss(f, w, h, ww, RefGaussTable(sigma));
    std::vector<int16_t> residual(f.size()), offset(f.size());
    for (size_t i = 0; i < f.size(); ++i) residual[i] = Wrap16(f[i] - p.smoothed[i]);
    const int r = ww;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int64_t sum = 0, count = 0;
            for (int yy = y - r; yy <= y + r; ++yy) {
                int row = yy;
                if (row < 0 || row > h - 1) row = y <= h / 2 ? 0 : h - 1;
                if (p.meanWeight[row * w + x] > thr) sum += residual[row * w + x], ++count;
            }
            int o = 0;
            if (count > 0) {
                const double m = static_cast<double>(sum) / static_cast<double>(count);
                o = static_cast<int>(sum > 0 ? m + 0.5 : m - 0.5);
            }
            offset[y * w + x] = static_cast<int16_t>(std::clamp(o, -limit, limit));
        }
    }
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(std::clamp(f[i] - offset[i], 0, 65535));
    return f;
}

// ------------------------------------------------------- the five, uniformly
// `tuning` is strength for the linear members and sigma for OneByOne.
struct Member {
    const char* name;
    void (*run)(uint16_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
    bool nBit;
    bool lagged;
};

const Member Members[] = {
    {"RemoveVecStripeNoise",
     [](uint16_t* f, int32_t w, int32_t h, int32_t t, int32_t ww, int32_t thr, int32_t l, int32_t) {
         RemoveVecStripeNoise(f, w, h, t, ww, thr, static_cast<int16_t>(l));
     },
     false, false},
    {"RemoveVecStripeNoise10bit",
     [](uint16_t* f, int32_t w, int32_t h, int32_t t, int32_t ww, int32_t thr, int32_t l, int32_t bits) {
         RemoveVecStripeNoise10bit(f, w, h, t, ww, thr, static_cast<int16_t>(l), bits);
     },
     true, false},
    {"RemoveVecStripeNoiseByFourPart",
     [](uint16_t* f, int32_t w, int32_t h, int32_t t, int32_t ww, int32_t thr, int32_t l, int32_t) {
         RemoveVecStripeNoiseByFourPart(f, w, h, t, ww, thr, l);
     },
     false, true},
    {"RemoveVecStripeNoiseByFourPart10bit", RemoveVecStripeNoiseByFourPart10bit, true, false},
    {"RemoveVecStripeNoiseOneByOne",
     [](uint16_t* f, int32_t w, int32_t h, int32_t t, int32_t ww, int32_t thr, int32_t l, int32_t) {
         RemoveVecStripeNoiseOneByOne(f, w, h, t, ww, thr, l);
     },
     false, false},
};
const Member& Plain = Members[0];
const Member& NBit = Members[1];
const Member& FourPart = Members[2];
const Member& FourPartNBit = Members[3];
const Member& OneByOne = Members[4];

// Runs a member once; the lagged member is run twice on the same frame, so
// that its result carries this frame's own offsets.
Frame RunMember(const Member& m, Frame f, int w, int h, int tuning, int ww, int thr, int limit, int bits = 14) {
    if (m.lagged) {
        Frame first = f;
        m.run(first.data(), w, h, tuning, ww, thr, limit, bits);
    }
    m.run(f.data(), w, h, tuning, ww, thr, limit, bits);
    return f;
}

Frame Flat(int w, int h, uint16_t v) { return Frame(static_cast<size_t>(w) * h, v); }

// A flat frame of 1000 with column `stripe` raised by `amount` in rows [y0, y1).
Frame StripedFlat(int w, int h, int stripe, int amount, int y0 = 0, int y1 = INT_MAX) {
    Frame f = Flat(w, h, 1000);
    for (int y = y0; y < std::min(y1, h); ++y) f[y * w + stripe] = static_cast<uint16_t>(1000 + amount);
    return f;
}

// ------------------------------------------------------------------- tables

TEST(StripeGaussTable, BuildsTheRoundedGaussianOfTheDifference) {
    uint16_t t50[1000], t10[1000], t[1000];
    irproc::BuildStripeGaussTable(t50, 1000, 50);
    irproc::BuildStripeGaussTable(t10, 1000, 10);
    EXPECT_EQ(t50[0], 4096);
    EXPECT_EQ(t50[100], 554);
    EXPECT_NE(t50[212], 0);
    EXPECT_EQ(t50[213], 0);
    EXPECT_NE(t10[42], 0);
    EXPECT_EQ(t10[43], 0);
    EXPECT_EQ(t10[10], 2484);  // exp(-0.5) * 4096 = 2484.35, + 0.5, truncated
    const std::vector<uint16_t> ref = RefGaussTable(37);
    irproc::BuildStripeGaussTable(t, 1000, 37);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), t));

    // sigma 0 acts as 1, a negative sigma as its magnitude.
    uint16_t t1[1000];
    irproc::BuildStripeGaussTable(t1, 1000, 1);
    irproc::BuildStripeGaussTable(t, 1000, 0);
    EXPECT_TRUE(std::equal(t1, t1 + 1000, t));
    irproc::BuildStripeGaussTable(t, 1000, -10);
    EXPECT_TRUE(std::equal(t10, t10 + 1000, t));

    // A sigma whose -2 sigma^2 does not fit 32 bits still gives weights that
    // fall from 4096 (the 32-bit product would wrap to a positive divisor).
    for (int32_t sigma : {32768, 40000, INT_MAX, INT_MIN}) {
        irproc::BuildStripeGaussTable(t, 1000, sigma);
        EXPECT_EQ(t[0], 4096) << sigma;
        for (int i = 1; i < 1000; ++i) ASSERT_LE(t[i], t[i - 1]) << sigma;
        EXPECT_GT(t[999], 4000) << sigma;
    }
}

// The smoothing's sums are sized from the table: full 16-bit entries on
// bright frames make the largest sums (a flat 65535 frame must stay 65535),
// a table with entry 0 of 0 keeps the centre where every weight is 0.
TEST(StripeSmoothGauss, MatchesPlainTranscriptionForAnyTable) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> entry(0, 65535);
    std::vector<std::vector<uint16_t>> tables = {RefGaussTable(40), std::vector<uint16_t>(1000, 65535),
                                                 std::vector<uint16_t>(1000, 0)};
    std::vector<uint16_t> random(1000);
    for (uint16_t& e : random) e = static_cast<uint16_t>(entry(rng));
    tables.push_back(random);
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {7, 2}, {40, 3}};
    uint32_t seed = 900;
    for (const auto& table : tables)
        for (const auto& size : sizes)
            for (int ww : {1, 3, 7, 13, 15, 17, 31})
                for (int kind = 0; kind < 3; ++kind) {
                    const Frame f = kind == 0   ? Flat(size.w, size.h, 65535)
                                    : kind == 1 ? irproc_test::RandomFrame(size.w, size.h, ++seed, 0, 65535)
                                                : irproc_test::RandomFrame(size.w, size.h, ++seed, 65300, 65535);
                    Planes got{Frame(f.size()), Frame(f.size())};
                    irproc::StripeSmoothGauss(f.data(), got.smoothed.data(), table.data(), got.meanWeight.data(),
                                              size.w, size.h, ww, 1);
                    const Planes ref = RefSmoothGauss(f, size.w, size.h, ww, table);
                    ASSERT_EQ(got.smoothed, ref.smoothed) << size.w << "x" << size.h << " window " << ww;
                    ASSERT_EQ(got.meanWeight, ref.meanWeight) << size.w << "x" << size.h << " window " << ww;
                }
}

// ------------------------------------------------------ exact arithmetic

struct Case {
    int w, h, tuning, ww, thr, limit, bits;
};

// Frames of several kinds: 14-bit noise, full-range noise (residuals large
// enough to wrap in 16 bits), and striped thermal scenes.
std::vector<Frame> Inputs(int w, int h, uint32_t seed) {
    std::vector<Frame> in;
    in.push_back(irproc_test::RandomFrame(w, h, seed, 0, 16383));
    in.push_back(irproc_test::RandomFrame(w, h, seed + 1, 0, 65535));
    Frame scene = irproc_test::ThermalScene(w, h, seed + 2);
    std::mt19937 rng(seed + 3);
    std::uniform_int_distribution<int> stripe(-12, 12);
    for (int x = 0; x < w; ++x) {
        const int o = stripe(rng);
        for (int y = 0; y < h; ++y) scene[y * w + x] = static_cast<uint16_t>(scene[y * w + x] + o + 40);
    }
    in.push_back(scene);
    Frame narrow = irproc_test::RandomFrame(w, h, seed + 4, 990, 1010);
    in.push_back(narrow);
    // Near the top of the range: the largest window sums.
    in.push_back(irproc_test::RandomFrame(w, h, seed + 5, 65500, 65535));
    return in;
}

const Case Cases[] = {
    {37, 23, 10, 5, 3000, 20, 14}, {64, 11, 20, 9, 2500, 8, 16}, {16, 1, 5, 3, 0, 50, 12},
    {1, 16, 50, 7, -1, 30, 14},    {40, 4, 104, 1, 4000, 5, 10}, {5, 3, 15, 11, 1500, 32767, 16},
    {24, 13, 35, 3, 3900, 1, 14},  {9, 27, 8, 15, 2000, 100, 8},
    // Tiny frames, windows wider than the frame, the widest windows with
    // 32-bit sums (15) and the first with 64-bit ones (17).
    {1, 1, 10, 5, 0, 20, 14},      {2, 9, 20, 3, 1000, 20, 16},  {3, 5, 10, 9, 2000, 20, 14},
    {18, 7, 104, 15, 1000, 60, 16}, {35, 6, 5, 17, 500, 40, 16}, {50, 5, 60, 31, 3000, 32767, 16},
    {21, 8, 25, 13, 3500, 1, 12},
};

TEST(VerticalStripes, WholeColumnMembersMatchPlainTranscription) {
    uint32_t seed = 1;
    for (const Case& c : Cases) {
        for (const Frame& in : Inputs(c.w, c.h, seed += 10)) {
            Frame got = in;
            RemoveVecStripeNoise(got.data(), c.w, c.h, c.tuning, c.ww, c.thr, static_cast<int16_t>(c.limit));
            ASSERT_EQ(got, RefWholeColumn(in, c.w, c.h, c.tuning, c.ww, c.thr, c.limit, false, 16)) << c.w << "x" << c.h;
            got = in;
            RemoveVecStripeNoise10bit(got.data(), c.w, c.h, c.tuning, c.ww, c.thr, static_cast<int16_t>(c.limit), c.bits);
            ASSERT_EQ(got, RefWholeColumn(in, c.w, c.h, c.tuning, c.ww, c.thr, c.limit, true, c.bits)) << c.w << "x" << c.h;
        }
    }
}

TEST(VerticalStripes, FourBandMembersMatchPlainTranscription) {
    uint32_t seed = 2;
    for (const Case& c : Cases) {
        ResetState();
        std::vector<int> previous;
        for (const Frame& in : Inputs(c.w, c.h, seed += 10)) {
            Frame got = in;
            RemoveVecStripeNoiseByFourPart10bit(got.data(), c.w, c.h, c.tuning, c.ww, c.thr, c.limit, c.bits);
            ASSERT_EQ(got, RefFourBand(in, c.w, c.h, c.tuning, c.ww, c.thr, c.limit, (1 << c.bits) - 1, nullptr));
            // A sequence of frames through the lagged member.
            got = in;
            RemoveVecStripeNoiseByFourPart(got.data(), c.w, c.h, c.tuning, c.ww, c.thr, c.limit);
            ASSERT_EQ(got, RefFourBand(in, c.w, c.h, c.tuning, c.ww, c.thr, c.limit, 65535, &previous));
        }
    }
}

TEST(VerticalStripes, OneByOneMatchesPlainTranscription) {
    uint32_t seed = 3;
    for (const Case& c : Cases) {
        for (int sigma : {c.tuning, 3 * c.tuning + 1, 2000}) {
            for (const Frame& in : Inputs(c.w, c.h, seed += 10)) {
                Frame got = in;
                RemoveVecStripeNoiseOneByOne(got.data(), c.w, c.h, sigma, c.ww, c.thr, c.limit);
                ASSERT_EQ(got, RefOneByOne(in, c.w, c.h, sigma, c.ww, c.thr, c.limit))
                    << c.w << "x" << c.h << " sigma " << sigma;
            }
        }
    }
}

TEST(VerticalStripes, RealisticFramesMatchPlainTranscription) {
    const int w = 160, h = 128;
    Frame scene = Inputs(w, h, 77)[2];
    Frame got = scene;
    RemoveVecStripeNoise(got.data(), w, h, 20, 9, 3000, 20);
    EXPECT_EQ(got, RefWholeColumn(scene, w, h, 20, 9, 3000, 20, false, 16));
    got = scene;
    RemoveVecStripeNoiseByFourPart10bit(got.data(), w, h, 20, 9, 3000, 20, 14);
    EXPECT_EQ(got, RefFourBand(scene, w, h, 20, 9, 3000, 20, 16383, nullptr));
    got = scene;
    RemoveVecStripeNoiseOneByOne(got.data(), w, h, 10, 9, 2000, 20);
    EXPECT_EQ(got, RefOneByOne(scene, w, h, 10, 9, 2000, 20));
}

// Columns of more than 32767 rows (per band too) add up in several blocks.
TEST(VerticalStripes, TallFramesMatchPlainTranscription) {
    const int w = 3;
    for (int h : {40000, 140000}) {
        // The top band is the flattest on average and carries a stripe of its
        // own, so the band choice shows in the result; its rows past the
        // first 32767 are noisy, so that it stays the flattest only when
        // every block of rows counts.
        const Frame flat = irproc_test::RandomFrame(w, h, 31, 1000, 1003);
        const Frame noisy = irproc_test::RandomFrame(w, h, 33, 1000, 1060);
        Frame in = irproc_test::RandomFrame(w, h, 32, 1000, 1010);
        for (int y = 0; y < h; ++y) {
            const Frame& rows = y < std::min(h / 4, 32767) ? flat : y < h / 4 ? noisy : in;
            std::copy(rows.begin() + y * w, rows.begin() + (y + 1) * w, in.begin() + y * w);
            in[y * w + 1] = static_cast<uint16_t>(in[y * w + 1] + (y < h / 4 ? 2 : 6));
        }
        Frame got = in;
        RemoveVecStripeNoise(got.data(), w, h, 10, 3, 0, 20);
        ASSERT_EQ(got, RefWholeColumn(in, w, h, 10, 3, 0, 20, false, 16)) << h;
        got = in;
        RemoveVecStripeNoise10bit(got.data(), w, h, 10, 3, 0, 20, 14);
        ASSERT_EQ(got, RefWholeColumn(in, w, h, 10, 3, 0, 20, true, 14)) << h;
        got = in;
        RemoveVecStripeNoiseByFourPart10bit(got.data(), w, h, 10, 3, 0, 20, 14);
        ASSERT_EQ(got, RefFourBand(in, w, h, 10, 3, 0, 20, 16383, nullptr)) << h;
        EXPECT_NE(got, in);
    }
}

// The table weights on every instruction set: built tables whose weights
// end inside the table (the vector form) or not (sigma 300: the last entry
// stands for every larger difference), random entries up to 32767 with a
// zero tail (vector form), full 16-bit entries and a table whose entry 0 is
// 0 (the scalar pairwise form, and windows of weight 0). Tables whose last
// weight above 0 sits at index 15, 16, 17, 254 (the last one the byte
// tables hold), 255 or 256 (entries read one by one), built ones around
// that edge (sigma 60 ends at 254, 61 past it, 4 at 16), entries below 256
// (no high bytes) and high bytes in the last row only, and tables ending at
// 40, 100, 130, 160 and 220, so that every count of sixteen-entry rows the
// lookups are unrolled for (1 .. 16 rows, rounded up to even) is taken.
TEST(StripeSmoothGauss, RowsMatchTheReferenceOnEveryInstructionSet) {
    std::mt19937 rng(41);
    std::vector<std::vector<uint16_t>> tables = {RefGaussTable(1),  RefGaussTable(4),  RefGaussTable(20),
                                                 RefGaussTable(60), RefGaussTable(61), RefGaussTable(100),
                                                 RefGaussTable(300)};
    std::vector<uint16_t> tail(1000, 0), full(1000), holes(1000, 0);
    for (int i = 0; i < 700; ++i) tail[i] = static_cast<uint16_t>(rng() % 32768);
    for (uint16_t& e : full) e = static_cast<uint16_t>(rng());
    for (int i = 1; i < 1000; i += 3) holes[i] = 4096;
    tables.push_back(tail);
    tables.push_back(full);
    tables.push_back(holes);
    const struct {
        int last;      // index of the last weight above 0
        uint16_t top;  // entries 1 .. top
        int highFrom;  // entries before it keep their high byte 0
    } shortTables[] = {{15, 32767, 0},  {16, 32767, 0},  {17, 32767, 0},  {254, 32767, 0},  {255, 32767, 0},
                       {256, 32767, 0}, {254, 255, 0},   {254, 32767, 240}, {40, 4096, 0},   {100, 4096, 0},
                       {130, 4096, 0},  {160, 4096, 60}, {220, 4096, 0}};
    for (const auto& c : shortTables) {
        std::vector<uint16_t> t(1000, 0);
        for (int i = 0; i <= c.last; ++i) {
            t[i] = static_cast<uint16_t>(1 + rng() % c.top);
            if (i < c.highFrom) t[i] &= 0xFF;
        }
        t[c.last] = t[c.last] == 0 ? 1 : t[c.last];
        tables.push_back(t);
    }
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 100;
        for (size_t t = 0; t < tables.size(); ++t)
            for (int w : irproc_test::SimdTestWidths())
                for (int ww : {1, 3, 7, 15, 33}) {
                    const int h = 1 + (w + ww) % 2;
                    const Frame f = (w + t) % 2 ? irproc_test::RandomFrame(w, h, ++seed, 0, 65535)
                                                : irproc_test::RandomFrame(w, h, ++seed, 3000, 3000 + 40 * ww);
                    Planes got{Frame(f.size()), Frame(f.size())};
                    irproc::StripeSmoothGauss(f.data(), got.smoothed.data(), tables[t].data(), got.meanWeight.data(),
                                              w, h, ww, 1);
                    const Planes ref = RefSmoothGauss(f, w, h, ww, tables[t]);
                    ASSERT_EQ(got.smoothed, ref.smoothed) << "table " << t << " " << w << "x" << h << " window " << ww;
                    ASSERT_EQ(got.meanWeight, ref.meanWeight) << "table " << t << " " << w << "x" << h << " window " << ww;
                }
    });
}

// Sums at the edge of what the vector rows take: weights of 32767 up to a
// difference of 998 and a window of 65, on rows of 998 with pairs of 0s,
// whose centres gather window sums just below 2^31 (the sum of an even and
// an odd pixel's terms then passes 2^31 in the vector lanes).
TEST(StripeSmoothGauss, SumsAtTheirBoundMatchTheReferenceOnEveryInstructionSet) {
    std::vector<uint16_t> table(1000, 0);
    std::fill(table.begin(), table.begin() + 999, uint16_t{32767});
    irproc_test::ForEachSimdTarget([&](const char*) {
        for (int w : {64, 65, 130, 200}) {
            const int h = 2;
            Frame f(static_cast<size_t>(w) * h, 998);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if ((x + 3 * y) % 8 < 2) f[static_cast<size_t>(y) * w + x] = 0;
            for (int ww : {63, 65}) {
                Planes got{Frame(f.size()), Frame(f.size())};
                irproc::StripeSmoothGauss(f.data(), got.smoothed.data(), table.data(), got.meanWeight.data(), w, h,
                                          ww, 1);
                const Planes ref = RefSmoothGauss(f, w, h, ww, table);
                ASSERT_EQ(got.smoothed, ref.smoothed) << w << " window " << ww;
                ASSERT_EQ(got.meanWeight, ref.meanWeight) << w << " window " << ww;
            }
        }
    });
}

// The five members against their plain reference (RemoveVecStripeReference)
// on every instruction set: frames, state and the lagged member's store,
// over widths around every vector length, heights from one row to past a
// block of partial sums, and parameters at and past the ends of their
// ranges. The lagged member runs twice (two frames), so that its store
// carries offsets into the second call.
TEST(VerticalStripes, FastPathsMatchTheReferenceOnEveryInstructionSet) {
    const irproc::VecStripeRule* rules[] = {&irproc::VecStripePlainRule, &irproc::VecStripeNBitRule,
                                            &irproc::VecStripeFourPartRule, &irproc::VecStripeFourPartNBitRule,
                                            &irproc::VecStripeOneByOneRule};
    const struct {
        int tuning, ww, thr, limit, bits;
    } params[] = {
        {100, 15, 2048, 250, 14}, {104, 7, 0, 5, 10},     {5, 3, 0, 2, 16},      {20, 9, 3000, 20, 12},
        {60, 1, 4096, 1, 14},     {40, 63, -5, 40000, 1}, {12, 4, 4097, 0, 16},  {300, 33, 70000, 7, 20},
        {-9, 65, 2500, -3, 0},    {50, 17, 1000, INT_MAX, 14}, {80, 5, 1500, 3, 14}, {30, 201, 1500, 60, 14},
    };
    const int heights[] = {1, 2, 3, 4, 5, 7, 8, 9, 17};
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 300;
        size_t cycle = 0;
        for (int w : irproc_test::SimdTestWidths())
            for (int m = 0; m < 5; ++m) {
                const auto& rule = *rules[m];
                const auto& c = params[cycle % 12];
                const int h = heights[cycle++ % 9];
                // Whole-column members take a 16-bit limit.
                const int limit = m < 2 ? static_cast<int16_t>(c.limit) : c.limit;
                const int tuning = m == 4 ? c.tuning % 40 : c.tuning;
                std::vector<Frame> in = Inputs(w, h, seed += 10);
                std::vector<Frame> got = in, want = in;
                ResetState();
                for (Frame& f : got) Members[m].run(f.data(), w, h, tuning, c.ww, c.thr, limit, c.bits);
                const std::vector<int32_t> store = irproc::StripePrevColumnOffset;
                ResetState();
                for (Frame& f : want)
                    irproc::RemoveVecStripeReference(rule, f.data(), w, h, tuning, c.ww, c.thr, limit, c.bits);
                ASSERT_EQ(got, want) << Members[m].name << " " << w << "x" << h << " window " << c.ww;
                ASSERT_EQ(store, irproc::StripePrevColumnOffset) << Members[m].name << " " << w << "x" << h;
            }
        // Columns of more than 32767 rows: the partial sums join the 64-bit
        // ones in blocks, per band too.
        const int w = 37, h = 33000;
        const Frame tall = Inputs(w, h, 5)[2];
        for (int m = 0; m < 4; ++m) {
            Frame got = tall, want = tall;
            ResetState();
            Members[m].run(got.data(), w, h, 20, 5, 2000, 30, 16);
            Members[m].run(got.data(), w, h, 20, 5, 2000, 30, 16);
            ResetState();
            irproc::RemoveVecStripeReference(*rules[m], want.data(), w, h, 20, 5, 2000, 30, 16);
            irproc::RemoveVecStripeReference(*rules[m], want.data(), w, h, 20, 5, 2000, 30, 16);
            ASSERT_EQ(got, want) << Members[m].name << " tall";
        }
    });
}

// The per-pixel member's fast path keeps only a ring of the 2 R + 2 rows its
// column window still reads (R = windowWidth) and corrects each row in
// place: against its reference, with the Gaussian table's state, on every
// instruction set, for every height from one row to past 2 R + 3 (the ring
// wraps, row 0 leaves it; R larger than the height: every window reads an
// edge row, both edges at once), every width of SimdTestWidths, and sigmas,
// thresholds and limits at and past their ends.
TEST(VerticalStripes, OneByOneRowRingMatchesTheReferenceOnEveryInstructionSet) {
    const struct {
        int sigma, thr, limit;
    } params[] = {
        {20, 2048, 100}, {1, -1, 0},     {60, 0, 1},          {61, 4095, 32767}, {4, 4096, 5},
        {300, 65535, INT_MAX}, {10, INT_MIN, -7}, {2000, 1000, 65535}, {0, 3000, 40000},
    };
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 700;
        size_t cycle = 0;
        for (int ww : {1, 3, 7})
            for (int h = 1; h <= 2 * ww + 5; ++h)
                for (int w : irproc_test::SimdTestWidths()) {
                    const auto& c = params[cycle % 9];
                    const Frame in = Inputs(w, h, ++seed)[cycle++ % 5];
                    Frame got = in, want = in;
                    ResetState();
                    RemoveVecStripeNoiseOneByOne(got.data(), w, h, c.sigma, ww, c.thr, c.limit);
                    const irproc::StripeGaussTableRecord table = irproc::StripeGaussTable;
                    ResetState();
                    irproc::RemoveVecStripeReference(irproc::VecStripeOneByOneRule, want.data(), w, h, c.sigma, ww,
                                                     c.thr, c.limit, 16);
                    ASSERT_EQ(got, want) << w << "x" << h << " window " << ww << " sigma " << c.sigma;
                    ASSERT_TRUE(std::equal(table.weights, table.weights + irproc::StripeGaussEntries,
                                           irproc::StripeGaussTable.weights));
                    ASSERT_EQ(table.sigma, irproc::StripeGaussTable.sigma);
                    ASSERT_EQ(table.windowWidth, irproc::StripeGaussTable.windowWidth);
                    ASSERT_EQ(table.built, irproc::StripeGaussTable.built);
                }
    });
}

// --------------------------------------------------------- striped scenes

// Column offsets on a gently sloped scene with a real vertical edge of 800:
// every member removes most of the offsets and leaves the edge standing.
TEST(VerticalStripes, RemovesColumnOffsetsAndKeepsEdges) {
    const int w = 96, h = 64, edge = 48;
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_int_distribution<int> stripe(-8, 8);
    Frame clean(static_cast<size_t>(w) * h), striped(clean.size());
    std::vector<int> offset(w);
    for (int& o : offset) o = stripe(rng);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = 6000.0 + 0.5 * x + 0.3 * y + (x >= edge ? 800.0 : 0.0) + noise(rng);
            clean[y * w + x] = static_cast<uint16_t>(std::lround(v));
            striped[y * w + x] = static_cast<uint16_t>(clean[y * w + x] + offset[x]);
        }
    // Per-column mean error against the clean scene, bias removed.
    auto stripeEnergy = [&](const Frame& f) {
        std::vector<double> e(w, 0.0);
        double mean = 0;
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y) e[x] += (static_cast<double>(f[y * w + x]) - clean[y * w + x]) / h;
            mean += e[x] / w;
        }
        double s = 0;
        for (double v : e) s += (v - mean) * (v - mean) / w;
        return std::sqrt(s);
    };
    auto step = [&](const Frame& f) {
        double s = 0;
        for (int y = 0; y < h; ++y) s += (static_cast<double>(f[y * w + edge]) - f[y * w + edge - 1]) / h;
        return s;
    };
    const double before = stripeEnergy(striped);
    ASSERT_GT(before, 3.0);
    for (const Member& m : Members) {
        ResetState();
        const int tuning = &m == &OneByOne ? 10 : 20;
        const Frame out = RunMember(m, striped, w, h, tuning, 9, 2000, 20, 14);
        EXPECT_LT(stripeEnergy(out), 0.5 * before) << m.name;
        EXPECT_NEAR(step(out), step(clean), 16.0) << m.name;
    }
}

// ------------------------------------------------ the rules they differ in

// The whole-column members take a pixel whose meanWeight equals the
// threshold, the others only pixels above it.
TEST(VerticalStripes, ThresholdIsInclusiveOnlyForWholeColumnMembers) {
    const int w = 8, h = 8;
    const Frame in = StripedFlat(w, h, 3, 4);
    for (const Member& m : Members) {
        ResetState();
        const Planes p = &m == &OneByOne ? RefSmoothGauss(in, w, h, 3, RefGaussTable(10)) : RefSmoothLinear(in, w, h, 3, 10);
        const int thr = p.meanWeight[3];  // the stripe column's own weight
        const Frame out = RunMember(m, in, w, h, 10, 3, thr, 20);
        const bool inclusive = &m == &Plain || &m == &NBit;
        EXPECT_EQ(out[3] != 1004, inclusive) << m.name;
        EXPECT_EQ(out[4 * w + 3] != 1004, inclusive) << m.name;
    }
}

TEST(VerticalStripes, NBitWholeColumnEstimatesFromTheUpperHalfOnly) {
    const int w = 8, h = 8;
    // A stripe in the lower half only: offset 0, nothing changes.
    Frame lower = StripedFlat(w, h, 3, 6, 4);
    Frame out = RunMember(NBit, lower, w, h, 10, 3, 0, 20);
    EXPECT_EQ(out, lower);
    out = RunMember(Plain, lower, w, h, 10, 3, 0, 20);
    EXPECT_NE(out, lower);
    // A stripe in the upper half only: every row of the column is corrected.
    Frame upper = StripedFlat(w, h, 3, 6, 0, 4);
    out = RunMember(NBit, upper, w, h, 10, 3, 0, 20);
    EXPECT_LT(out[0 * w + 3], 1006);
    EXPECT_LT(out[7 * w + 3], 1000);
    EXPECT_EQ(out[7 * w + 3] - 1000, out[0 * w + 3] - 1006);
}

TEST(VerticalStripes, ResidualIsReadModulo65536AsSigned16Bit) {
    const struct {
        int32_t d, wrapped;
    } cases[] = {
        {60000 - 20000, 40000 - 65536}, {100 - 40000, 100 - 40000 + 65536}, {10, 10}, {-10, -10}, {0, 0},
        {32767, 32767}, {32768, -32768}, {-32768, -32768}, {-32769, 32767}, {65535, -1}, {-65535, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(irproc::VecStripeWrap16(c.d), c.wrapped) << c.d;
        EXPECT_EQ(irproc::VecStripeWrap16(c.d), Wrap16(c.d)) << c.d;
    }
    // With near-flat Gaussian weights the bright centre of [0, 60000, 0] is
    // smoothed to about 20000; its residual of about 40000 reads as about
    // -25500, so the pixel is raised (to the clamp) rather than lowered.
    Frame f = {0, 60000, 0};
    RemoveVecStripeNoiseOneByOne(f.data(), 3, 1, 30000, 3, -1, 40000);
    EXPECT_EQ(f[1], 65535);
    EXPECT_EQ(f, RefOneByOne({0, 60000, 0}, 3, 1, 30000, 3, -1, 40000));
}

// One comparison with VecStripeWeightAbove gives the qualification rule for
// every meanWeight and thresholds in and past the range of meanWeight.
TEST(VerticalStripes, WeightAboveGivesTheQualificationRule) {
    for (int32_t threshold : {INT_MIN, -70000, -1, 0, 1, 2048, 4096, 65535, 65536, 70000, INT_MAX})
        for (bool acceptEqual : {false, true}) {
            const int32_t above = irproc::VecStripeWeightAbove(threshold, acceptEqual);
            for (int32_t m = 0; m <= 65535; ++m)
                ASSERT_EQ(m > above, acceptEqual ? m >= threshold : m > threshold)
                    << "threshold " << threshold << " meanWeight " << m << " acceptEqual " << acceptEqual;
        }
}

TEST(VerticalStripes, FlattestBandWinsAndTiesGoToTheUpperBand) {
    struct {
        int64_t average[4];
        int32_t band;
    } cases[] = {
        {{10, 30, 20, 5}, 1}, {{40, 40, 40, 40}, 0}, {{0, 0, 0, 0}, 0}, {{0, 0, 7, 7}, 2}, {{1, 2, 3, 4}, 3},
    };
    for (const auto& c : cases) EXPECT_EQ(irproc::FlattestBand(c.average, 4), c.band);

    // Bands 0 and 2 are flat with a stripe of +4 and -4 in column 3 (equal
    // average weights); bands 1 and 3 are heavy texture. Band 0 supplies
    // the offset: +3 (1004 against a smoothed 1001), not band 2's -2.
    const int w = 8, h = 8;
    Frame f = Flat(w, h, 1000);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int band = y / 2;
            if (band == 1 || band == 3) f[y * w + x] = static_cast<uint16_t>(1000 + ((x * 7 + y * 3) % 5) * 100);
            if (x == 3 && band == 0) f[y * w + x] = 1004;
            if (x == 3 && band == 2) f[y * w + x] = 996;
        }
    const Frame out = RunMember(FourPartNBit, f, w, h, 10, 3, 0, 20, 16);
    EXPECT_EQ(out[0 * w + 3], 1001);
    EXPECT_EQ(out[4 * w + 3], 993);
}

TEST(VerticalStripes, FourPartAppliesThePreviousCallsOffsets) {
    ResetState();
    const int w = 12, h = 8;
    const Frame a = StripedFlat(w, h, 5, 6);
    Frame b = StripedFlat(w, h, 2, -7);
    Frame f = a;
    RemoveVecStripeNoiseByFourPart(f.data(), w, h, 10, 3, 0, 20);
    EXPECT_EQ(f, a);  // first call: zeros applied
    // The second call on the same frame applies the first call's offsets:
    // the same result as the unlagged member at 16 bits.
    Frame now = a;
    RemoveVecStripeNoiseByFourPart10bit(now.data(), w, h, 10, 3, 0, 20, 16);
    f = a;
    RemoveVecStripeNoiseByFourPart(f.data(), w, h, 10, 3, 0, 20);
    EXPECT_EQ(f, now);
    EXPECT_NE(f, a);
    // The third call corrects frame b with the offsets estimated from a.
    Frame expected = b;
    for (size_t i = 0; i < b.size(); ++i) expected[i] = static_cast<uint16_t>(b[i] - (a[i] - now[i]));
    RemoveVecStripeNoiseByFourPart(b.data(), w, h, 10, 3, 0, 20);
    EXPECT_EQ(b, expected);
}

TEST(VerticalStripes, FourPartStoreGrowsForWideFramesAndKeepsOldColumns) {
    ResetState();
    const int w = 1600, h = 4;
    const Frame in = StripedFlat(w, h, 1550, 10);
    Frame f = in;
    RemoveVecStripeNoiseByFourPart(f.data(), w, h, 10, 3, 0, 20);
    EXPECT_EQ(f, in);
    ASSERT_EQ(irproc::StripePrevColumnOffset.size(), static_cast<size_t>(w));
    const int32_t stored = irproc::StripePrevColumnOffset[1550];
    EXPECT_GT(stored, 0);
    RemoveVecStripeNoiseByFourPart(f.data(), w, h, 10, 3, 0, 20);
    EXPECT_EQ(f[1550], in[1550] - stored);
    // A narrower frame leaves the stored columns beyond its width alone.
    Frame narrow = Flat(100, h, 1000);
    RemoveVecStripeNoiseByFourPart(narrow.data(), 100, h, 10, 3, 0, 20);
    EXPECT_EQ(irproc::StripePrevColumnOffset.size(), static_cast<size_t>(w));
    EXPECT_EQ(irproc::StripePrevColumnOffset[1550], stored);
}

TEST(VerticalStripes, OneByOneSumsResidualsUnclampedAndClampsTheMean) {
    // One residual of +67 in column 2, row 3 (1100 against a smoothed 1033);
    // pixel (2, 0) sees row 0 four times and rows 1..3 once: mean 67 / 7,
    // rounded 10, clamped to 5. Clamping each residual first would give 1.
    const int w = 5, h = 7;
    Frame f = Flat(w, h, 1000);
    f[3 * w + 2] = 1100;
    const Frame in = f;
    RemoveVecStripeNoiseOneByOne(f.data(), w, h, 1000, 3, -1, 5);
    EXPECT_EQ(f[0 * w + 2], 995);
    EXPECT_EQ(f, RefOneByOne(in, w, h, 1000, 3, -1, 5));
}

TEST(VerticalStripes, OneByOneWindowRepeatsRowZeroUpToTheMiddleRow) {
    // Height 4, radius 3, a residual of +67 only in row 0 of column 1. Rows
    // past the frame become row 0 for y <= 2 (mean 4 * 67 / 7 -> 38) and row
    // 3 for y = 3 (mean 67 / 7 -> 10).
    const int w = 3, h = 4;
    Frame f = Flat(w, h, 1000);
    f[1] = 1100;
    RemoveVecStripeNoiseOneByOne(f.data(), w, h, 1000, 3, -1, 100);
    EXPECT_EQ(f[0 * w + 1], 1100 - 38);
    EXPECT_EQ(f[1 * w + 1], 1000 - 38);
    EXPECT_EQ(f[2 * w + 1], 1000 - 38);
    EXPECT_EQ(f[3 * w + 1], 1000 - 10);
}

TEST(VerticalStripes, OneByOneCountsWindowsOfMoreThan65535Rows) {
    // windowWidth 32769: 65539 rows per window. Every row of column 1 has
    // residual 10, so the offset is 10; a 16-bit count (3) would blow it up.
    const int w = 3, h = 2;
    Frame f = {100, 110, 100, 100, 110, 100};
    RemoveVecStripeNoiseOneByOne(f.data(), w, h, 1000, 32769, -1, 1000);
    EXPECT_EQ(f, Frame({100, 100, 100, 100, 100, 100}));
}

TEST(VerticalStripes, OneByOneSumsOfLongWindowsDoNotOverflow) {
    // The middle column's window reads column 2 (0) past both edges, so it is
    // smoothed to about 2 and its residual of about 33000 reads as about
    // -32500; repeated over windows of up to 80003 rows its sum passes -2^31.
    // The mean raises the pixel to the top of the range.
    for (int32_t windowWidth : {16383, 16385, 40001}) {
        const Frame in = {0, 33000, 0};
        Frame f = in;
        RemoveVecStripeNoiseOneByOne(f.data(), 3, 1, 30000, windowWidth, -1, 40000);
        EXPECT_EQ(f, RefOneByOne(in, 3, 1, 30000, windowWidth, -1, 40000)) << windowWidth;
        EXPECT_EQ(f[1], 65535) << windowWidth;
    }
}

TEST(VerticalStripes, OneByOneBuildsItsTableOnlyWhenParametersChange) {
    ResetState();
    Frame f = StripedFlat(6, 5, 2, 3);
    RemoveVecStripeNoiseOneByOne(f.data(), 6, 0, 10, 3, 0, 5);
    EXPECT_FALSE(irproc::StripeGaussTable.built);  // empty frame: nothing done
    RemoveVecStripeNoiseOneByOne(f.data(), 6, 5, 10, 3, 0, 5);
    ASSERT_TRUE(irproc::StripeGaussTable.built);
    const std::vector<uint16_t> t10 = RefGaussTable(10);
    EXPECT_TRUE(std::equal(t10.begin(), t10.end(), irproc::StripeGaussTable.weights));
    // Same pair: the table is reused as it stands.
    irproc::StripeGaussTable.weights[7] = 1;
    RemoveVecStripeNoiseOneByOne(f.data(), 6, 5, 10, 3, 0, 5);
    EXPECT_EQ(irproc::StripeGaussTable.weights[7], 1);
    // Either parameter changed: rebuilt and recorded.
    RemoveVecStripeNoiseOneByOne(f.data(), 6, 5, 10, 5, 0, 5);
    EXPECT_EQ(irproc::StripeGaussTable.weights[7], t10[7]);
    EXPECT_EQ(irproc::StripeGaussTable.windowWidth, 5);
    RemoveVecStripeNoiseOneByOne(f.data(), 6, 5, 12, 5, 0, 5);
    const std::vector<uint16_t> t12 = RefGaussTable(12);
    EXPECT_TRUE(std::equal(t12.begin(), t12.end(), irproc::StripeGaussTable.weights));
    EXPECT_EQ(irproc::StripeGaussTable.sigma, 12);
}

// ---------------------------------------------------------------- edges

TEST(VerticalStripes, NeutralInputsLeaveTheFrameUnchanged) {
    const int w = 10, h = 9;
    const Frame uniform = Flat(w, h, 1234);
    const Frame striped = StripedFlat(w, h, 4, 5);
    for (const Member& m : Members) {
        ResetState();
        EXPECT_EQ(RunMember(m, uniform, w, h, 10, 5, 0, 20), uniform) << m.name;
        EXPECT_EQ(RunMember(m, striped, w, h, 10, 5, 0, 0), striped) << m.name << " limit 0";
        EXPECT_EQ(RunMember(m, striped, w, h, 10, 5, 4097, 20), striped) << m.name << " threshold above 4096";
        if (&m == &FourPart || &m == &FourPartNBit) {
            EXPECT_EQ(RunMember(m, StripedFlat(w, 3, 4, 5), w, 3, 10, 5, 0, 20), StripedFlat(w, 3, 4, 5)) << "height 3";
        }
    }
}

// The last height mod 4 rows take no part in the band estimate but are corrected.
TEST(VerticalStripes, RowsBelowTheLastBandAreCorrectedOnly) {
    const int w = 8, h = 11;  // bands of 2 rows; rows 8..10 in none
    const Frame base = StripedFlat(w, h, 3, 4);
    Frame spoilt = base;
    for (int y = 8; y < h; ++y) spoilt[y * w + 3] = 1012;  // would change the estimate if it counted
    const Frame a = RunMember(FourPartNBit, base, w, h, 10, 3, 0, 20, 16);
    const Frame b = RunMember(FourPartNBit, spoilt, w, h, 10, 3, 0, 20, 16);
    const int offset = 1004 - a[3];
    ASSERT_NE(offset, 0);
    EXPECT_EQ(1004 - b[3], offset);
    EXPECT_EQ(b[9 * w + 3], 1012 - offset);
}

TEST(VerticalStripes, CorrectionClampsToTheSampleRange) {
    // Column 3 carries a stripe of +-20; its last pixel is an outlier (left
    // out of the estimate by its low window weight) near 0 or near the top.
    const int w = 8, h = 8;
    for (const Member& m : Members) {
        for (int bits : {16, 14}) {
            const int top = m.nBit ? (1 << bits) - 1 : 65535;
            ResetState();
            Frame up = StripedFlat(w, h, 3, 20);
            up[7 * w + 3] = 5;
            Frame out = RunMember(m, up, w, h, 10, 3, 1500, 20, bits);
            EXPECT_LT(out[3], 1020) << m.name;
            EXPECT_EQ(out[7 * w + 3], 0) << m.name;
            ResetState();
            Frame down = StripedFlat(w, h, 3, -20);
            down[7 * w + 3] = static_cast<uint16_t>(top - 2);
            out = RunMember(m, down, w, h, 10, 3, 1500, 20, bits);
            EXPECT_GT(out[3], 980) << m.name;
            EXPECT_EQ(out[7 * w + 3], top) << m.name;
        }
    }
}

// ------------------------------------------------------ outside the contract

TEST(VerticalStripes, EmptyFramesChangeNothing) {
    ResetState();
    irproc::StripePrevColumnOffset = {3, 4, 5};
    Frame f = StripedFlat(4, 4, 1, 5);
    const Frame in = f;
    for (const Member& m : Members) {
        for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-4, 4}, {4, -1}, {65536, 65536}, {INT_MIN, -1}}) {
            m.run(f.data(), w, h, 10, 3, 0, 20, 14);
            EXPECT_EQ(f, in) << m.name << " " << w << "x" << h;
        }
    }
    EXPECT_EQ(irproc::StripePrevColumnOffset, std::vector<int32_t>({3, 4, 5}));
    EXPECT_FALSE(irproc::StripeGaussTable.built);
}

TEST(VerticalStripes, OutOfRangeParametersActAsTheNearestValidOnes) {
    const int w = 20, h = 12;
    const Frame in = Inputs(w, h, 99)[2];
    struct {
        int tuning, ww, limit, bits;   // given
        int tuning2, ww2, limit2, bits2;  // acts as
        bool linearOnly;
    } cases[] = {
        {10, 4, 20, 14, 10, 5, 20, 14, false},     {10, 0, 20, 14, 10, 1, 20, 14, false},
        {10, -7, 20, 14, 10, 1, 20, 14, false},    {10, 5, -9, 14, 10, 5, 0, 14, false},
        {10, 5, 20, 0, 10, 5, 20, 1, false},       {10, 5, 20, 40, 10, 5, 20, 16, false},
        {2, 5, 20, 14, 5, 5, 20, 14, true},        {INT_MIN, 5, 20, 14, 5, 5, 20, 14, true},
        {300, 5, 20, 14, 104, 5, 20, 14, true},    {0, 5, 20, 14, 1, 5, 20, 14, false},
    };
    for (const Member& m : Members) {
        for (const auto& c : cases) {
            if (c.linearOnly && &m == &OneByOne) continue;
            ResetState();
            const Frame got = RunMember(m, in, w, h, c.tuning, c.ww, 3000, c.limit, c.bits);
            ResetState();
            const Frame want = RunMember(m, in, w, h, c.tuning2, c.ww2, 3000, c.limit2, c.bits2);
            EXPECT_EQ(got, want) << m.name << " tuning " << c.tuning << " ww " << c.ww << " limit " << c.limit
                                 << " bits " << c.bits;
        }
    }
    // A negative limit leaves the frame as it was.
    for (const Member& m : Members) EXPECT_EQ(RunMember(m, in, w, h, 10, 5, 0, -3), in) << m.name;
}

}  // namespace
