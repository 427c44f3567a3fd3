#include "stripe/temporal_noise_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "irproc.h"
#include "support/frames.h"
#include "support/simd_targets.h"

using namespace irproc;
using Frame = std::vector<uint16_t>;

namespace {

void ResetState() {
    TimeNoisePrevFrame = {};
    TimeNoiseCurFrame = {};
    TimeNoiseCallCount = 0;
}

Frame StoredPrev(size_t n) { return Frame(TimeNoisePrevFrame.begin(), TimeNoisePrevFrame.begin() + static_cast<long>(n)); }


// The library's plain reference of one filtering step: the 8-cell window,
// each cell coordinate replaced on its own by the pixel's row or column when
// outside.
Frame ReferenceFilter(const Frame& cur, const Frame& prev, int32_t w, int32_t h, int32_t sigma) {
    Frame out(cur.size());
    irproc::TimeNoiseFilterPassReference(cur.data(), prev.data(), out.data(), w, h, sigma);
    return out;
}

}  // namespace

TEST(TimeNoiseFilter, FirstCallStoresFrameAndIdenticalSecondCallKeepsIt) {
    ResetState();
    const Frame scene = irproc_test::ThermalScene(16, 12, 3);
    Frame f = scene;
    TimeNoiseFliterDll(f.data(), 16, 12, 20, 0);
    EXPECT_EQ(f, scene);
    EXPECT_EQ(StoredPrev(f.size()), scene);
    EXPECT_EQ(TimeNoiseCallCount, 1u);

    TimeNoiseFliterDll(f.data(), 16, 12, 20, 0);
    EXPECT_EQ(f, scene);
    EXPECT_EQ(StoredPrev(f.size()), scene);
    EXPECT_EQ(TimeNoiseCallCount, 2u);
}

TEST(TimeNoiseFilter, WeightLineReachesZeroWhereDocumented) {
    const struct {
        int32_t sigma, zeroAt;
    } cases[] = {{5, 7}, {10, 15}, {20, 28}, {100, 139}};
    for (const auto& c : cases) {
        EXPECT_EQ(TimeNoiseWeight(c.sigma, 0), 4096) << c.sigma;
        EXPECT_GT(TimeNoiseWeight(c.sigma, c.zeroAt - 1), 0) << c.sigma;
        EXPECT_EQ(TimeNoiseWeight(c.sigma, c.zeroAt), 0) << c.sigma;
    }
    // The weight falls by the row's slope per unit of m below 4096.
    EXPECT_EQ(TimeNoiseWeight(5, 1), 4508 - 655);
    EXPECT_EQ(TimeNoiseWeight(6, 1), 4420 - 522);
    for (int32_t s = 5; s <= 100; ++s) EXPECT_GT(TimeNoiseWeightBase[s - 5], 4096) << s;
}

// Every pixel's previous output is one grey level below its input, which the
// filter follows (k > 0); a spike in the previous frame pushes the motion
// measure of each window that contains it past the zero point, so exactly
// those pixels pass through. The masks show the window: rows y, y + 1 and
// columns x - 1 .. x + 2, a cell outside the frame taken from the pixel's own
// row or column.
TEST(TimeNoiseFilter, WindowCoversRowsBelowAndColumnsAroundWithOwnRowAndColumnAtEdges) {
    const int32_t w = 5, h = 3;
    const struct {
        int32_t sx, sy;
        const char* mask;  // '#' = passed through
    } cases[] = {
        {4, 2, "....." "..###" "..###"},
        {0, 0, "##..." "....." "....."},
        {3, 1, ".####" ".####" "....."},
        {1, 2, "....." "###.." "###.."},
    };
    for (const auto& c : cases) {
        ResetState();
        Frame prev(w * h, 999);
        prev[c.sy * w + c.sx] = 3000;
        TimeNoiseFliterDll(prev.data(), w, h, 5, 0);
        Frame f(w * h, 1000);
        TimeNoiseFliterDll(f.data(), w, h, 5, 0);
        std::string got;
        for (int32_t i = 0; i < w * h; ++i) {
            // The spike pixel itself blends upward (p > c) and is always in its own window.
            got += f[i] == 1000 ? '#' : (f[i] == 999 ? '.' : '?');
        }
        EXPECT_EQ(got, c.mask) << c.sx << "," << c.sy;
    }
}

TEST(TimeNoiseFilter, ShiftRoundsTowardMinusInfinity) {
    // m = 1 at sigma 5 gives k = 3853: a previous output one level below
    // pulls the pixel down by one, one level above does not lift it.
    ResetState();
    Frame prev = {500, 501, 500, 501, 500, 501};
    Frame cur = {501, 500, 501, 500, 501, 500};
    TimeNoiseFliterDll(prev.data(), 6, 1, 5, 0);
    TimeNoiseFliterDll(cur.data(), 6, 1, 5, 0);
    EXPECT_EQ(cur, (Frame{500, 500, 500, 500, 500, 500}));
}

TEST(TimeNoiseFilter, StillSceneSettlesAndMovingObjectPassesThrough) {
    ResetState();
    const int32_t w = 64, h = 48;
    const Frame scene = irproc_test::ThermalScene(w, h, 11);
    Frame f = scene;
    TimeNoiseFliterDll(f.data(), w, h, 20, 0);
    // Next frame: the same scene with noise of +-3, and a block 40 levels warmer.
    Frame next = irproc_test::RandomFrame(w, h, 5, 0, 6);
    for (size_t i = 0; i < next.size(); ++i) next[i] = static_cast<uint16_t>(scene[i] + next[i] - 3);
    for (int32_t y = 10; y < 20; ++y)
        for (int32_t x = 30; x < 45; ++x) next[y * w + x] = static_cast<uint16_t>(scene[y * w + x] + 40);
    Frame out = next;
    TimeNoiseFliterDll(out.data(), w, h, 20, 0);

    int64_t noiseIn = 0, noiseOut = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            const bool inBlock = y >= 10 && y < 20 && x >= 30 && x < 45;
            // Windows wholly inside the block see a difference of at least
            // 37 per cell, past the zero point 28 of sigma 20.
            const bool windowInBlock = y >= 10 && y + 1 < 20 && x - 1 >= 30 && x + 2 < 45;
            if (windowInBlock) {
                EXPECT_EQ(out[i], next[i]) << x << "," << y;
            }
            const int32_t lo = std::min(next[i], scene[i]), hi = std::max(next[i], scene[i]);
            EXPECT_TRUE(out[i] >= lo && out[i] <= hi) << x << "," << y;
            if (!inBlock && (y < 9 || y > 20 || x < 27 || x > 46)) {
                noiseIn += std::abs(next[i] - scene[i]);
                noiseOut += std::abs(out[i] - scene[i]);
            }
        }
    }
    EXPECT_LT(noiseOut * 3, noiseIn);
    EXPECT_EQ(StoredPrev(out.size()), out);
}

TEST(TimeNoiseFilter, SequencesMatchPlainTranscription) {
    const struct {
        int32_t w, h;
    } sizes[] = {{1, 1}, {1, 5}, {5, 1}, {2, 3}, {3, 2}, {4, 4}, {37, 23}, {64, 9}};
    const int32_t sigmas[] = {5, 6, 20, 57, 100};
    uint32_t seed = 1;
    for (const auto& s : sizes) {
        ResetState();
        Frame ref = irproc_test::ThermalScene(s.w, s.h, seed);
        Frame f = ref;
        TimeNoiseFliterDll(f.data(), s.w, s.h, 20, 0);
        for (int call = 0; call < 8; ++call) {
            ++seed;
            // Alternate noisy thermal frames and frames of wide random values
            // so that every weight from 0 to 4096 occurs.
            Frame in = call % 2 ? irproc_test::RandomFrame(s.w, s.h, seed, 0, 65535)
                                : irproc_test::ThermalScene(s.w, s.h, seed, call);
            const int32_t sigma = sigmas[call % 5];
            const Frame expected = ReferenceFilter(in, ref, s.w, s.h, sigma);
            TimeNoiseFliterDll(in.data(), s.w, s.h, sigma, 12345);
            ASSERT_EQ(in, expected) << s.w << "x" << s.h << " call " << call;
            ASSERT_EQ(StoredPrev(in.size()), expected);
            ref = expected;
        }
    }
}

TEST(TimeNoiseFilter, CallCountStopsAtItsLimitAndNeverStartsAgain) {
    ResetState();
    TimeNoiseCallCount = std::numeric_limits<uint32_t>::max();
    Frame a(12, 700), b(12, 703);
    TimeNoiseFliterDll(a.data(), 4, 3, 5, 0);  // blended with the stored zeros: motion lets the input pass
    EXPECT_EQ(a, Frame(12, 700));
    TimeNoiseFliterDll(b.data(), 4, 3, 5, 0);  // still filtered, not stored as a first call
    EXPECT_EQ(TimeNoiseCallCount, std::numeric_limits<uint32_t>::max());
    EXPECT_EQ(b, Frame(12, 701));  // 703 + ((700 - 703) x (4508 - 3 x 655)) >> 12
    EXPECT_EQ(StoredPrev(12), Frame(12, 701));
}

TEST(TimeNoiseFilter, OutOfContractSigmaIsClampedAndBadSizesAreHandled) {
    const int32_t w = 9, h = 7;
    const Frame first = irproc_test::ThermalScene(w, h, 2);
    const Frame second = irproc_test::ThermalScene(w, h, 3, 1);
    auto run = [&](int32_t sigma) {
        ResetState();
        Frame a = first, b = second;
        TimeNoiseFliterDll(a.data(), w, h, sigma, 0);
        TimeNoiseFliterDll(b.data(), w, h, sigma, 0);
        return b;
    };
    EXPECT_EQ(run(-7), run(5));
    EXPECT_EQ(run(4), run(5));
    EXPECT_EQ(run(101), run(100));
    EXPECT_EQ(run(std::numeric_limits<int32_t>::max()), run(100));

    // Empty frames are counted and change nothing else; negative and
    // oversized frames are not even counted.
    ResetState();
    Frame big(static_cast<size_t>(FrameStoreCapacity) + 1281, 77);
    TimeNoiseFliterDll(big.data(), 0, 5, 20, 0);
    TimeNoiseFliterDll(big.data(), 5, 0, 20, 0);
    EXPECT_EQ(TimeNoiseCallCount, 2u);
    TimeNoiseFliterDll(big.data(), -5, 3, 20, 0);
    TimeNoiseFliterDll(big.data(), 0, -3, 20, 0);
    TimeNoiseFliterDll(big.data(), 1281, 1280, 20, 0);
    TimeNoiseFliterDll(big.data(), 65536, 65536, 20, 0);
    EXPECT_EQ(TimeNoiseCallCount, 2u);
    EXPECT_EQ(StoredPrev(10), Frame(10, 0));
    for (uint16_t v : big) ASSERT_EQ(v, 77);

    // The largest frame the store holds is filtered.
    TimeNoiseFliterDll(big.data(), 1280, 1280, 20, 0);
    EXPECT_EQ(TimeNoiseCallCount, 3u);
    EXPECT_EQ(TimeNoisePrevFrame[FrameStoreCapacity - 1], 77);
}

// The fast step (one pass over the rows, vector lanes) against the plain
// step on every instruction set the dispatch may pick: the filtered frame,
// the stored previous output and the stored input, and nothing written
// beyond the frame in either store. Widths around every vector length, one
// row, one column, large frames; previous outputs near the input (every
// weight from 4096 down to 0 occurs) or far from it (16-bit values, window
// sums beyond 16 bits); sigmas at and beyond the ends of their range.
TEST(TimeNoiseFilter, FastStepMatchesPlainStepOnEveryInstructionSet) {
    struct Size {
        int32_t w, h;
    };
    std::vector<Size> sizes;
    for (int32_t w = 1; w <= 70; ++w) sizes.push_back({w, 1 + w % 4});
    for (int32_t w = 127; w <= 131; ++w) sizes.push_back({w, 3});
    for (const Size s : {Size{1, 90}, Size{2, 1}, Size{1100, 1}, Size{1029, 2}, Size{2051, 3}, Size{640, 512}})
        sizes.push_back(s);
    const int32_t sigmas[] = {5, 6, 30, 99, 100, -7, 1000, std::numeric_limits<int32_t>::min()};
    const int spreads[] = {0, 2, 8, 40, 300, 65535};  // previous output = input +- spread
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 7;
        for (const Size& s : sizes) {
            ++seed;
            const size_t n = static_cast<size_t>(s.w) * static_cast<size_t>(s.h);
            const int spread = spreads[seed % 6];
            const Frame cur = seed % 3 ? irproc_test::ThermalScene(s.w, s.h, seed, static_cast<int>(seed % 5))
                                       : irproc_test::RandomFrame(s.w, s.h, seed, 0, 65535);
            const Frame noise = irproc_test::RandomFrame(s.w, s.h, seed + 1000, -spread, spread);
            Frame prev(n);
            for (size_t i = 0; i < n; ++i)
                prev[i] = static_cast<uint16_t>(std::min(std::max(cur[i] + static_cast<int16_t>(noise[i]), 0), 65535));
            const int32_t sigma = sigmas[seed % 8];
            const size_t kept = std::min(n + 40, static_cast<size_t>(FrameStoreCapacity));
            auto step = [&](bool reference) {
                std::fill(TimeNoisePrevFrame.begin(), TimeNoisePrevFrame.begin() + static_cast<long>(kept), 4321);
                std::fill(TimeNoiseCurFrame.begin(), TimeNoiseCurFrame.begin() + static_cast<long>(kept), 1234);
                std::copy(prev.begin(), prev.end(), TimeNoisePrevFrame.begin());
                Frame f = cur;
                if (reference)
                    TimeNoiseFilterStepReference(f.data(), s.w, s.h, sigma);
                else
                    TimeNoiseFilterStep(f.data(), s.w, s.h, sigma);
                const auto p = TimeNoisePrevFrame.begin(), c = TimeNoiseCurFrame.begin();
                const long stored = static_cast<long>(kept);
                return std::vector<Frame>{f, Frame(p, p + stored), Frame(c, c + stored)};
            };
            const auto fast = step(false), plain = step(true);
            ASSERT_EQ(fast[0], plain[0]) << s.w << "x" << s.h << " sigma " << sigma << " spread " << spread;
            ASSERT_EQ(fast[1], plain[1]) << s.w << "x" << s.h;
            ASSERT_EQ(fast[2], plain[2]) << s.w << "x" << s.h;
        }
    });
}
