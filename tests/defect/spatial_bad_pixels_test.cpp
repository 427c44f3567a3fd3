// BadPixelDeTect: detection windows, the marking rule, the clamped median
// replacement and the persistence of the mask, against worked cases and a
// plain transcription of the two passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "defect/defect_mask.h"
#include "defect/spatial_bad_pixels.h"
#include "irproc.h"
#include "support/frames.h"
#include "support/simd_targets.h"

namespace {

using irproc::Clamp;
using irproc::DefectMask;

class SpatialBadPixels : public ::testing::Test {
protected:
    void SetUp() override { DefectMask = {}; }
};

int32_t Detect(std::vector<uint16_t>& f, int32_t w, int32_t h, int32_t threshold) {
    int32_t count = -7;
    BadPixelDeTect(f.data(), nullptr, w, h, nullptr, threshold, &count);
    return count;
}

// Plain transcription: clipped 5 x 5 detection on unmarked pixels, then
// clamped 5 x 5 replacement with a full sort, on its own mask.
int32_t ReferenceDetect(std::vector<uint16_t>& f, std::vector<uint32_t>& mask, int32_t w, int32_t h, int32_t thr) {
    int32_t count = 0;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (mask[y * w + x] != 0) continue;
            int32_t n = 0, m = 0;
            const int32_t c = f[y * w + x];
            for (int32_t v = y - 2; v <= y + 2; ++v) {
                for (int32_t u = x - 2; u <= x + 2; ++u) {
                    if (u < 0 || v < 0 || u >= w || v >= h) continue;
                    ++n;
                    if (std::abs(c - static_cast<int32_t>(f[v * w + u])) > thr) ++m;
                }
            }
            if (m > n / 2) {
                mask[y * w + x] = 1;
                ++count;
            }
        }
    }
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            if (mask[y * w + x] == 0) continue;
            std::vector<uint16_t> kept;
            for (int32_t dy = -2; dy <= 2; ++dy) {
                for (int32_t dx = -2; dx <= 2; ++dx) {
                    const int32_t v = std::min(std::max(y + dy, 0), h - 1);
                    const int32_t u = std::min(std::max(x + dx, 0), w - 1);
                    if (mask[v * w + u] == 0) kept.push_back(f[v * w + u]);
                }
            }
            std::sort(kept.begin(), kept.end());
            if (!kept.empty()) f[y * w + x] = kept[kept.size() / 2];
        }
    }
    return count;
}

TEST_F(SpatialBadPixels, HotPixelIsMarkedAndTakesTheBackground) {
    const int32_t w = 9, h = 9;
    std::vector<uint16_t> f(w * h, 1000);
    f[4 * w + 4] = 1100;
    EXPECT_EQ(Detect(f, w, h, 50), 1);
    EXPECT_EQ(f, std::vector<uint16_t>(w * h, 1000));
    for (int32_t i = 0; i < w * h; ++i) EXPECT_EQ(DefectMask.entry[i] != 0, i == 4 * w + 4) << i;
}

TEST_F(SpatialBadPixels, OnePixelLineIsMarkedThreePixelLineIsNot) {
    const int32_t w = 12, h = 10;
    for (int32_t lineWidth : {1, 3}) {
        DefectMask = {};
        std::vector<uint16_t> f(w * h, 2000);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 5; x < 5 + lineWidth; ++x) f[y * w + x] = 2100;
        const int32_t count = Detect(f, w, h, 50);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                EXPECT_EQ(DefectMask.entry[y * w + x] != 0, lineWidth == 1 && x == 5) << lineWidth << " " << x << "," << y;
        EXPECT_EQ(count, lineWidth == 1 ? h : 0);
        if (lineWidth == 1) {
            EXPECT_EQ(f, std::vector<uint16_t>(w * h, 2000));
        }
    }
}

// The clipped windows at a corner (9 samples, 5 must differ), on the first
// row (15, 8 must differ) and one row in (20, 11 must differ).
TEST_F(SpatialBadPixels, ClippedWindowsNeedMoreThanHalfDiffering) {
    struct Case { int32_t x, y, samples; };
    const Case cases[] = {{0, 0, 9}, {3, 0, 15}, {3, 1, 20}, {7, 5, 9}};
    const int32_t w = 8, h = 6;
    for (const Case& c : cases) {
        for (int32_t differing : {c.samples / 2, c.samples / 2 + 1}) {
            DefectMask = {};
            std::vector<uint16_t> f(w * h, 1000);
            int32_t placed = 0;
            for (int32_t v = c.y - 2; v <= c.y + 2; ++v)
                for (int32_t u = c.x - 2; u <= c.x + 2; ++u) {
                    if (u < 0 || v < 0 || u >= w || v >= h || (u == c.x && v == c.y)) continue;
                    if (placed < differing) f[v * w + u] = static_cast<uint16_t>(1051 + placed++);
                }
            Detect(f, w, h, 50);
            EXPECT_EQ(DefectMask.entry[c.y * w + c.x] != 0, differing > c.samples / 2)
                << c.x << "," << c.y << " differing " << differing;
        }
    }
}

// On the first row the clamped window visits row 0 three times: 12 good
// first-row samples against 10 from rows 1 and 2 (a clipped window would
// give 4 against 10 and pick the other value).
TEST_F(SpatialBadPixels, FirstRowMedianCountsTheEdgeRowThreeTimes) {
    const int32_t w = 7, h = 6;
    std::vector<uint16_t> f(w * h, 100);
    for (int32_t x = 0; x < w; ++x) f[x] = 10;
    f[3] = 5000;
    DefectMask.entry[3] = 1;
    EXPECT_EQ(Detect(f, w, h, 1 << 30), 0);
    EXPECT_EQ(f[3], 10);
}

// 22 good samples, 11 low and 11 high: the upper middle one is taken.
TEST_F(SpatialBadPixels, EvenCountTakesTheUpperMiddle) {
    const int32_t w = 9, h = 9;
    std::vector<uint16_t> f(w * h, 10);
    for (int32_t i = 5 * w; i < w * h; ++i) f[i] = 200;
    f[4 * w + 6] = 200;
    for (int32_t x = 3; x <= 5; ++x) DefectMask.entry[4 * w + x] = 1;
    Detect(f, w, h, 1 << 30);
    EXPECT_EQ(f[4 * w + 4], 200);
}

TEST_F(SpatialBadPixels, FullyMarkedWindowKeepsItsSample) {
    const int32_t w = 5, h = 5;
    std::vector<uint16_t> f = irproc_test::RandomFrame(w, h, 3);
    const std::vector<uint16_t> before = f;
    for (int32_t i = 0; i < w * h; ++i) DefectMask.entry[i] = 1;
    EXPECT_EQ(Detect(f, w, h, 50), 0);
    EXPECT_EQ(f, before);
}

TEST_F(SpatialBadPixels, MarksPersistIntoLaterCleanFrames) {
    const int32_t w = 9, h = 8;
    std::vector<uint16_t> f(w * h, 1000);
    f[3 * w + 2] = 3000;
    ASSERT_EQ(Detect(f, w, h, 50), 1);
    std::vector<uint16_t> clean(w * h, 500);
    clean[3 * w + 2] = 520;  // within the threshold: would not be found again
    EXPECT_EQ(Detect(clean, w, h, 50), 0);
    EXPECT_EQ(clean, std::vector<uint16_t>(w * h, 500));
}

// The optimised passes give the same frame, marks and counts as the plain
// transcription over streams of random and realistic frames with defects.
TEST_F(SpatialBadPixels, MatchesPlainTranscription) {
    struct Size { int32_t w, h; };
    const Size sizes[] = {{1, 1}, {1, 7}, {6, 1}, {2, 3}, {5, 5}, {17, 11}, {64, 48}, {300, 9}};
    std::mt19937 rng(11);
    for (const Size& s : sizes) {
        for (int32_t threshold : {-1, 0, 40, 300, 5000}) {
            DefectMask = {};
            std::vector<uint32_t> mask(s.w * s.h, 0);
            for (uint32_t frame = 0; frame < 4; ++frame) {
                std::vector<uint16_t> f = frame % 2 == 0 ? irproc_test::ThermalScene(s.w, s.h, frame, frame)
                                                         : irproc_test::RandomFrame(s.w, s.h, frame, 0, 65535);
                for (int k = 0; k < 1 + s.w * s.h / 40; ++k)
                    f[rng() % f.size()] = static_cast<uint16_t>(rng() % 2 == 0 ? 0 : 16000 + rng() % 49536);
                std::vector<uint16_t> expected = f;
                const int32_t expectedCount = ReferenceDetect(expected, mask, s.w, s.h, threshold);
                EXPECT_EQ(Detect(f, s.w, s.h, threshold), expectedCount);
                ASSERT_EQ(f, expected) << s.w << "x" << s.h << " threshold " << threshold << " frame " << frame;
                ASSERT_TRUE(std::equal(mask.begin(), mask.end(), DefectMask.entry));
            }
        }
    }
}

// Thresholds across the whole int32 range on frames whose samples sit at and
// around the threshold's distance from each other and at both ends of the
// 16-bit range, on rows shorter and longer than the counting runs of the
// optimised pass (one, two and three runs with short tails), against the
// plain transcription, over two frames so that the second skips the marks.
TEST_F(SpatialBadPixels, ThresholdsAndFullRangeSamplesMatchPlainTranscription) {
    const int32_t thresholds[] = {INT32_MIN, -65536, -1, 0, 1, 2000, 32767, 32768, 65534, 65535, 65536, INT32_MAX};
    struct Size { int32_t w, h; };
    const Size sizes[] = {{3, 4}, {7, 5}, {259, 5}, {260, 6}, {261, 5}, {517, 6}, {640, 5}, {1, 300}};
    std::mt19937 rng(29);
    for (int32_t threshold : thresholds) {
        // Samples from a small set spaced by the threshold (where it is a
        // sample distance) so that differences equal to it and one above it
        // are frequent.
        const int64_t t = threshold < 0 ? 0 : std::min<int64_t>(threshold, 65535);
        const int64_t base = std::min<int64_t>(1000, 65535 - t);
        const int64_t values[] = {0, 65535, base, base + t, std::min<int64_t>(base + t + 1, 65535),
                                  std::max<int64_t>(base - 1, 0), 32767, 32768};
        for (const Size& s : sizes) {
            DefectMask = {};
            std::vector<uint32_t> mask(static_cast<size_t>(s.w) * s.h, 0);
            for (int frame = 0; frame < 2; ++frame) {
                std::vector<uint16_t> f(mask.size());
                for (uint16_t& v : f) v = static_cast<uint16_t>(values[rng() % 8]);
                std::vector<uint16_t> expected = f;
                const int32_t expectedCount = ReferenceDetect(expected, mask, s.w, s.h, threshold);
                ASSERT_EQ(Detect(f, s.w, s.h, threshold), expectedCount) << s.w << "x" << s.h << " threshold " << threshold;
                ASSERT_EQ(f, expected) << s.w << "x" << s.h << " threshold " << threshold << " frame " << frame;
                ASSERT_TRUE(std::equal(mask.begin(), mask.end(), DefectMask.entry));
            }
        }
    }
}

// The vector passes against their plain references, on every instruction set
// the dispatch may pick: the same marks, counts and frames on widths 1 to 70
// and 127 to 131 (no multiple of every vector length, runs shorter than a
// vector included), one-row and one-column frames and a large one, with
// thresholds from below 0 to above 65535, samples from a small set spaced by
// the threshold (so that differences equal to it and one above it are
// common) or over the whole 16-bit range, and marks already in the mask.
TEST_F(SpatialBadPixels, VectorPassesMatchReferencesOnEveryTarget) {
    struct Size { int32_t w, h; };
    std::vector<Size> sizes = {{1, 1}, {1, 40}, {3, 33}, {4, 36}, {5, 9}, {6, 6}, {7, 20}, {40, 1}, {131, 2},
                               {640, 24}, {1280, 1024}};
    for (int32_t w = 1; w <= 70; ++w) sizes.push_back({w, 1 + (w * 5) % 9});
    for (int32_t w = 127; w <= 131; ++w) sizes.push_back({w, 5 + w % 3});
    const int32_t thresholds[] = {INT32_MIN, -1, 0, 1, 37, 2000, 65534, 65535, INT32_MAX};
    irproc_test::ForEachSimdTarget([&](const char*) {
        std::mt19937 rng(41);
        for (const Size& s : sizes) {
            const size_t n = static_cast<size_t>(s.w) * s.h;
            const bool large = n > 100000;
            for (int32_t threshold : thresholds) {
                // The large frame: few marks (listed), and more marks than
                // the list holds (the mask read again).
                if (large && threshold != 2000 && threshold != 0 && threshold != -1) continue;
                const int64_t t = Clamp<int64_t>(threshold, 0, 65535);
                const int64_t base = std::min<int64_t>(30000, 65535 - t);
                const uint16_t values[] = {0, 65535, static_cast<uint16_t>(base), static_cast<uint16_t>(base + t),
                                           static_cast<uint16_t>(std::min<int64_t>(base + t + 1, 65535)),
                                           static_cast<uint16_t>(std::max<int64_t>(base - t - 1, 0))};
                std::vector<uint16_t> f = irproc_test::ThermalScene(s.w, s.h, static_cast<uint32_t>(n));
                const int kind = static_cast<int>(rng() % 3);
                for (uint16_t& v : f) {
                    if (kind == 0) v = values[rng() % 6];
                    if (kind == 1) v = static_cast<uint16_t>(rng());
                    if (kind == 2 && rng() % 50 == 0) v = values[rng() % 6];
                }
                std::vector<uint32_t> marks(n, 0);
                for (uint32_t& m : marks) m = rng() % 23 == 0 ? 1 + rng() % 3 : 0;
                if (rng() % 4 == 0) std::fill(marks.begin(), marks.end(), 0);
                std::vector<uint16_t> plain = f;
                std::copy(marks.begin(), marks.end(), DefectMask.entry);
                const int32_t plainCount = irproc::SpatialDetectDefectsReference(plain.data(), s.w, s.h, threshold);
                irproc::SpatialReplaceDefectsReference(plain.data(), s.w, s.h);
                const std::vector<uint32_t> plainMarks(DefectMask.entry, DefectMask.entry + n);
                // Both passes at once, and each on its own.
                for (const bool separate : {false, true}) {
                    std::vector<uint16_t> fast = f;
                    std::copy(marks.begin(), marks.end(), DefectMask.entry);
                    int32_t fastCount = 0;
                    if (separate) {
                        fastCount = irproc::SpatialDetectDefects(fast.data(), s.w, s.h, threshold);
                        irproc::SpatialReplaceDefects(fast.data(), s.w, s.h);
                    } else {
                        fastCount = irproc::SpatialBadPixelPasses(fast.data(), s.w, s.h, threshold);
                    }
                    ASSERT_EQ(fastCount, plainCount) << s.w << "x" << s.h << " threshold " << threshold;
                    ASSERT_TRUE(std::equal(plainMarks.begin(), plainMarks.end(), DefectMask.entry))
                        << s.w << "x" << s.h << " threshold " << threshold;
                    ASSERT_EQ(fast, plain) << s.w << "x" << s.h << " threshold " << threshold << " separate " << separate;
                }
            }
        }
    });
}

TEST_F(SpatialBadPixels, EmptyOrOversizedFramesOnlyZeroTheCount) {
    struct Case { int32_t w, h; };
    const Case cases[] = {{0, 5}, {5, 0}, {-3, 4}, {1281, 1280}, {65536, 65536}};
    std::vector<uint16_t> f(1281 * 1280, 4000);
    f[0] = 9000;
    for (const Case& c : cases) {
        int32_t count = 99;
        BadPixelDeTect(f.data(), nullptr, c.w, c.h, nullptr, 50, &count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(f[0], 9000);
        EXPECT_TRUE(std::all_of(std::begin(DefectMask.entry), std::end(DefectMask.entry), [](uint32_t e) { return e == 0; }));
    }
}

}  // namespace
