// BtmRemoveBadPixel: the mirrored padded frame, the ring statistics and their
// thresholds, the motion test, the detection cycle on moving frames, the
// caller's total and the limit, against worked cases and a plain
// transcription of a whole call.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "defect/defect_mask.h"
#include "defect/temporal_bad_pixels.h"
#include "irproc.h"
#include "support/frames.h"
#include "support/simd_targets.h"

namespace {

using irproc::DefectMask;
using irproc::TemporalDetector;

class TemporalBadPixels : public ::testing::Test {
protected:
    void SetUp() override {
        DefectMask = {};
        TemporalDetector = {};
    }
};

// 96 x 80 frames have 6 x 5 = 30 whole blocks, more than the 20 that must change.
constexpr int32_t W = 96, H = 80;

// A flat frame whose level alternates by 100 from call to call, so every
// block changes and the scene moves; hot pixels stand 50 above it.
std::vector<uint16_t> AlternatingFlat(int k, const std::vector<int32_t>& hot, int32_t w = W, int32_t h = H) {
    const uint16_t b = static_cast<uint16_t>(1000 + 100 * (k % 2));
    std::vector<uint16_t> f(static_cast<size_t>(w) * h, b);
    for (int32_t i : hot) f[i] = static_cast<uint16_t>(b + 50);
    return f;
}

// ---------------------------------------------------------------- reference

struct ReferenceState {
    uint32_t calls = 0;
    int32_t position = 0;
    std::vector<int32_t> column, row, score;
    std::vector<double> means = std::vector<double>(6400, 0.0);
    std::vector<uint32_t> mask = std::vector<uint32_t>(1638400, 0);
};

struct Ring {
    double v, d;
    int32_t c, min, max, n;
};

Ring ReferenceRing(const std::vector<uint16_t>& p, int32_t pw, int32_t cx, int32_t cy, int32_t ws) {
    const int32_t half = ws / 2;
    double s = 0, q = 0;
    Ring r{0, 0, p[cy * pw + cx], 32767, -32768, 0};
    for (int32_t dy = 0; dy < ws; ++dy) {
        for (int32_t dx = 0; dx < ws; ++dx) {
            if (dy != 0 && dy != ws - 1 && dx != 0 && dx != ws - 1) continue;
            const int32_t v = p[(cy - half + dy) * pw + cx - half + dx];
            s += v;
            q += static_cast<double>(static_cast<int64_t>(v) * v);
            r.min = std::min(r.min, v);
            r.max = std::max(r.max, v);
            ++r.n;
        }
    }
    r.v = r.n * q - s * s;
    r.d = (r.n * r.c - s) * (r.n * r.c - s);
    return r;
}

void ReferenceCall(ReferenceState& st, std::vector<uint16_t>& img, int32_t w, int32_t h, int32_t ws, int32_t thr,
                   int32_t& total) {
    if (++st.calls == 1) return;
    if (ws != 3 && ws != 5 && ws != 7) return;
    const int32_t half = ws / 2, pw = w + 2 * half, ph = h + 2 * half;
    std::vector<uint16_t> p(static_cast<size_t>(pw) * ph);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) p[(y + half) * pw + x + half] = img[y * w + x];
        for (int32_t m = 0; m < half; ++m) {
            p[(y + half) * pw + half - 1 - m] = img[y * w + 1 + m];
            p[(y + half) * pw + half + w + m] = img[y * w + w - 2 - m];
        }
    }
    for (int32_t m = 0; m < half; ++m) {
        for (int32_t x = 0; x < pw; ++x) {
            p[(half - 1 - m) * pw + x] = p[(half + 1 + m) * pw + x];
            p[(half + h + m) * pw + x] = p[(half + h - 1 - m) * pw + x];
        }
    }
    for (int32_t y = 0; y < ph; ++y) {
        for (int32_t x = 0; x < pw; ++x) {
            if (st.mask[y * pw + x] == 0) continue;
            std::vector<uint16_t> kept;
            for (int32_t v = y - 1; v <= y + 1; ++v)
                for (int32_t u = x - 1; u <= x + 1; ++u)
                    if ((u != x || v != y) && u >= 0 && v >= 0 && u < pw && v < ph && st.mask[v * pw + u] == 0)
                        kept.push_back(p[v * pw + u]);
            std::sort(kept.begin(), kept.end());
            if (!kept.empty()) p[y * pw + x] = kept[kept.size() / 2];
        }
    }
    int32_t changed = 0;
    for (int32_t by = 0; by < h / 16; ++by) {
        for (int32_t bx = 0; bx < w / 16; ++bx) {
            double sum = 0;
            for (int32_t v = 0; v < 16; ++v)
                for (int32_t u = 0; u < 16; ++u) sum += img[(by * 16 + v) * w + bx * 16 + u];
            const double mean = sum * (1.0 / 256);
            double& stored = st.means[by * (w / 16) + bx];
            if (std::abs(mean - stored) > 30) ++changed;
            stored = mean;
        }
    }
    if (total < 20000 && changed > 20) {
        if (st.position == 0) {
            if (!st.column.empty()) st.position = 1;
        } else if (++st.position > 8) {
            st.position = 0;
            st.column.clear();
        }
        auto flatHit = [](const Ring& r) { return r.min - r.c > 20 || r.c - r.max > 20; };
        if (st.position == 0) {
            st.column.clear();
            st.row.clear();
            st.score.clear();
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    const Ring r = ReferenceRing(p, pw, x + half, y + half, ws);
                    const double n2 = r.n * r.n;
                    bool yes;
                    if (r.d == 0 || r.v > 40000 * n2) yes = false;
                    else if (r.v < 9 * n2) yes = flatHit(r);
                    else yes = r.d >= 9 * r.v;
                    if (yes) {
                        st.column.push_back(x + half);
                        st.row.push_back(y + half);
                        st.score.push_back(0);
                    }
                }
            }
        } else if (st.position <= 7) {
            for (size_t i = 0; i < st.column.size(); ++i) {
                const Ring r = ReferenceRing(p, pw, st.column[i], st.row[i], ws);
                const double n2 = r.n * r.n;
                if (r.d == 0 || r.v > 40000 * n2) continue;
                if (r.v < 9 * n2) st.score[i] += flatHit(r) ? 6 : 0;
                else st.score[i] += r.d >= 81 * r.v ? 6 : (r.d >= 9 * r.v ? 3 : 0);
            }
        } else {
            for (size_t i = 0; i < st.column.size(); ++i) {
                if (st.score[i] < thr) continue;
                st.mask[st.row[i] * pw + st.column[i]] = 1;
                ++total;
            }
        }
    }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) img[y * w + x] = p[(y + half) * pw + x + half];
}

// ------------------------------------------------------------------- tests

TEST_F(TemporalBadPixels, PaddedFrameMirrorsAndRepeatsOnlyTheLastRow) {
    const std::vector<uint16_t> f3 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<uint16_t> p3(25);
    irproc::BuildPaddedFrame(f3.data(), 3, 3, 1, p3.data());
    EXPECT_EQ(p3, (std::vector<uint16_t>{5, 4, 5, 6, 5,  //
                                         2, 1, 2, 3, 2,  //
                                         5, 4, 5, 6, 5,  //
                                         8, 7, 8, 9, 8,  //
                                         8, 7, 8, 9, 8}));
    const std::vector<uint16_t> f4 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<uint16_t> p4(8 * 7);
    irproc::BuildPaddedFrame(f4.data(), 4, 3, 2, p4.data());
    EXPECT_EQ(p4, (std::vector<uint16_t>{11, 10, 9, 10, 11, 12, 11, 10,  //
                                         7, 6, 5, 6, 7, 8, 7, 6,          //
                                         3, 2, 1, 2, 3, 4, 3, 2,          //
                                         7, 6, 5, 6, 7, 8, 7, 6,          //
                                         11, 10, 9, 10, 11, 12, 11, 10,   //
                                         11, 10, 9, 10, 11, 12, 11, 10,   //
                                         7, 6, 5, 6, 7, 8, 7, 6}));
}

// A hot pixel on the top row or a side column has a clean flat ring; on the
// bottom row the repeated last row puts its own copy into the ring.
TEST_F(TemporalBadPixels, BottomEdgeRingSeesTheRepeatedLastRow) {
    struct Case { int32_t x, y; bool candidate; };
    const Case cases[] = {{10, 0, true}, {0, 7, true}, {19, 7, true}, {10, 15, false}, {10, 14, true}};
    const int32_t w = 20, h = 16;
    for (const Case& c : cases) {
        std::vector<uint16_t> f(w * h, 1000);
        f[c.y * w + c.x] = 1050;
        std::vector<uint16_t> p((w + 2) * (h + 2));
        irproc::BuildPaddedFrame(f.data(), w, h, 1, p.data());
        const irproc::RingStats s = irproc::RingStatistics(p.data(), w + 2, c.x + 1, c.y + 1, 3);
        EXPECT_EQ(irproc::IsTemporalCandidate(s), c.candidate) << c.x << "," << c.y;
    }
}

// Rings of 8 samples, four at mean - d and four at mean + d (sigma = d), and
// centres placed at the edges of each test.
TEST_F(TemporalBadPixels, RingThresholds) {
    struct Case { int32_t d, centre; bool candidate; int32_t points; const char* what; };
    const Case cases[] = {
        {0, 1021, true, 6, "flat, 21 above the maximum"},
        {0, 1020, false, 0, "flat, only 20 above"},
        {0, 979, true, 6, "flat, 21 below the minimum"},
        {0, 980, false, 0, "flat, only 20 below"},
        {1, 1022, true, 6, "flat (sigma 1), 21 above the maximum"},
        {1, 1021, false, 0, "flat (sigma 1), 20 above the maximum"},
        {1, 978, true, 6, "flat (sigma 1), 21 below the minimum"},
        {1, 979, false, 0, "flat (sigma 1), 20 below the minimum"},
        {10, 1000, false, 0, "at the ring mean"},
        {10, 1090, true, 6, "9 sigma"},
        {10, 1089, true, 3, "just under 9 sigma"},
        {10, 1030, true, 3, "3 sigma"},
        {10, 1029, false, 0, "just under 3 sigma"},
        {3, 1024, true, 3, "sigma 3 is not flat"},
        {200, 1600, true, 3, "sigma 200 is not textured"},
        {201, 9000, false, 0, "textured"},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> p = {static_cast<uint16_t>(1000 - c.d), static_cast<uint16_t>(1000 + c.d),
                                   static_cast<uint16_t>(1000 - c.d), static_cast<uint16_t>(1000 + c.d),
                                   static_cast<uint16_t>(c.centre),   static_cast<uint16_t>(1000 - c.d),
                                   static_cast<uint16_t>(1000 + c.d), static_cast<uint16_t>(1000 - c.d),
                                   static_cast<uint16_t>(1000 + c.d)};
        const irproc::RingStats s = irproc::RingStatistics(p.data(), 3, 1, 1, 3);
        EXPECT_EQ(irproc::IsTemporalCandidate(s), c.candidate) << c.what;
        EXPECT_EQ(irproc::TemporalPoints(s), c.points) << c.what;
    }
}

// Only the border of the 5 x 5 and 7 x 7 windows counts: a wild interior
// leaves a flat ring flat.
TEST_F(TemporalBadPixels, LargerRingsIgnoreTheInterior) {
    std::mt19937 rng(5);
    for (int32_t ws : {5, 7}) {
        std::vector<uint16_t> p(ws * ws);
        for (int32_t y = 0; y < ws; ++y)
            for (int32_t x = 0; x < ws; ++x)
                p[y * ws + x] = (y == 0 || x == 0 || y == ws - 1 || x == ws - 1) ? 2000 : static_cast<uint16_t>(rng() % 16384);
        p[(ws / 2) * ws + ws / 2] = 2030;
        const irproc::RingStats s = irproc::RingStatistics(p.data(), ws, ws / 2, ws / 2, ws);
        EXPECT_EQ(s.n, ws * ws - (ws - 2) * (ws - 2));
        EXPECT_TRUE(irproc::IsTemporalCandidate(s)) << ws;
        EXPECT_EQ(irproc::TemporalPoints(s), 6) << ws;
    }
}

TEST_F(TemporalBadPixels, MotionNeedsMoreThanTwentyBlocksMovingMoreThanThirty) {
    struct Case { int32_t blocks, change; bool moves; };
    const Case cases[] = {{21, 31, true}, {20, 31, false}, {30, 30, false}, {30, -31, true}};
    for (const Case& c : cases) {
        TemporalDetector = {};
        std::vector<uint16_t> f(W * H, 5000);
        irproc::SceneMoves(f.data(), W, H);
        for (int32_t b = 0; b < c.blocks; ++b) {
            const int32_t bx = b % 6, by = b / 6;
            for (int32_t v = 0; v < 16; ++v)
                for (int32_t u = 0; u < 16; ++u) f[(by * 16 + v) * W + bx * 16 + u] = static_cast<uint16_t>(5000 + c.change);
        }
        EXPECT_EQ(irproc::SceneMoves(f.data(), W, H), c.moves) << c.blocks << " blocks by " << c.change;
        EXPECT_EQ(TemporalDetector.blockMean[0], 5000.0 + c.change);
    }
    // A slow drift never counts: every call stores the new means.
    TemporalDetector = {};
    for (int k = 0; k < 6; ++k) {
        std::vector<uint16_t> f(W * H, static_cast<uint16_t>(5000 + 20 * k));
        EXPECT_EQ(irproc::SceneMoves(f.data(), W, H), k == 0) << k;
    }
    // Leftover columns and rows take no part; fewer than 16 rows never move.
    TemporalDetector = {};
    std::vector<uint16_t> wide(100 * 15, 9000);
    EXPECT_FALSE(irproc::SceneMoves(wide.data(), 100, 15));
    std::vector<uint16_t> edge(100 * 80, 0);
    irproc::SceneMoves(edge.data(), 100, 80);
    for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 96; x < 100; ++x) edge[y * 100 + x] = 16000;
    EXPECT_FALSE(irproc::SceneMoves(edge.data(), 100, 80));
}

TEST_F(TemporalBadPixels, FirstCallAndUnsupportedWindowsLeaveTheFrame) {
    const std::vector<int32_t> hot = {30 * W + 40};
    DefectMask.entry[31 * (W + 2) + 41] = 1;  // frame pixel (40, 30) with a 3 x 3 window
    int32_t total = 0;
    for (int32_t ws : {3, 4, 0, 9, -5, 1}) {
        std::vector<uint16_t> f = AlternatingFlat(1, hot);
        const std::vector<uint16_t> before = f;
        BtmRemoveBadPixel(f.data(), W, H, ws, 10, &total);
        EXPECT_EQ(f, before) << ws;
    }
    EXPECT_EQ(TemporalDetector.callCount, 6u);
    EXPECT_EQ(TemporalDetector.blockMean[0], 0.0);
    std::vector<uint16_t> f = AlternatingFlat(1, hot);
    BtmRemoveBadPixel(f.data(), W, H, 3, 10, &total);
    EXPECT_EQ(f[30 * W + 40], 1100);
    EXPECT_EQ(TemporalDetector.blockMean[0], 1100.0);
}

// The call counter stops at its largest value: a stream longer than 2^32
// calls never meets a second "first call" that would skip a frame.
TEST_F(TemporalBadPixels, CallCounterDoesNotWrapIntoAnotherFirstCall) {
    DefectMask.entry[31 * (W + 2) + 41] = 1;
    TemporalDetector.callCount = UINT32_MAX - 1;
    int32_t total = 0;
    for (int k = 0; k < 3; ++k) {
        std::vector<uint16_t> f = AlternatingFlat(k, {30 * W + 40});
        BtmRemoveBadPixel(f.data(), W, H, 3, 42, &total);
        EXPECT_EQ(f[30 * W + 40], 1000 + 100 * (k % 2)) << k;
    }
    EXPECT_EQ(TemporalDetector.callCount, UINT32_MAX);
}

// A pixel 50 above a flat ring: a candidate on the scan frame, 6 points on
// each of the seven scoring frames, marked at the decision when 42 reaches
// the threshold, replaced from the following call on.
TEST_F(TemporalBadPixels, PersistentHotPixelIsLearntOverOneCycle) {
    const int32_t hotIndex = 30 * W + 40;
    for (int32_t threshold : {1, 42, 43}) {
        DefectMask = {};
        TemporalDetector = {};
        int32_t total = 5;
        for (int k = 0; k <= 9; ++k) {
            std::vector<uint16_t> f = AlternatingFlat(k, {hotIndex});
            const std::vector<uint16_t> before = f;
            BtmRemoveBadPixel(f.data(), W, H, 3, threshold, &total);
            EXPECT_EQ(f, before) << k;
            if (k >= 1) {
                EXPECT_EQ(TemporalDetector.cyclePosition, k - 1) << k;
                EXPECT_EQ(TemporalDetector.candidateCount, 1) << k;
                EXPECT_EQ(irproc::TemporalCandidates.score[0], 6 * std::min(k - 1, 7)) << k;
            }
            EXPECT_EQ(total, k == 9 && threshold <= 42 ? 6 : 5) << k;
        }
        const bool marked = threshold <= 42;
        EXPECT_EQ(DefectMask.entry[31 * (W + 2) + 41] != 0, marked);
        std::vector<uint16_t> f = AlternatingFlat(10, {hotIndex});
        BtmRemoveBadPixel(f.data(), W, H, 3, threshold, &total);
        EXPECT_EQ(f[hotIndex], marked ? 1000 : 1050);
        // The next moving frame scans afresh and finds nothing left.
        EXPECT_EQ(TemporalDetector.cyclePosition, 0);
        EXPECT_EQ(TemporalDetector.candidateCount, marked ? 0 : 1);
    }
}

// The scene must move on every frame of the cycle; still frames in between
// leave the cycle where it is, and a scene that never moves learns nothing
// while known defects are still replaced.
TEST_F(TemporalBadPixels, StillFramesNeitherLearnNorAdvance) {
    const int32_t hotIndex = 30 * W + 40, knownIndex = 10 * W + 10;
    DefectMask.entry[11 * (W + 2) + 11] = 1;
    int32_t total = 0;
    const std::vector<uint16_t> still = AlternatingFlat(0, {hotIndex});
    for (int k = 0; k < 30; ++k) {
        std::vector<uint16_t> f = still;
        f[knownIndex] = 7;
        BtmRemoveBadPixel(f.data(), W, H, 3, 1, &total);
        EXPECT_EQ(f[knownIndex], k == 0 ? 7 : 1000) << k;
        EXPECT_EQ(f[hotIndex], 1050) << k;
    }
    EXPECT_EQ(total, 0);
    EXPECT_EQ(TemporalDetector.cyclePosition, 0);  // the scan on call 2 (stored means were 0)
    EXPECT_EQ(TemporalDetector.candidateCount, 1);
    // Still frames between moving ones leave the cycle where it is: eight
    // moving frames (seven scoring, one decision) mark the pixel.
    std::vector<uint16_t> last = still;
    for (int k = 1; k <= 16; ++k) {
        if (k % 2 == 1) last = AlternatingFlat((k + 1) / 2, {hotIndex});
        std::vector<uint16_t> f = last;
        BtmRemoveBadPixel(f.data(), W, H, 3, 42, &total);
        EXPECT_EQ(TemporalDetector.cyclePosition, (k + 1) / 2) << k;
    }
    EXPECT_EQ(total, 1);
}

// Learning needs a total below 20000 on entry: a total of 19999 runs a whole
// cycle (and passes the limit, since every candidate of the decision counts),
// one of 20000 learns nothing. Replacement goes on either way.
TEST_F(TemporalBadPixels, NoLearningAtTheLimitButReplacementGoesOn) {
    struct Case { int32_t entering, afterCycle; };
    const Case cases[] = {{19999, 20002}, {20000, 20000}, {25000, 25000}};
    const std::vector<int32_t> hot = {20 * W + 20, 20 * W + 60, 50 * W + 30};
    const int32_t lateHot = 60 * W + 70;
    for (const Case& c : cases) {
        DefectMask = {};
        TemporalDetector = {};
        const bool learns = c.entering < 20000;
        int32_t total = c.entering;
        for (int k = 0; k <= 9; ++k) {
            std::vector<uint16_t> f = AlternatingFlat(k, hot);
            BtmRemoveBadPixel(f.data(), W, H, 3, 30, &total);
        }
        EXPECT_EQ(total, c.afterCycle) << c.entering;
        EXPECT_EQ(TemporalDetector.candidateCount, learns ? 3 : 0) << c.entering;
        for (int k = 10; k <= 30; ++k) {
            std::vector<uint16_t> f = AlternatingFlat(k, {hot[0], hot[1], hot[2], lateHot});
            BtmRemoveBadPixel(f.data(), W, H, 3, 30, &total);
            for (int32_t i : hot) EXPECT_EQ(f[i], 1000 + 100 * (k % 2) + (learns ? 0 : 50)) << c.entering << " " << k;
            EXPECT_EQ(TemporalDetector.blockMean[0], 1000.0 + 100 * (k % 2));
        }
        EXPECT_EQ(total, c.afterCycle) << c.entering;
        EXPECT_EQ(DefectMask.entry[61 * (W + 2) + 71], 0u) << c.entering;
    }
}

// The motion test reads the frame as it came in, before the known defects
// are replaced. Every even column is marked and alternates between 0 and
// 16000 from call to call, so the incoming block means alternate between 500
// and 8500 (the scene moves) while the replaced frame stays flat at 1000 (it
// would not). The moving scene lets a hot pixel on an odd column be learnt.
TEST_F(TemporalBadPixels, MotionTestSeesTheIncomingFrame) {
    const int32_t pw = W + 2, hotIndex = 30 * W + 41;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; x += 2) DefectMask.entry[(y + 1) * pw + x + 1] = 1;
    int32_t total = 0;
    for (int k = 0; k <= 9; ++k) {
        const uint16_t marked = k % 2 == 0 ? 0 : 16000;
        std::vector<uint16_t> f(W * H, 1000);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; x += 2) f[y * W + x] = marked;
        f[hotIndex] = 1050;
        BtmRemoveBadPixel(f.data(), W, H, 3, 42, &total);
        if (k == 0) continue;  // the first call of the process
        EXPECT_EQ(TemporalDetector.blockMean[0], 500.0 + marked / 2) << k;
        std::vector<uint16_t> replaced(W * H, 1000);
        replaced[hotIndex] = 1050;
        EXPECT_EQ(f, replaced) << k;
    }
    EXPECT_EQ(total, 1);
    EXPECT_NE(DefectMask.entry[31 * pw + 42], 0u);
}

// The call gives the same frames, totals and marks as a plain transcription
// over long sequences of moving and still frames, realistic and random
// (random samples above 32767 included), with marks already in the mask.
TEST_F(TemporalBadPixels, MatchesPlainTranscriptionOverLongSequences) {
    const int32_t w = 96, h = 80;
    for (int32_t ws : {3, 5, 7}) {
        DefectMask = {};
        TemporalDetector = {};
        ReferenceState ref;
        std::mt19937 rng(100 + ws);
        const int32_t pw = w + 2 * (ws / 2), ph = h + 2 * (ws / 2);
        for (int k = 0; k < 6; ++k) {
            const uint32_t i = rng() % static_cast<uint32_t>(pw * ph);
            DefectMask.entry[i] = ref.mask[i] = 1;
        }
        std::vector<int32_t> stuck;
        for (int k = 0; k < 12; ++k) stuck.push_back(static_cast<int32_t>(rng() % (w * h)));
        int32_t total = 0, refTotal = 0;
        std::vector<uint16_t> previous;
        for (int k = 0; k < 45; ++k) {
            std::vector<uint16_t> f;
            if (k % 7 == 3 && !previous.empty()) {
                f = previous;  // still
            } else if (k % 11 == 5) {
                f = irproc_test::RandomFrame(w, h, k, 0, 65535);
            } else {
                f = irproc_test::ThermalScene(w, h, k, 3 * k);
                if (k % 2 != 0)
                    for (auto& s : f) s = static_cast<uint16_t>(s + 60);
            }
            for (size_t j = 0; j < stuck.size(); ++j)
                f[stuck[j]] = static_cast<uint16_t>(j % 3 == 0 ? 0 : (j % 3 == 1 ? 16000 : f[stuck[j]] + 45));
            previous = f;
            std::vector<uint16_t> expected = f;
            ReferenceCall(ref, expected, w, h, ws, 18, refTotal);
            BtmRemoveBadPixel(f.data(), w, h, ws, 18, &total);
            ASSERT_EQ(f, expected) << "window " << ws << " frame " << k;
            ASSERT_EQ(total, refTotal) << "window " << ws << " frame " << k;
            ASSERT_EQ(TemporalDetector.cyclePosition, ref.position);
        }
        EXPECT_GT(total, 0) << ws;
        ASSERT_TRUE(std::equal(ref.mask.begin(), ref.mask.end(), DefectMask.entry));
    }
}

// The vector stages against their plain references, on every instruction
// set the dispatch may pick: the scan's candidate list, the replacement of
// the padded frame and the motion test's result and stored means, for the
// three windows on widths 1 to 70 and 127 to 131 (runs shorter than a vector
// included) and a large frame. The samples come from sets that put rings at
// the edges of every test: flat margins of 20 and 21, spreads just inside
// and outside the ranges the vector test works out (800, 1131, 1385),
// samples about 32767 (where the plain minimum starts) and beyond, and
// random full-range and realistic scenes.
TEST_F(TemporalBadPixels, VectorStagesMatchReferencesOnEveryTarget) {
    struct Size { int32_t w, h; };
    std::vector<Size> sizes = {{4, 4}, {8, 20}, {40, 5}, {131, 9}, {640, 40}, {1024, 1024}};
    for (int32_t w = 4; w <= 70; ++w) sizes.push_back({w, 4 + (w * 7) % 13});
    for (int32_t w = 127; w <= 131; ++w) sizes.push_back({w, 17 + w % 3});
    const std::vector<std::vector<int32_t>> valueSets = {
        {1000, 1001, 1003, 1020, 1021, 979, 980, 1100},
        {5000, 5800, 5801, 6131, 6132, 6385, 6386, 4200, 5400},
        {32740, 32760, 32767, 32768, 32788, 32789, 33000},
        {0, 1, 65535, 65534, 40000, 20},
    };
    irproc_test::ForEachSimdTarget([&](const char*) {
        std::mt19937 rng(77);
        for (const Size& s : sizes) {
            for (int32_t ws : {3, 5, 7}) {
                const int32_t half = ws / 2, pw = s.w + 2 * half, ph = s.h + 2 * half;
                if (s.w <= half || s.h <= half) continue;
                const int kind = static_cast<int>(rng() % 6);
                std::vector<uint16_t> f = irproc_test::ThermalScene(s.w, s.h, rng());
                for (uint16_t& v : f) {
                    if (kind < 4) {
                        const std::vector<int32_t>& set = valueSets[static_cast<size_t>(kind)];
                        v = static_cast<uint16_t>(set[rng() % set.size()]);
                    } else if (kind == 4) {
                        v = static_cast<uint16_t>(rng());
                    } else if (rng() % 40 == 0) {
                        v = static_cast<uint16_t>(v + 20 + rng() % 60);
                    }
                }
                std::vector<uint16_t> padded(static_cast<size_t>(pw) * ph);
                irproc::BuildPaddedFrame(f.data(), s.w, s.h, half, padded.data());

                irproc::ScanCandidates(padded.data(), s.w, s.h, ws);
                const int32_t count = TemporalDetector.candidateCount;
                const std::vector<int32_t> columns(irproc::TemporalCandidates.column,
                                                   irproc::TemporalCandidates.column + count);
                const std::vector<int32_t> rows(irproc::TemporalCandidates.row, irproc::TemporalCandidates.row + count);
                irproc::ScanCandidatesReference(padded.data(), s.w, s.h, ws);
                ASSERT_EQ(count, TemporalDetector.candidateCount) << s.w << "x" << s.h << " window " << ws;
                ASSERT_TRUE(std::equal(columns.begin(), columns.end(), irproc::TemporalCandidates.column));
                ASSERT_TRUE(std::equal(rows.begin(), rows.end(), irproc::TemporalCandidates.row));
                ASSERT_TRUE(std::all_of(irproc::TemporalCandidates.score, irproc::TemporalCandidates.score + count,
                                        [](int32_t v) { return v == 0; }));

                const size_t np = padded.size();
                DefectMask = {};
                for (size_t i = 0; i < np; ++i) DefectMask.entry[i] = rng() % 9 == 0 ? 1 : 0;
                std::vector<uint16_t> fast = padded, plain = padded;
                irproc::ReplacePaddedDefects(fast.data(), pw, ph);
                irproc::ReplacePaddedDefectsReference(plain.data(), pw, ph);
                ASSERT_EQ(fast, plain) << s.w << "x" << s.h << " window " << ws;

                for (double& m : TemporalDetector.blockMean) m = 1000.0 + rng() % 64;
                const std::vector<double> before(std::begin(TemporalDetector.blockMean),
                                                 std::end(TemporalDetector.blockMean));
                const bool moves = irproc::SceneMoves(f.data(), s.w, s.h);
                const std::vector<double> after(std::begin(TemporalDetector.blockMean),
                                                std::end(TemporalDetector.blockMean));
                std::copy(before.begin(), before.end(), TemporalDetector.blockMean);
                ASSERT_EQ(moves, irproc::SceneMovesReference(f.data(), s.w, s.h)) << s.w << "x" << s.h;
                ASSERT_TRUE(std::equal(after.begin(), after.end(), TemporalDetector.blockMean)) << s.w << "x" << s.h;
            }
        }
    });
}

// A mask with more marks than the fast path lists its replaced positions for
// (it then writes the whole central region back, as the plain call does),
// and one with fewer, over a short moving stream against the plain
// transcription.
TEST_F(TemporalBadPixels, ManyMarksMatchPlainTranscription) {
    const int32_t w = 400, h = 300, ws = 3, pw = w + 2, ph = h + 2;
    for (const uint32_t percent : {75u, 3u}) {
        DefectMask = {};
        TemporalDetector = {};
        ReferenceState ref;
        std::mt19937 rng(percent);
        for (int32_t i = 0; i < pw * ph; ++i)
            if (rng() % 100 < percent) DefectMask.entry[i] = ref.mask[i] = 1;
        int32_t total = 0, refTotal = 0;
        for (int k = 0; k < 4; ++k) {
            std::vector<uint16_t> f = irproc_test::ThermalScene(w, h, k, 3 * k);
            if (k % 2 != 0)
                for (auto& v : f) v = static_cast<uint16_t>(v + 60);
            std::vector<uint16_t> expected = f;
            ReferenceCall(ref, expected, w, h, ws, 18, refTotal);
            BtmRemoveBadPixel(f.data(), w, h, ws, 18, &total);
            ASSERT_EQ(f, expected) << percent << " % marked, frame " << k;
            ASSERT_EQ(total, refTotal);
        }
    }
}

TEST_F(TemporalBadPixels, OutOfContractFramesChangeNothing) {
    struct Case { int32_t w, h, ws; };
    const Case cases[] = {{0, 10, 3}, {10, -1, 3}, {1, 40, 3}, {40, 1, 3}, {3, 40, 7}, {40, 2, 5},
                          {1279, 1279, 3}, {1280, 1280, 3}, {1281, 1280, 4}};
    std::vector<uint16_t> f(1281 * 1280, 3000);
    f[1] = 3100;
    DefectMask.entry[0] = DefectMask.entry[1] = 1;
    int32_t total = 0;
    for (const Case& c : cases) {
        BtmRemoveBadPixel(f.data(), c.w, c.h, c.ws, 1, &total);
        BtmRemoveBadPixel(f.data(), c.w, c.h, c.ws, 1, &total);
        EXPECT_EQ(TemporalDetector.callCount, 0u) << c.w << "x" << c.h;
        EXPECT_EQ(f[1], 3100);
    }
    // 1278 x 1278 with a 3 x 3 window just fits (1280 x 1280 padded).
    BtmRemoveBadPixel(f.data(), 1278, 1278, 3, 1, &total);
    BtmRemoveBadPixel(f.data(), 1278, 1278, 3, 1, &total);
    EXPECT_EQ(TemporalDetector.callCount, 2u);
}

// Candidates left from a frame of another shape must not be read outside
// the new padded frame: one whose column lies beyond the new rows would read
// the next row (here a hot pixel that would score), one far below the new
// frame would read past its end (the sanitizer run checks the reads). Only
// the candidate inside the new frame scores and, with threshold 0, is marked.
TEST_F(TemporalBadPixels, CandidatesFromAnotherShapeAreSkipped) {
    const int32_t oldW = 300, oldH = 200, pw = W + 2;
    int32_t total = 0;
    // Frame pixels (20, 20), (100, 40) and (250, 150): padded (21, 21),
    // (101, 41) and (251, 151). With the new padded row length of 98,
    // (101, 41) would read padded (3, 42), that is frame pixel (2, 41).
    const std::vector<int32_t> oldHot = {20 * oldW + 20, 40 * oldW + 100, 150 * oldW + 250};
    for (int k = 0; k < 2; ++k) {
        std::vector<uint16_t> f = AlternatingFlat(k, oldHot, oldW, oldH);
        BtmRemoveBadPixel(f.data(), oldW, oldH, 3, 0, &total);
    }
    ASSERT_EQ(TemporalDetector.candidateCount, 3);
    ASSERT_EQ(TemporalDetector.cyclePosition, 0);
    const std::vector<int32_t> newHot = {20 * W + 20, 41 * W + 2};
    for (int k = 2; k <= 8; ++k) {
        std::vector<uint16_t> f = AlternatingFlat(k, newHot);
        BtmRemoveBadPixel(f.data(), W, H, 3, 0, &total);
    }
    ASSERT_EQ(TemporalDetector.cyclePosition, 7);
    EXPECT_EQ(irproc::TemporalCandidates.score[0], 42);
    EXPECT_EQ(irproc::TemporalCandidates.score[1], 0);
    EXPECT_EQ(irproc::TemporalCandidates.score[2], 0);
    std::vector<uint16_t> f = AlternatingFlat(9, newHot);
    BtmRemoveBadPixel(f.data(), W, H, 3, 0, &total);
    EXPECT_EQ(TemporalDetector.cyclePosition, 8);
    EXPECT_EQ(total, 1);
    EXPECT_NE(DefectMask.entry[21 * pw + 21], 0u);
    EXPECT_EQ(std::count_if(DefectMask.entry, DefectMask.entry + irproc::FrameStoreCapacity,
                            [](uint32_t e) { return e != 0; }),
              1);
}

}  // namespace
