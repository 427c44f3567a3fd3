// Robustness of the defect and shading exports (BadPixelDeTect,
// BtmRemoveBadPixel, DeGuoGai): extreme thresholds and windows, degenerate,
// refused and over-capacity sizes, sample extremes, and streams that change
// size and window between calls over the shared defect mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "defect/defect_mask.h"
#include "defect/shading_removal.h"
#include "defect/temporal_bad_pixels.h"
#include "robustness/robustness_support.h"

namespace {

using namespace irproc_robust;
using irproc::DefectMask;
using irproc::FrameStoreCapacity;
using irproc::TemporalDetector;

int32_t MarkedAmong(int32_t n) {
    int32_t marked = 0;
    for (int32_t i = 0; i < n; ++i) marked += DefectMask.entry[i] != 0;
    return marked;
}

// Valid sizes beyond the frame stores, passed with real buffers: refused
// all the same.
const Size OverCapacity[] = {{FrameStoreCapacity + 1, 1}, {1, FrameStoreCapacity + 1}, {1281, 1280}, {2048, 801}};

// ------------------------------------------------------------ BadPixelDeTect

// One BadPixelDeTect call with the guarantees checked: the count is that of
// the entries this call set, and only marked pixels change.
void CheckedSpatial(Frame& f, Size s, int32_t threshold) {
    const int32_t n = s.width * s.height;
    const std::vector<uint32_t> maskBefore(DefectMask.entry, DefectMask.entry + n);
    const int32_t markedBefore = MarkedAmong(n);
    const Frame in = f;
    int32_t count = -12345;
    int reserved = 0;
    BadPixelDeTect(f.data(), &reserved, s.width, s.height, &reserved, threshold, &count);
    EXPECT_EQ(count, MarkedAmong(n) - markedBefore) << "threshold " << threshold;
    for (int32_t i = 0; i < n; ++i) {
        if (DefectMask.entry[i] == 0 && f[static_cast<size_t>(i)] != in[static_cast<size_t>(i)]) {
            ADD_FAILURE() << "unmarked pixel " << i << " changed, threshold " << threshold;
            break;
        }
        if (maskBefore[static_cast<size_t>(i)] != 0 && DefectMask.entry[i] == 0) {
            ADD_FAILURE() << "mark " << i << " cleared";
            break;
        }
    }
    if (threshold < 0) {
        EXPECT_EQ(MarkedAmong(n), n) << "a negative threshold marks every pixel";
    }
    EXPECT_EQ(reserved, 0);
}

TEST(SpatialBadPixelRobustness, RandomThresholdsSizesAndContents) {
    ParamSource src(0x42504431u);
    for (int iter = 0; iter < 1500; ++iter) {
        if (iter % 25 == 0) DefectMask = {};  // marks are never cleared by the library
        const Size s = SmallSize(src);
        Frame f = RandomContentFrame(s, src);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height);
        CheckedSpatial(f, s, src.IntNear(0, 3000));
        if (HasFailure()) return;
    }
}

TEST(SpatialBadPixelRobustness, RefusedSizesOnlyClearTheCount) {
    ParamSource src(0x42505231u);
    Frame seed = MakeFrame(6, 6, Content::Spike, src.Rng());
    CheckedSpatial(seed, {6, 6}, 100);
    const std::unique_ptr<irproc::DefectMaskRecord> mask(new irproc::DefectMaskRecord(DefectMask));
    for (const Size& s : InvalidSizes()) {
        Frame f = Canary16();
        int32_t count = 99;
        BadPixelDeTect(f.data(), nullptr, s.width, s.height, nullptr, src.Int(), &count);
        EXPECT_EQ(count, 0) << s.width << "x" << s.height;
        EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
    }
    for (const Size& s : OverCapacity) {
        Frame f = MakeFrame(s.width, s.height, Content::Checker, src.Rng());
        const Frame in = f;
        int32_t count = 99;
        BadPixelDeTect(f.data(), nullptr, s.width, s.height, nullptr, -1, &count);
        EXPECT_EQ(count, 0) << s.width << "x" << s.height;
        EXPECT_TRUE(f == in) << s.width << "x" << s.height;
    }
    EXPECT_EQ(std::memcmp(mask.get(), &DefectMask, sizeof DefectMask), 0);
}

// --------------------------------------------------------- BtmRemoveBadPixel

StateSnapshot TemporalSnapshot() { return StateSnapshot().Add(TemporalDetector).Add(DefectMask); }

// One BtmRemoveBadPixel call with the guarantees checked: a refused call
// changes nothing; otherwise only pixels whose padded position was marked
// change (none on the first call or with an unsupported window), the call
// is counted, and the caller's total only grows, and only below 20000.
void CheckedTemporal(Frame& f, Size s, int32_t windowSize, int32_t threshold, int32_t& total) {
    const bool supported = windowSize == 3 || windowSize == 5 || windowSize == 7;
    const int64_t half = supported ? windowSize / 2 : 0;
    const int64_t pw = s.width + 2 * half, ph = s.height + 2 * half;
    const bool refused = pw * ph > FrameStoreCapacity || s.width <= half || s.height <= half ||
                         (s.width / 16) * (s.height / 16) > irproc::BlockStoreCapacity;
    const Frame in = f;
    const int32_t totalBefore = total;
    const uint32_t calls = TemporalDetector.callCount;
    std::unique_ptr<StateSnapshot> before;
    std::vector<uint32_t> mask;
    if (refused) {
        before.reset(new StateSnapshot(TemporalSnapshot()));
    } else {
        mask.assign(DefectMask.entry, DefectMask.entry + pw * ph);
    }
    BtmRemoveBadPixel(f.data(), s.width, s.height, windowSize, threshold, &total);
    if (refused) {
        EXPECT_TRUE(f == in);
        EXPECT_TRUE(TemporalSnapshot() == *before);
        EXPECT_EQ(total, totalBefore);
        return;
    }
    EXPECT_EQ(TemporalDetector.callCount, calls == UINT32_MAX ? calls : calls + 1);
    const bool untouched = !supported || TemporalDetector.callCount == 1;
    for (int64_t y = 0; y < s.height; ++y) {
        for (int64_t x = 0; x < s.width; ++x) {
            const size_t i = static_cast<size_t>(y * s.width + x);
            const bool marked = mask[static_cast<size_t>((y + half) * pw + x + half)] != 0;
            if ((untouched || !marked) && f[i] != in[i]) {
                ADD_FAILURE() << "pixel " << x << "," << y << " changed; window " << windowSize;
                return;
            }
        }
    }
    EXPECT_GE(total, totalBefore);
    if (totalBefore >= irproc::TemporalDefectLimit) {
        EXPECT_EQ(total, totalBefore);
    }
}

TEST(TemporalBadPixelRobustness, FirstCallLeavesTheFrameAlone) {
    // The first call of the process (each case runs in a process of its own)
    // only counts.
    if (TemporalDetector.callCount != 0) GTEST_SKIP() << "not the first call of the process";
    ParamSource src(0x46495231u);
    Frame f = MakeFrame(32, 32, Content::Random16, src.Rng());
    const Frame in = f;
    int32_t total = 0;
    BtmRemoveBadPixel(f.data(), 32, 32, 3, 0, &total);
    EXPECT_EQ(f, in);
    EXPECT_EQ(TemporalDetector.callCount, 1u);
}

Frame MovingFlatScene(Size s, int iter) {
    Frame f(static_cast<size_t>(s.width) * static_cast<size_t>(s.height));
    for (size_t i = 0; i < f.size(); ++i) {
        f[i] = static_cast<uint16_t>(1000 + 100 * (iter % 4) + ((static_cast<uint32_t>(i) * 2654435761u) >> 29));
        if (i % 97 == 13) f[i] = static_cast<uint16_t>(iter % 3 ? 30000 : 0);
    }
    return f;
}

TEST(TemporalBadPixelRobustness, StreamsSwitchingSizeWindowAndThreshold) {
    // Moving frames large enough for the motion test drive the scan, score
    // and decision steps; sizes, windows and thresholds change mid-cycle,
    // and the mask is shared with the spatial detector.
    ParamSource src(0x42544D31u);
    const int32_t windows[] = {3, 5, 7, 3, 7, 5, 1, 2, 4, 9, 0, -3, INT32_MIN, INT32_MAX};
    const Size big[] = {{96, 80}, {112, 96}, {80, 96}, {8, 8}, {4, 4}, {3, 3}, {2, 2}, {1, 1}, {7, 1}, {1, 7}};
    int32_t total = 0;
    bool decided = false;
    Size s = big[0];
    int32_t window = 3;
    for (int iter = 0; iter < 400; ++iter) {
        if (iter % 100 == 0) DefectMask = {};
        // Size and window persist for a while, then switch, often mid-cycle.
        if (src.Chance(15)) s = src.Chance(3) ? SmallSize(src) : big[src.Below(sizeof big / sizeof big[0])];
        if (src.Chance(8)) window = src.Chance(4) ? src.Int() : windows[src.Below(sizeof windows / sizeof windows[0])];
        // Mostly a flat scene whose level jumps by 100 per call (every block
        // moves) with fixed hot pixels, so candidates are found, scored and
        // marked; now and then a still or a full-range random frame.
        Frame f = MovingFlatScene(s, iter);
        if (src.Chance(8)) f = MakeFrame(s.width, s.height, src.Chance(2) ? Content::Zero : Content::Random16, src.Rng());
        const int32_t threshold = src.Chance(4) ? src.Int() : static_cast<int32_t>(src.Below(30));
        if (src.Chance(50)) total = src.Int();
        const int32_t before = total;
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height
                                        << " window " << window);
        CheckedTemporal(f, s, window, threshold, total);
        if (src.Chance(10) && s.width * s.height > 0) {
            Frame g = MakeFrame(s.width, s.height, Content::Spike, src.Rng());
            CheckedSpatial(g, s, src.IntNear(-1, 500));
        }
        if (HasFailure()) return;
        decided = decided || total > before;
    }
    EXPECT_TRUE(decided) << "the stream never reached a decision that marked a pixel";
}

TEST(TemporalBadPixelRobustness, RefusedSizesChangeNothing) {
    ParamSource src(0x42545231u);
    int32_t total = 5;
    Frame warm = MakeFrame(96, 80, Content::Random16, src.Rng());
    CheckedTemporal(warm, {96, 80}, 5, 10, total);
    for (const Size& s : InvalidSizes()) {
        for (int32_t window : {3, 7, 0}) {
            Frame f = Canary16();
            const StateSnapshot before = TemporalSnapshot();
            BtmRemoveBadPixel(f.data(), s.width, s.height, window, src.Int(), &total);
            EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
            EXPECT_TRUE(TemporalSnapshot() == before) << s.width << "x" << s.height;
            EXPECT_EQ(total, 5);
        }
    }
    // Frames whose padded size passes the store, or that are not wider and
    // higher than half the window.
    const struct {
        Size s;
        int32_t window;
    } padded[] = {{{1280, 1280}, 3}, {{1278, 1280}, 3}, {{1, 5}, 3}, {{5, 1}, 3}, {{3, 9}, 7}, {{9, 3}, 7},
                  {{2, 2}, 5},       {{1, 1}, 3},       {{FrameStoreCapacity + 1, 1}, 4}};
    for (const auto& c : padded) {
        Frame f = MakeFrame(c.s.width, c.s.height, Content::Random16, src.Rng());
        CheckedTemporal(f, c.s, c.window, 0, total);
    }
}

TEST(TemporalBadPixelRobustness, CounterStopsAtItsLargestValue) {
    ParamSource src(0x42544331u);
    TemporalDetector.callCount = UINT32_MAX - 2;
    int32_t total = 0;
    for (int i = 0; i < 5; ++i) {
        Frame f = MakeFrame(32, 32, Content::Random16, src.Rng());
        CheckedTemporal(f, {32, 32}, 3, 0, total);
    }
    EXPECT_EQ(TemporalDetector.callCount, UINT32_MAX);
}

// ------------------------------------------------------------------ DeGuoGai

StateSnapshot ShadingSnapshot() {
    return StateSnapshot().Add(irproc::ShadingStrength).Add(irproc::ShadingDeviation).Add(irproc::ShadingTemplate);
}

// One DeGuoGai call with the guarantees checked: the call is counted (with
// the documented continuation after INT32_MAX), and a pixel whose deviation
// is 0 keeps its sample.
void CheckedShading(Frame& f, Size s, int32_t load, const Frame& shadingTemplate) {
    const int32_t count = irproc::ShadingStrength.callCount;
    DeGuoGai(f.data(), s.width, s.height, load, shadingTemplate.data());
    EXPECT_EQ(irproc::ShadingStrength.callCount, count == INT32_MAX ? irproc::ShadingCounterWrap : count + 1);
    for (double k : irproc::ShadingStrength.ring) EXPECT_FALSE(std::isnan(k));
}

TEST(ShadingRobustness, RandomTemplatesSizesAndContents) {
    ParamSource src(0x44474731u);
    for (int iter = 0; iter < 500; ++iter) {
        const Size s{static_cast<int32_t>(20 + src.Below(45)), static_cast<int32_t>(1 + src.Below(45))};
        const Frame in = RandomContentFrame(s, src);
        const Frame tmpl = RandomContentFrame(s, src);
        const int32_t load = src.Chance(3) ? src.Int() : 0;
        if (iter == 300) irproc::ShadingStrength.callCount = INT32_MAX - 3;
        Frame f = in;
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height);
        CheckedShading(f, s, load, tmpl);
        for (size_t i = 0; i < f.size(); ++i) {
            if (irproc::ShadingDeviation[i] == 0 && f[i] != in[i]) {
                ADD_FAILURE() << "pixel " << i << " has deviation 0 but changed";
                break;
            }
        }
        if (HasFailure()) return;
    }
}

TEST(ShadingRobustness, FlatTemplateLeavesFramesUnchanged) {
    ParamSource src(0x44474631u);
    for (uint16_t level : {uint16_t{0}, uint16_t{65535}, uint16_t{32768}}) {
        const Size s{40, 30};
        Frame f = MakeFrame(s.width, s.height, Content::Random16, src.Rng());
        const Frame in = f;
        const Frame flat(f.size(), level);
        CheckedShading(f, s, 1, flat);
        EXPECT_EQ(f, in) << level;
    }
}

TEST(ShadingRobustness, RefusedSizesChangeNothing) {
    ParamSource src(0x44475231u);
    const Size s0{40, 30};
    Frame warm = MakeFrame(s0.width, s0.height, Content::Random16, src.Rng());
    CheckedShading(warm, s0, 1, MakeFrame(s0.width, s0.height, Content::Ramp, src.Rng()));
    const std::unique_ptr<StateSnapshot> before(new StateSnapshot(ShadingSnapshot()));
    std::vector<Size> refused(InvalidSizes());
    refused.insert(refused.end(), {{19, 100}, {1, 1}, {19, 1}, {1, 20}});
    for (const Size& s : refused) {
        Frame f = Canary16();
        const Frame tmpl = Canary16();
        if (static_cast<int64_t>(s.width) * s.height > static_cast<int64_t>(CanarySamples) && s.width > 0 &&
            s.height > 0 && static_cast<int64_t>(s.width) * s.height <= FrameStoreCapacity) {
            f = MakeFrame(s.width, s.height, Content::Random16, src.Rng());
        }
        const Frame in = f;
        const Frame t = f;
        DeGuoGai(f.data(), s.width, s.height, 1, t.data());
        EXPECT_TRUE(f == in) << s.width << "x" << s.height;
    }
    for (const Size& s : OverCapacity) {
        Frame f = MakeFrame(s.width, s.height, Content::Random16, src.Rng());
        const Frame in = f;
        DeGuoGai(f.data(), s.width, s.height, 1, in.data());
        EXPECT_TRUE(f == in) << s.width << "x" << s.height;
    }
    EXPECT_TRUE(ShadingSnapshot() == *before);
}

}  // namespace
