// Internal detail-layer filters: worked numbers, edge handling and the
// window/kernel smoothing against direct transcriptions of their arithmetic.
#include "enhance/detail_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "support/frames.h"
#include "support/simd_targets.h"

using namespace irproc;
using irproc_test::RandomFrame;
using irproc_test::ThermalScene;

namespace {

// Direct transcription of the window smoothing: gathers every window cell
// into the two buffers, replacing rows and columns outside the frame by the
// pixel's own, and reads the window from `frame` as it stands (so in place
// it sees the values already smoothed).
void RefBaseSmoothGauss(const uint16_t* frame, uint16_t* smoothed, const uint16_t* table, uint16_t* meanWeight,
                        int w, int h, int ww, int wh) {
    const int hx = ww / 2, hy = wh / 2, n = ww * wh;
    std::vector<int> samples(static_cast<size_t>(n)), weights(static_cast<size_t>(n));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int k = 0;
            for (int r = y - hy; r <= y + hy; ++r) {
                for (int c = x - hx; c <= x + hx; ++c) {
                    const int rr = (r < 0 || r > h - 1) ? y : r;
                    const int cc = (c < 0 || c > w - 1) ? x : c;
                    samples[static_cast<size_t>(k++)] = frame[rr * w + cc];
                }
            }
            const int centre = samples[static_cast<size_t>(n / 2)];
            int64_t sw = 0, ss = 0;
            for (int i = 0; i < n; ++i) {
                const int d = std::abs(samples[static_cast<size_t>(i)] - centre);
                weights[static_cast<size_t>(i)] = table[d < 299 ? d : 299];
                sw += weights[static_cast<size_t>(i)];
                ss += static_cast<int64_t>(weights[static_cast<size_t>(i)] * samples[static_cast<size_t>(i)]);
            }
            smoothed[y * w + x] = static_cast<uint16_t>(ss / sw);
            meanWeight[y * w + x] = static_cast<uint16_t>(sw / n);
        }
    }
}

// The library's plain reference of the normalised kernel smoothing.
std::vector<uint16_t> RefKernelSmooth(const std::vector<uint16_t>& frame, const uint16_t* kernel, int w, int h,
                                      int size) {
    std::vector<uint16_t> out(frame.size());
    irproc::KernelSmoothReference(frame.data(), out.data(), kernel, w, h, size);
    return out;
}

std::vector<uint16_t> Flat(int w, int h, uint16_t v) { return std::vector<uint16_t>(static_cast<size_t>(w) * h, v); }

}  // namespace

TEST(BaseRangeTable, WorkedEntriesAndCutOffs) {
    BuildBaseRangeTable(50);
    EXPECT_EQ(BaseRangeTable[0], 4096);
    EXPECT_EQ(BaseRangeTable[100], 554);
    EXPECT_GT(BaseRangeTable[212], 0);
    for (int i = 213; i < BaseRangeTableSize; ++i) ASSERT_EQ(BaseRangeTable[i], 0) << i;
    for (int i = 1; i < BaseRangeTableSize; ++i) ASSERT_LE(BaseRangeTable[i], BaseRangeTable[i - 1]) << i;

    BuildBaseRangeTable(10);
    EXPECT_GT(BaseRangeTable[42], 0);
    EXPECT_EQ(BaseRangeTable[43], 0);
    EXPECT_EQ(BaseRangeTable[299], 0);
}

TEST(BaseRangeTable, SigmaBelowOneActsAsOneAndHugeSigmaIsSafe) {
    BuildBaseRangeTable(1);
    const std::vector<uint16_t> one(BaseRangeTable, BaseRangeTable + BaseRangeTableSize);
    for (int sigma : {0, -7, INT32_MIN}) {
        BuildBaseRangeTable(sigma);
        EXPECT_EQ(std::vector<uint16_t>(BaseRangeTable, BaseRangeTable + BaseRangeTableSize), one) << sigma;
    }
    BuildBaseRangeTable(INT32_MAX);  // -2 sigma^2 does not fit 32 bits
    EXPECT_EQ(BaseRangeTable[0], 4096);
    EXPECT_EQ(BaseRangeTable[299], 4096);
}

TEST(BaseSmoothGauss, FlatFrameIsUnchangedWithFullMeanWeight) {
    BuildBaseRangeTable(50);
    const auto frame = Flat(9, 7, 1234);
    std::vector<uint16_t> smoothed(frame.size()), mw(frame.size());
    BaseSmoothGauss(frame.data(), smoothed.data(), BaseRangeTable, mw.data(), 9, 7, 5, 3);
    EXPECT_EQ(smoothed, frame);
    for (uint16_t v : mw) ASSERT_EQ(v, 4096);
}

TEST(BaseSmoothGauss, StepOfAtLeast213LevelsDoesNotBlurWithSigma50) {
    BuildBaseRangeTable(50);
    const int w = 8, h = 5;
    std::vector<uint16_t> frame(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[y * w + x] = x < 4 ? 1000 : 1213;
    std::vector<uint16_t> smoothed(frame.size()), mw(frame.size());
    BaseSmoothGauss(frame.data(), smoothed.data(), BaseRangeTable, mw.data(), w, h, 3, 3);
    EXPECT_EQ(smoothed, frame);
    // Next to the edge one column of three lies on the far side.
    EXPECT_EQ(mw[2 * w + 3], 4096 * 6 / 9);
    EXPECT_EQ(mw[2 * w + 4], 4096 * 6 / 9);
    EXPECT_EQ(mw[2 * w + 2], 4096);
}

TEST(BaseSmoothGauss, CornerCountsThePixelItselfSeveralTimes) {
    // Table with weight 4096 for every difference: a plain window mean.
    std::vector<uint16_t> table(BaseRangeTableSize, 4096);
    const int w = 4, h = 4;
    std::vector<uint16_t> frame(w * h, 0);
    frame[0] = 900;  // corner (0, 0)
    frame[1] = 90;   // (1, 0)
    frame[w] = 9;    // (0, 1)
    std::vector<uint16_t> smoothed(frame.size()), mw(frame.size());
    BaseSmoothGauss(frame.data(), smoothed.data(), table.data(), mw.data(), w, h, 3, 3);
    // Rows above the frame repeat row 0 and columns left of it column 0, so
    // the corner's window holds (0, 0) four times and (1, 0), (0, 1) twice.
    EXPECT_EQ(smoothed[0], (4 * 900 + 2 * 90 + 2 * 9 + 0) / 9);
    EXPECT_EQ(mw[0], 4096);
}

TEST(BaseSmoothGauss, MatchesDirectGatherIncludingInPlaceAndLargeWindows) {
    struct Case {
        int w, h, ww, wh, sigma;
    } cases[] = {{13, 9, 3, 3, 50}, {13, 9, 5, 5, 10}, {7, 11, 7, 3, 30}, {6, 4, 9, 9, 50},
                 {1, 5, 3, 5, 20},  {5, 1, 5, 1, 20},  {4, 3, 11, 15, 80}, {31, 17, 1, 1, 50},
                 {4, 3, 101, 101, 80}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        BuildBaseRangeTable(c.sigma);
        for (int kind = 0; kind < 2; ++kind) {
            const auto frame = kind == 0 ? RandomFrame(c.w, c.h, seed++, 5000, 5300) : ThermalScene(c.w, c.h, seed++);
            std::vector<uint16_t> out(frame.size()), mw(frame.size()), refOut(frame.size()), refMw(frame.size());
            BaseSmoothGauss(frame.data(), out.data(), BaseRangeTable, mw.data(), c.w, c.h, c.ww, c.wh);
            RefBaseSmoothGauss(frame.data(), refOut.data(), BaseRangeTable, refMw.data(), c.w, c.h, c.ww, c.wh);
            ASSERT_EQ(out, refOut) << c.w << "x" << c.h << " window " << c.ww << "x" << c.wh;
            ASSERT_EQ(mw, refMw);

            // In place: each window already holds the smoothed pixels before it.
            std::vector<uint16_t> inPlace = frame, refInPlace = frame;
            BaseSmoothGauss(inPlace.data(), inPlace.data(), BaseRangeTable, mw.data(), c.w, c.h, c.ww, c.wh);
            RefBaseSmoothGauss(refInPlace.data(), refInPlace.data(), BaseRangeTable, refMw.data(), c.w, c.h, c.ww,
                               c.wh);
            ASSERT_EQ(inPlace, refInPlace);
            ASSERT_EQ(mw, refMw);
            if (c.ww > 1 && c.ww < 20 && kind == 0) {
                ASSERT_NE(inPlace, out) << "in-place smoothing must see its own output";
            }
        }
    }
}

TEST(BaseSmoothGauss, WindowsFarLargerThanTheFrameStayExact) {
    // Cells outside the frame repeat the pixel's own row or column, so the
    // window size counts even when it dwarfs the frame. With an all-4096
    // table the middle pixel of {65535, 0, 65535} in a 70001-cell line is
    // 131070 / 70001 = 1 (a window cut to 65535 cells would give 2).
    const std::vector<uint16_t> ones(BaseRangeTableSize, 4096);
    const std::vector<uint16_t> line = {65535, 0, 65535};
    std::vector<uint16_t> block(9);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint16_t>(i % 2 == 0 ? 65535 : 0);
    struct Case {
        const std::vector<uint16_t>* frame;
        int w, h, ww, wh;
        int middle;  // expected smoothed value of the middle pixel, -1 = reference only
    } cases[] = {
        {&line, 3, 1, 70001, 1, 1},
        {&line, 1, 3, 1, 70001, 1},
        {&block, 3, 3, 70001, 3, -1},
        {&block, 3, 3, 3, 70001, -1},
    };
    for (const Case& c : cases) {
        const size_t n = c.frame->size();
        std::vector<uint16_t> out(n), mw(n), ref(n), refMw(n);
        BaseSmoothGauss(c.frame->data(), out.data(), ones.data(), mw.data(), c.w, c.h, c.ww, c.wh);
        RefBaseSmoothGauss(c.frame->data(), ref.data(), ones.data(), refMw.data(), c.w, c.h, c.ww, c.wh);
        EXPECT_EQ(out, ref) << c.w << "x" << c.h << " window " << c.ww << "x" << c.wh;
        EXPECT_EQ(mw, refMw);
        if (c.middle >= 0) {
            EXPECT_EQ(out[n / 2], c.middle) << c.w << "x" << c.h << " window " << c.ww << "x" << c.wh;
        }
    }
}

TEST(BaseSmoothGauss, OnlyWindowsBeyondTheSumsCapacityAreShortened) {
    // 16-bit weights and samples at their largest: every cell adds
    // 65535 x 65535, so a window of more than BaseSmoothMaxCells cells would
    // wrap the sums. The longer side is shortened to the largest odd size
    // within that count and the sums stay exact.
    const std::vector<uint16_t> heavy(BaseRangeTableSize, 65535);
    const auto flat = Flat(4, 2, 65535);
    const int64_t shortened = static_cast<int64_t>(BaseSmoothMaxCells / 3) | 1;
    ASSERT_LE(static_cast<uint64_t>(shortened) * 3, BaseSmoothMaxCells);
    ASSERT_GT(static_cast<uint64_t>(shortened + 2) * 3, BaseSmoothMaxCells);
    const auto frame = RandomFrame(4, 2, 9, 0, 65535);
    struct Case {
        int ww, wh;
        int equivalentWw, equivalentWh;  // the window actually used
    } cases[] = {
        {3, INT32_MAX, 3, static_cast<int>(shortened)},
        {INT32_MAX, 3, static_cast<int>(shortened), 3},
        {INT32_MAX, INT32_MAX, 1, INT32_MAX},  // equal sides: the width gives way
        {1, INT32_MAX, 1, INT32_MAX},          // within the count: used as given
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> out(8), mw(8), same(8), sameMw(8);
        BaseSmoothGauss(flat.data(), out.data(), heavy.data(), mw.data(), 4, 2, c.ww, c.wh);
        EXPECT_EQ(out, flat) << c.ww << "x" << c.wh;
        EXPECT_EQ(mw, Flat(4, 2, 65535)) << c.ww << "x" << c.wh;
        BaseSmoothGauss(frame.data(), out.data(), heavy.data(), mw.data(), 4, 2, c.ww, c.wh);
        BaseSmoothGauss(frame.data(), same.data(), heavy.data(), sameMw.data(), 4, 2, c.equivalentWw,
                        c.equivalentWh);
        EXPECT_EQ(out, same) << c.ww << "x" << c.wh;
        EXPECT_EQ(mw, sameMw) << c.ww << "x" << c.wh;
    }
}

TEST(BaseSmoothGauss, OutOfContractWindowsAndTables) {
    BuildBaseRangeTable(40);
    const int w = 6, h = 5;
    const auto frame = RandomFrame(w, h, 3, 100, 400);
    std::vector<uint16_t> out(frame.size()), mw(frame.size()), ref(frame.size()), refMw(frame.size());
    // Even and non-positive sides become the nearest valid odd size.
    BaseSmoothGauss(frame.data(), out.data(), BaseRangeTable, mw.data(), w, h, 4, -3);
    RefBaseSmoothGauss(frame.data(), ref.data(), BaseRangeTable, refMw.data(), w, h, 5, 1);
    EXPECT_EQ(out, ref);
    EXPECT_EQ(mw, refMw);
    // A huge window is limited and stays exact and bounded.
    BaseSmoothGauss(frame.data(), out.data(), BaseRangeTable, mw.data(), w, h, INT32_MAX, INT32_MAX);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_LE(mw[i], 4096);
    // An all-zero table (never built) has no weight: the pixel keeps its value.
    std::vector<uint16_t> zeros(BaseRangeTableSize, 0);
    BaseSmoothGauss(frame.data(), out.data(), zeros.data(), mw.data(), w, h, 3, 3);
    EXPECT_EQ(out, frame);
    for (uint16_t v : mw) ASSERT_EQ(v, 0);
    // An empty frame writes nothing.
    std::vector<uint16_t> untouched(4, 77);
    BaseSmoothGauss(frame.data(), untouched.data(), BaseRangeTable, untouched.data(), 0, 5, 3, 3);
    BaseSmoothGauss(frame.data(), untouched.data(), BaseRangeTable, untouched.data(), 5, -1, 3, 3);
    EXPECT_EQ(untouched, std::vector<uint16_t>(4, 77));
}

TEST(GaussKernel, WorkedThreeByThreeAndSymmetry) {
    uint16_t k[DetailKernelCapacity] = {};
    GaussKernel(k, 3, 1.0);
    const std::vector<uint16_t> expected = {1507, 2484, 1507, 2484, 4096, 2484, 1507, 2484, 1507};
    EXPECT_EQ(std::vector<uint16_t>(k, k + 9), expected);

    GaussKernel(k, 9, 2.0);
    EXPECT_EQ(k[4 * 9 + 4], 4096);
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) {
            ASSERT_EQ(k[i * 9 + j], k[j * 9 + i]);
            ASSERT_EQ(k[i * 9 + j], k[(8 - i) * 9 + (8 - j)]);
            const double e = -((j - 4) * (j - 4) + (i - 4) * (i - 4));
            ASSERT_EQ(k[i * 9 + j], static_cast<uint16_t>(std::exp(e / 8.0) * 4096 + 0.5));
        }
}

TEST(GaussKernel, DegenerateSigmaGivesAllZeroKernelSafely) {
    uint16_t k[DetailKernelCapacity];
    for (double sigma : {0.0, std::nan("")}) {
        std::fill(k, k + DetailKernelCapacity, 1);
        GaussKernel(k, 5, sigma);
        for (int i = 0; i < 25; ++i) ASSERT_EQ(k[i], 0) << sigma;
        EXPECT_EQ(k[25], 1);  // nothing beyond size x size is written
    }
}

TEST(KernelSmooth, MatchesDirectTranscriptionAndKeepsTheBorder) {
    uint32_t seed = 11;
    for (int size : {1, 3, 5, 7, 9}) {
        for (auto [w, h] : {std::pair{17, 13}, std::pair{9, 9}, std::pair{3, 20}, std::pair{40, 4}}) {
            uint16_t k[DetailKernelCapacity] = {};
            GaussKernel(k, size, 0.6 + size * 0.3);
            for (int kind = 0; kind < 2; ++kind) {
                const auto frame = kind == 0 ? RandomFrame(w, h, seed++, 0, 65535) : ThermalScene(w, h, seed++);
                std::vector<uint16_t> out(frame.size());
                KernelSmooth(frame.data(), out.data(), k, w, h, size);
                ASSERT_EQ(out, RefKernelSmooth(frame, k, w, h, size)) << "size " << size << " " << w << "x" << h;
                const int r = size / 2;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (y < r || y >= h - r || x < r || x >= w - r) {
                            ASSERT_EQ(out[y * w + x], frame[y * w + x]);
                        }
            }
        }
    }
}

TEST(KernelSmooth, HeavyKernelsStayExact) {
    // Rows whose weights sum past 65537 would overflow 32-bit row sums; one
    // kernel mixes such rows with light ones.
    const int w = 19, h = 15;
    const auto frame = RandomFrame(w, h, 21, 0, 65535);
    for (int size : {3, 5, 9}) {
        std::vector<uint16_t> k(static_cast<size_t>(size * size));
        for (int i = 0; i < size * size; ++i)
            k[static_cast<size_t>(i)] = (i / size) % 2 ? 65535 : static_cast<uint16_t>(100 + 37 * i);
        std::vector<uint16_t> out(frame.size());
        KernelSmooth(frame.data(), out.data(), k.data(), w, h, size);
        ASSERT_EQ(out, RefKernelSmooth(frame, k.data(), w, h, size)) << size;
    }
}

// Frames for the kernel smoothing sweeps: random in [0, maxSample], with
// blocks and a 10 x 10 corner held at maxSample so that the largest sums
// are actually reached.
std::vector<uint16_t> SweepFrame(int w, int h, uint32_t seed, int maxSample) {
    std::vector<uint16_t> f = RandomFrame(w, h, seed, 0, maxSample);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x < 10 && y < 10) || (x / 5 + y / 4 + static_cast<int>(seed)) % 3 == 0) f[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(maxSample);
    return f;
}

// Kernels symmetric about their centre row and column (Gaussian ones and
// flat ones of a chosen weight) on samples below and above a quarter of the
// 16-bit range and with kernel sums x samples on both sides of 2^31,
// kernels symmetric one way only and a kernel with zero weights, over every size up to
// 11 and frames from 1x1 up, all against the direct transcription, on every
// instruction set.
TEST(KernelSmooth, SymmetricAndAsymmetricKernelsOverSizesAndRanges) {
    // Skewed: symmetric about the centre column only; Lopsided: about the
    // centre row only.
    enum Kind { Gauss, Flat, Skewed, Lopsided, Holes };
    struct Case {
        Kind kind;
        int flatWeight;  // Flat only
        int maxSample;
    } cases[] = {
        {Gauss, 0, 16383}, {Gauss, 0, 16384}, {Gauss, 0, 65535}, {Gauss, 0, 200},
        // 9 x 9 x 1618 x 16383 < 2^31 <= 9 x 9 x 1619 x 16383; 13107 x 16383
        // stays below 2^31 for a single cell only.
        {Flat, 1618, 16383}, {Flat, 1619, 16383}, {Flat, 65535, 16383}, {Flat, 1, 16383},
        {Skewed, 0, 16383}, {Lopsided, 0, 16383}, {Holes, 0, 16383}, {Holes, 0, 65535},
    };
    const std::pair<int, int> sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 3}, {4, 7}, {11, 11},
                                         {12, 10}, {13, 31}, {37, 12}, {64, 23}};
    irproc_test::ForEachSimdTarget([&](const char*) {
    uint32_t seed = 300;
    for (const Case& c : cases) {
        for (int size = 1; size <= 11; size += 1) {
            const int side = 2 * (size / 2) + 1;
            std::vector<uint16_t> k(static_cast<size_t>(side * side));
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j) {
                    uint16_t& wt = k[static_cast<size_t>(i * side + j)];
                    const int di = std::abs(i - side / 2), dj = std::abs(j - side / 2);
                    switch (c.kind) {
                        case Gauss: wt = static_cast<uint16_t>(std::exp(-(di * di + dj * dj) / (2.0 * 1.7 * 1.7)) * 4096 + 0.5); break;
                        case Flat: wt = static_cast<uint16_t>(c.flatWeight); break;
                        case Skewed: wt = static_cast<uint16_t>(100 + 7 * i + 3 * dj); break;
                        case Lopsided: wt = static_cast<uint16_t>(100 + 5 * di + 3 * j); break;
                        case Holes: wt = static_cast<uint16_t>((di + dj) % 2 == 0 ? 3000 - 200 * di : 0); break;
                    }
                }
            for (auto [w, h] : sizes) {
                const auto frame = SweepFrame(w, h, seed++, c.maxSample);
                std::vector<uint16_t> out(frame.size(), 0xBEEF);
                KernelSmooth(frame.data(), out.data(), k.data(), w, h, size);
                ASSERT_EQ(out, RefKernelSmooth(frame, k.data(), w, h, size))
                    << "kind " << c.kind << " weight " << c.flatWeight << " max " << c.maxSample << " size " << size
                    << " " << w << "x" << h;
            }
        }
    }
    });
}

// The enhancement's own kernels: every odd size and sigmas from tiny to
// huge, on 14-bit scenes and full-range frames of a typical size.
TEST(KernelSmooth, GaussianKernelsOfTheEnhancementStayExact) {
    uint32_t seed = 900;
    for (int size = 1; size <= DetailKernelMaxSize; size += 2) {
        for (double sigma : {0.1, 0.5, 1.0, 1.5, 2.0, 3.0, 10.0, 1e6}) {
            uint16_t k[DetailKernelCapacity] = {};
            GaussKernel(k, size, sigma);
            for (int kind = 0; kind < 3; ++kind) {
                const int w = 83, h = 61;
                const auto frame = kind == 0 ? ThermalScene(w, h, seed++)
                                   : kind == 1 ? SweepFrame(w, h, seed++, 16383)
                                               : SweepFrame(w, h, seed++, 65535);
                std::vector<uint16_t> out(frame.size());
                KernelSmooth(frame.data(), out.data(), k, w, h, size);
                ASSERT_EQ(out, RefKernelSmooth(frame, k, w, h, size)) << "size " << size << " sigma " << sigma << " kind " << kind;
            }
        }
    }
}

// The folded vector blur's conditions: symmetry about the centre row only,
// weights and kernel sums at their limits, and the sample limit.
TEST(KernelSmooth, FoldedBlurConditions) {
    uint16_t k[9] = {1, 2, 3, 4, 5, 6, 1, 2, 3};  // rows 0 and 2 equal, columns not
    EXPECT_EQ(FoldedBlurSum(k, 1), 27u);
    k[6] = 9;
    EXPECT_EQ(FoldedBlurSum(k, 1), 0u);
    const uint16_t heavy[9] = {32767, 0, 0, 0, 0, 0, 32767, 0, 0}, tooHeavy[9] = {32768, 0, 0, 0, 0, 0, 32768, 0, 0};
    EXPECT_EQ(FoldedBlurSum(heavy, 1), 65534u);
    EXPECT_EQ(FoldedBlurSum(tooHeavy, 1), 0u);
    const uint16_t zero[1] = {0};
    EXPECT_EQ(FoldedBlurSum(zero, 0), 0u);
    // 512 weights of 32767 (rows 0..10 and their mirrors 12..22, six cells
    // of the centre row) sum to 2^24 - 512; 513 pass 2^24.
    std::vector<uint16_t> big(static_cast<size_t>(23 * 23), 0);
    for (size_t i = 0; i < 11 * 23; ++i) big[i] = big[12 * 23 + i] = 32767;
    for (size_t j = 0; j < 6; ++j) big[11 * 23 + j] = 32767;
    EXPECT_EQ(FoldedBlurSum(big.data(), 11), 512u * 32767);
    big[11 * 23 + 6] = 32767;
    EXPECT_EQ(FoldedBlurSum(big.data(), 11), 0u);
    EXPECT_EQ(FoldedBlurSampleLimit(1), 16383);
    EXPECT_EQ(FoldedBlurSampleLimit(131080), 16383);   // 131080 x 16383 < 2^31
    EXPECT_EQ(FoldedBlurSampleLimit(131081), 16382);   // 131081 x 16383 >= 2^31
    EXPECT_EQ(FoldedBlurSampleLimit((1u << 24) - 1), 128);
}

// Every instruction set against the reference: widths 1..70 and 127..131
// (most are no multiple of any vector length), one-row and one-column
// frames, kernels symmetric about the centre row only, heavy kernels whose
// sample limit is below 16383, and samples at the limit and one above it in
// the first, a middle or the last row (the fold stops and the row buffers
// take over).
TEST(KernelSmooth, FoldedBlurMatchesTheReferenceOnEveryTarget) {
    struct KernelCase {
        int size, kind;  // 0 Gaussian sigma 2, 1 rows symmetric only, 2 flat 3000 (limit 9 x 9: 8837)
    } kernels[] = {{3, 0}, {5, 1}, {7, 0}, {7, 1}, {9, 0}, {9, 2}, {11, 1}, {13, 0}};
    std::vector<std::pair<int, int>> sizes = {{1, 9}, {9, 1}, {1, 1}, {131, 1}, {1, 131}, {640, 17}};
    for (int w = 1; w <= 70; ++w) sizes.push_back({w, 1 + w % 13});
    for (int w = 127; w <= 131; ++w) sizes.push_back({w, 14});
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 5000;
        for (const KernelCase& kc : kernels) {
            const int side = kc.size;
            std::vector<uint16_t> k(static_cast<size_t>(side * side));
            for (int i = 0; i < side; ++i)
                for (int j = 0; j < side; ++j) {
                    const int di = std::abs(i - side / 2), dj = std::abs(j - side / 2);
                    k[static_cast<size_t>(i * side + j)] = static_cast<uint16_t>(
                        kc.kind == 0   ? std::exp(-(di * di + dj * dj) / 8.0) * 4096 + 0.5
                        : kc.kind == 1 ? 50 + 300 * di + 17 * j
                                       : 3000);
                }
            const uint32_t sum = FoldedBlurSum(k.data(), side / 2);
            ASSERT_NE(sum, 0u);
            const int limit = FoldedBlurSampleLimit(sum);
            for (auto [w, h] : sizes) {
                for (int form = 0; form < 6; ++form) {
                    // 0 scene, 1 random up to the limit, 2..4 a row of
                    // 65535 (which 16-bit lanes cannot hold) as the first,
                    // a middle or the last row, 5 one sample just above the
                    // limit.
                    std::vector<uint16_t> frame = form == 0 ? ThermalScene(w, h, seed++)
                                                            : SweepFrame(w, h, seed++, limit);
                    if (form >= 2 && form <= 4) {
                        const size_t row = static_cast<size_t>(form == 2 ? 0 : form == 3 ? h / 2 : h - 1);
                        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(row * w),
                                  frame.begin() + static_cast<std::ptrdiff_t>((row + 1) * w), uint16_t{65535});
                    }
                    if (form == 5) frame[frame.size() / 2] = static_cast<uint16_t>(limit + 1);
                    std::vector<uint16_t> out(frame.size(), 0xBEEF);
                    KernelSmooth(frame.data(), out.data(), k.data(), w, h, side);
                    ASSERT_EQ(out, RefKernelSmooth(frame, k.data(), w, h, side))
                        << "size " << side << " kind " << kc.kind << " " << w << "x" << h << " form " << form;
                }
            }
        }
    });
}

TEST(KernelSmooth, DegenerateInputs) {
    const int w = 8, h = 6;
    const auto frame = RandomFrame(w, h, 5);
    std::vector<uint16_t> out(frame.size());
    // All-zero kernel: nothing to normalise by, the copy stays.
    uint16_t zero[DetailKernelCapacity] = {};
    KernelSmooth(frame.data(), out.data(), zero, w, h, 3);
    EXPECT_EQ(out, frame);
    // Non-positive size acts as 1 (a copy).
    uint16_t k[DetailKernelCapacity] = {};
    GaussKernel(k, 1, 1.0);
    KernelSmooth(frame.data(), out.data(), k, w, h, -4);
    EXPECT_EQ(out, frame);
    // r >= height - r: only the copy (5 rows, size 5 leaves row 2, size 7 none).
    GaussKernel(k, 7, 1.0);
    std::vector<uint16_t> five(40, 0);
    KernelSmooth(frame.data(), five.data(), k, w, 5, 7);
    EXPECT_EQ(five, std::vector<uint16_t>(frame.begin(), frame.begin() + 40));
}

TEST(Laplace3x3Detail, BrightPixelAndClampedEdges) {
    const int w = 5, h = 5;
    auto frame = Flat(w, h, 1000);
    frame[2 * w + 2] = 1080;
    std::vector<int16_t> d(frame.size());
    Laplace3x3Detail(frame.data(), d.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int expected = (x == 2 && y == 2) ? 50 : (std::abs(x - 2) <= 1 && std::abs(y - 2) <= 1 ? -10 : 0);
            ASSERT_EQ(d[y * w + x], expected) << x << "," << y;
        }

    // At a corner the clamped coordinates repeat the pixel: 8 c - 3 c of the
    // bump for the corner itself, and two copies of the bump for (1, 0).
    frame = Flat(w, h, 1000);
    frame[0] = 1016;
    Laplace3x3Detail(frame.data(), d.data(), w, h);
    EXPECT_EQ(d[0], (8 * 16 - 3 * 16) / 8);
    EXPECT_EQ(d[1], -2 * 16 / 8);
    EXPECT_EQ(d[w], -2 * 16 / 8);
    EXPECT_EQ(d[w + 1], -16 / 8);

    // Truncation toward zero: a neighbour 9 above gives -9 / 8 = -1, not -2.
    frame = Flat(w, h, 1000);
    frame[2 * w + 2] = 1009;
    Laplace3x3Detail(frame.data(), d.data(), w, h);
    EXPECT_EQ(d[w + 1], -1);
    EXPECT_EQ(d[2 * w + 2], 9);
    // A dark pixel clips at -50.
    frame[2 * w + 2] = 0;
    Laplace3x3Detail(frame.data(), d.data(), w, h);
    EXPECT_EQ(d[2 * w + 2], -50);
}

TEST(SobelMagnitude, ResponsesClampAndBounds) {
    const int w = 6, h = 4;
    std::vector<uint16_t> frame(w * h);
    // A horizontal ramp of 10 per column: vertical response 0, horizontal
    // (left - right) -80 inside, -40 at the clamped side columns.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[y * w + x] = static_cast<uint16_t>(100 + 10 * x);
    std::vector<uint16_t> m(frame.size());
    const PercentileRange b = SobelMagnitude(frame.data(), m.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(m[y * w + x], (x == 0 || x == w - 1) ? 40 : 80) << x << "," << y;
    EXPECT_EQ(b.lower, 0);  // 24 pixels: t = 0
    EXPECT_EQ(b.upper, 4095);

    // A strong vertical step clamps at 4095.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) frame[y * w + x] = y < 2 ? 60000 : 0;
    SobelMagnitude(frame.data(), m.data(), w, h);
    EXPECT_EQ(m[1 * w + 2], 4095);
    EXPECT_EQ(m[0], 0);

    // From 100 pixels on, the bounds are the 1 % points of the magnitudes.
    const auto scene = ThermalScene(16, 10, 2);
    std::vector<uint16_t> mag(scene.size());
    const PercentileRange sb = SobelMagnitude(scene.data(), mag.data(), 16, 10);
    const PercentileRange pb = PercentileBounds(mag.data(), 16, 10);
    EXPECT_EQ(sb.lower, pb.lower);
    EXPECT_EQ(sb.upper, pb.upper);
    EXPECT_LT(sb.lower, sb.upper);
    EXPECT_GT(sb.lower, 0);
}

TEST(PercentileBounds, OnePercentPoints) {
    // 1000 values: t = 10. Bin 7 gets 9 values, bin 8 the 10th; bin 3000 the
    // top 10.
    std::vector<uint16_t> plane(1000, 500);
    for (int i = 0; i < 9; ++i) plane[static_cast<size_t>(i)] = 7;
    plane[9] = 8;
    for (int i = 0; i < 10; ++i) plane[static_cast<size_t>(100 + i)] = 3000;
    PercentileRange b = PercentileBounds(plane.data(), 40, 25);
    EXPECT_EQ(b.lower, 8);
    EXPECT_EQ(b.upper, 3000);

    // Fewer than 100 pixels: t = 0 gives 0 and 4095 whatever the data.
    b = PercentileBounds(plane.data(), 9, 11);
    EXPECT_EQ(b.lower, 0);
    EXPECT_EQ(b.upper, 4095);

    // A value beyond the bins counts in the last one.
    std::vector<uint16_t> high(200, 9000);
    b = PercentileBounds(high.data(), 20, 10);
    EXPECT_EQ(b.lower, 4095);
    EXPECT_EQ(b.upper, 4095);
}

TEST(AutoDetailGain, Breakpoints) {
    struct Case {
        int32_t v;
        double expected;
    } cases[] = {{0, 0.4},
                 {150, 0.4 + 0.002 * 150},
                 {299, 0.4 + 0.002 * 299},
                 {300, 1.0},
                 {699, 1.0},
                 {700, 1.7 - 0.001 * 700},
                 {950, 1.7 - 0.001 * 950},
                 {1200, 1.7 - 0.001 * 1200},
                 {1201, 0.5 - 1 * 0.0055 / 100},
                 {2999, 0.5 - 1799 * 0.0055 / 100},
                 {3000, 0.4},
                 {5000, 0.4},
                 {-1000, 0.4 + 0.002 * -1000}};
    for (const Case& c : cases) {
        EXPECT_EQ(AutoDetailGainCurve(c.v), c.expected) << c.v;
        EXPECT_EQ(AutoDetailGain(c.v), static_cast<float>(c.expected)) << c.v;
    }
    // The worked numbers.
    EXPECT_EQ(AutoDetailGain(0), 0.4f);
    EXPECT_EQ(AutoDetailGain(300), 1.0f);
    EXPECT_EQ(AutoDetailGain(1200), 0.5f);
    EXPECT_EQ(AutoDetailGain(5000), 0.4f);
    EXPECT_NEAR(AutoDetailGainCurve(950), 0.75, 1e-12);
    // Continuous at 300, 700 and 1200; a small step down to 0.4 at 3000.
    EXPECT_NEAR(AutoDetailGainCurve(299), 1.0, 0.0021);
    EXPECT_NEAR(AutoDetailGainCurve(1201), 0.5, 0.0001);
    EXPECT_GT(AutoDetailGainCurve(2999), 0.4);
}

TEST(DetailView, ScaleAndGuards) {
    EXPECT_EQ(DetailView(32, -32, 32), 251);  // dMax - dMin = 64
    EXPECT_EQ(DetailView(-32, -32, 32), 0);
    EXPECT_EQ(DetailView(0, -32, 32), 125);   // 32 * 255 / 65 = 125.5
    EXPECT_EQ(DetailView(7, 7, 7), 0);        // constant detail
    EXPECT_EQ(DetailView(-40, -32, 32), 0);   // below the minimum
    EXPECT_EQ(DetailView(500, -32, 32), 255); // above the maximum
    EXPECT_EQ(DetailView(3, 5, 4), 0);        // divisor 0 (out of contract)
    EXPECT_EQ(DetailView(INT32_MAX, INT32_MIN, INT32_MAX), 254);
}
