/*
 * Checks the two BBHE mixing exports byte for byte against a slow transcription, and their helper
 * functions against worked numbers. A matching call runs twice from one saved state: ReferenceMix
 * first, then the export after the state is put back, and bytes, source, next state and frame
 * statistics are compared. All of it works on the global BbheStats, which carries bounds, gain
 * cap, split level and edge spread from one call to the next, so frame order matters within a
 * test. Later tests set fields of that state by hand to reach a single step.
 */
#include "tonemap/bbhe_mixed_agc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "support/frames.h"
#include "tonemap/bbhe_statistics.h"

namespace {

using irproc::BbheStats;
using irproc_test::DefaultParam;

// Each test starts from a reset BbheStats; without this, the smoothed values and frameCount of an
// earlier test would leak into the next, and first-call branches would not run.
class BbheMix : public ::testing::Test {
protected:
    void SetUp() override { irproc::ResetBbheStatisticsState(); }
};

// Steps 4 to 10 of a call transcribed pixel by pixel in 32-bit arithmetic,
// on BbheStats itself, after the library's statistics operations (tested
// against their own transcription in bbhe_statistics_test).
std::vector<uint8_t> ReferenceMix(const std::vector<uint16_t>& f, int w, int h, const TiaoGuangParam& p, bool v5286,
                                  int32_t* frameStats) {
    // This is a reference to the global, not a copy: the function advances the real state, so a
    // caller who wants to run the library from the same point must save the record beforehand.
    irproc::BbheStatsRecord& st = BbheStats;
    const int n = w * h;
    const int minSpan = p.dataMode == 1 ? 128 : 64;
    st.minSpan = minSpan;
    std::vector<uint16_t> grad(f.size());
    // The variants differ in the window of this measure, in the statistics function below and in
    // the frame statistics written at the end; every stage between is common to both. The gradient
    // buffer is not read again here.
    irproc::EdgeSpreadMeasure(f.data(), grad.data(), w, h,
                              v5286 ? irproc::EdgeSpreadWindow::Fixed : irproc::EdgeSpreadWindow::WholeFrame);
    if (v5286)
        irproc::BbheNonZeroStats(f.data(), w, h, p);
    else
        irproc::BbheFrameStats(f.data(), w, h, p);
    // The first call has no history, so it takes its own values as the previous ones. Linear
    // mapping with usePrevStats then has bounds to read, and the edge spread smoothing starts with
    // a distance of 0.
    if (st.frameCount == 0) {
        st.prevUpperBound = st.upperBound;
        st.prevLowerBound = st.lowerBound;
        st.prevMean = st.frameMean;
        st.smoothedEdgeSpread = st.edgeSpread;
    }

    // Linear stage.
    const bool prev = p.usePrevStats == 1;
    const int lo = prev ? st.prevLowerBound : st.lowerBound;
    const int hi = prev ? st.prevUpperBound : st.upperBound;
    const int m = prev ? st.prevMean : st.frameMean;
    const int span = hi - lo + 1;
    // A range narrower than minSpan gets a larger margin, which holds the gain down. Span 101 with
    // minSpan 128 gives 27 x 0.5 + 128 = 141.5, cut to 141.
    const int margin = span >= minSpan ? minSpan : static_cast<int>((minSpan - span) * 0.5 + minSpan);
    // Gain is in units of 1/1024. The product is cut to an integer before the integer division:
    // 256 levels and contrast 50 give 26214400 / (242 x 100) = 1083 for span 101.
    int gain = static_cast<int>(2.0 * (p.outLevels * 1024) * p.contrast) / ((span + margin) * 100);
    int cap = p.maxGain;
    if (p.adaptiveSplit != 0) {
        // 77824 is 76 x 1024, so the target cap is 75 until the quotient reaches 76, and at most
        // 300 for a capWeight of 1024. The capWeight read here was stored by the previous call.
        const int g = 300 * st.capWeight < 77824 ? 75 : (300 * st.capWeight) / 1024;
        const int pg = st.frameCount == 0 ? g : st.prevGainCap;
        cap = g;
        // The cap moves an eighth of the gap per call and is cut to an integer. Going up, it
        // therefore stops once the gap is under 8 (143 toward 150 gives 143.875, stored as 143);
        // going down, it reaches the target.
        if (pg != g) {
            const float e = static_cast<float>(std::abs(pg - g)) * 0.125f;
            cap = pg < g ? static_cast<int>(static_cast<float>(pg) + e) : static_cast<int>(static_cast<float>(pg) - e);
        }
        st.prevGainCap = cap;
    }
    // The cap is a percentage and is converted to the 1/1024 units of the gain before the
    // comparison.
    gain = std::min(gain, (cap * 1024) / 100);
    const double target = 2.0 * p.brightness;
    // Anchor 1 puts the middle of the range at twice the brightness, anchor 0 puts the mean there,
    // and other values add no offset. The first form divides in floating point and the second in
    // integers; swapping them can shift the output by a level.
    const int offset = p.linearAnchor == 1   ? static_cast<int>(target - (lo + hi) * 0.5 * gain / 1024)
                       : p.linearAnchor == 0 ? static_cast<int>(target - (m * gain) / 1024)
                                             : 0;
    std::vector<int> lin(f.size());
    for (size_t i = 0; i < f.size(); ++i) lin[i] = std::clamp((f[i] * gain) / 1024 + offset, 0, p.outLevels - 1);

    // Split map.
    const int lb = st.lowerBound, ub = st.upperBound, mean = st.frameMean;
    int split = p.splitLevel;
    if (p.adaptiveSplit != 0) {
        float share = 0.0f;
        // The share of pixels from the lower bound to the mean needs the raw counts, so it is
        // summed before the histogram is clipped below. A mean outside the bounds leaves the share
        // at 0.
        if (mean >= lb && mean <= ub) {
            long long sum = 0;
            for (int b = lb; b <= mean; ++b) sum += st.histogram[b];
            share = static_cast<float>(static_cast<double>(sum) / n);
        }
        float q = static_cast<float>(p.outLevels) * share;
        // With q held to 50..100, the target lies between splitLevel and twice splitLevel. For 256
        // levels and splitLevel 128, a share of 0.25 gives q = 64 and a target of 163.
        q = q < 50.0f ? 50.0f : (q < 100.0f ? q : 100.0f);
        const int t = static_cast<int>((static_cast<float>(2 * p.splitLevel) * q) / 100.0f);
        const int ps = st.frameCount == 0 ? t : st.prevSplitLevel;
        split = t;
        if (ps != t) {
            // The split level covers half the gap per call, cut to an integer, so a rise stops one
            // level short of the target while a fall reaches it.
            const float hh = static_cast<float>(std::abs(ps - t)) * 0.5f;
            split = ps < t ? static_cast<int>(static_cast<float>(ps) + hh) : static_cast<int>(static_cast<float>(ps) - hh);
        }
        st.prevSplitLevel = split;
    }
    // Bins up to the mean and bins above it are accumulated separately, each with its own plateau,
    // so each half is equalised on its own. Bins outside the bounds keep their raw counts.
    std::vector<int> c(st.histogram, st.histogram + 16384);
    int lowTotal = 0, highTotal = 0;
    for (int b = std::max(lb, 0); b <= std::min(ub, 16383); ++b) {
        if (b <= mean)
            lowTotal = c[b] = std::min(c[b], p.lowerPlateau) + lowTotal;
        else
            highTotal = c[b] = std::min(c[b], p.upperPlateau) + highTotal;
    }
    // ExpectCallMatches compares the whole record, so the running totals have to be written back
    // too.
    std::copy(c.begin(), c.end(), st.histogram);  // clipped in place, as the histogram is C
    // The dark floor falls as the dynamic range grows: 40 for a range of 1, 30 for 100, and 10
    // from 296 upward.
    const int fl = std::max(40 - (13 * st.dynamicRange) / 128, 10);
    std::vector<int> bb(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        // Samples above 14 bits share the top bin, which keeps the index inside the table.
        const int s = std::min<int>(f[i], 16383);
        // The + 1 in both divisors prevents a division by zero for an empty half and keeps the
        // last bin of the lower half just under the split level.
        int v = s < lb                ? fl
                : s > ub              ? p.outLevels - 1
                : s <= mean           ? fl + (c[s] * (split - fl)) / (c[std::min(mean, 16383)] + 1)
                                      : split + (c[s] * (p.outLevels - split)) / (c[ub] + 1);
        // The order of the limits matters: the top level is applied last, so it wins when the
        // floor is higher than the top.
        bb[i] = std::min(std::max(v, fl), p.outLevels - 1);
    }

    // The step is at least 1 and, for any nonzero distance, no larger than that distance. The
    // value therefore cannot overshoot, and the second test never undoes what the first one did.
    const int d = std::abs(st.edgeSpread - st.smoothedEdgeSpread), step = (d + 4) / 4;
    if (st.edgeSpread > st.smoothedEdgeSpread) st.smoothedEdgeSpread += step;
    if (st.edgeSpread < st.smoothedEdgeSpread) st.smoothedEdgeSpread -= step;
    // Mode 0 outputs the linear map alone and mode 1 the split map alone; any other mode weights
    // the split map by the smoothed edge spread, from 102 to 1024.
    int wgt = p.mixMode == 0 ? 0 : 1024;
    if (p.mixMode != 0 && p.mixMode != 1) {
        double t = std::min(st.smoothedEdgeSpread / 256.0, 1.0);
        if (t <= 0.1) t = 0.1;
        wgt = static_cast<int>(1024 * static_cast<float>(t));
    }
    // Stored for the gain cap of the next call; this call's linear stage has already run.
    st.capWeight = static_cast<int>(1024 * std::clamp(st.smoothedEdgeSpread / 32.0, 0.1, 1.0));
    std::vector<uint8_t> dst(f.size());
    long long bytes = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        dst[i] = static_cast<uint8_t>(std::clamp((lin[i] * (1024 - wgt) + bb[i] * wgt) / 1024, 0, 255));
        bytes += dst[i];
    }
    // History is updated last because the linear stage above still needed the previous frame's
    // bounds and mean.
    st.frameCount += 1;
    st.prevUpperBound = st.upperBound;
    st.prevLowerBound = st.lowerBound;
    st.prevMean = st.frameMean;
    if (v5286) {
        frameStats[0] = st.dynamicRange;
        frameStats[1] = st.upperBound;
        frameStats[2] = st.lowerBound;
        frameStats[3] = st.frameMean;
        frameStats[4] = static_cast<int>(bytes / n);
    }
    return dst;
}

// One call of the export against the transcription from the same state:
// the same bytes, the same next state and the same frame statistics.
void ExpectCallMatches(const std::vector<uint16_t>& f, int w, int h, const TiaoGuangParam& p, bool v5286) {
    // ReferenceMix changes BbheStats, so its result is saved as the expected next state and the
    // starting state is restored before the export runs.
    std::unique_ptr<irproc::BbheStatsRecord> before(new irproc::BbheStatsRecord(BbheStats));
    int32_t expectedStats[5] = {0, 0, 0, 0, 0}, stats[5] = {0, 0, 0, 0, 0};
    const std::vector<uint8_t> expected = ReferenceMix(f, w, h, p, v5286, expectedStats);
    std::unique_ptr<irproc::BbheStatsRecord> after(new irproc::BbheStatsRecord(BbheStats));
    BbheStats = *before;
    std::vector<uint16_t> src = f;
    std::vector<uint8_t> dst(f.size(), 0xAA);
    (v5286 ? BBHE_MixTiaoGuangDll5286 : BBHE_MixTiaoGuangDll)(src.data(), dst.data(), w, h, p, stats);
    // A fatal failure returns from this helper only, which is why looping callers ask
    // HasFatalFailure before going on to the next frame.
    ASSERT_EQ(dst, expected) << w << "x" << h;
    EXPECT_EQ(src, f);
    EXPECT_EQ(std::memcmp(after.get(), &BbheStats, sizeof BbheStats), 0) << w << "x" << h;
    if (v5286) {
        EXPECT_EQ(std::vector<int32_t>(stats, stats + 5), std::vector<int32_t>(expectedStats, expectedStats + 5));
    } else {
        EXPECT_EQ(std::vector<int32_t>(stats, stats + 5), std::vector<int32_t>(5, 0));  // neither read nor written
    }
}

// Sets the switches that choose branches; the remaining fields keep their defaults, such as 256
// levels, splitLevel 128 and maxGain 100. maxGain counts only when adaptive is 0.
TiaoGuangParam MixParam(int mixMode, int adaptive, int usePrev, int anchor, int dataMode) {
    TiaoGuangParam p = DefaultParam();
    p.upperDiscard = p.lowerDiscard = 5.0f;  // per mille
    p.mixMode = mixMode;
    p.adaptiveSplit = adaptive;
    p.usePrevStats = usePrev;
    p.linearAnchor = anchor;
    p.dataMode = dataMode;
    return p;
}

TEST_F(BbheMix, SequencesMatchThePlainTranscription) {
    struct Case {
        int w, h, mix, adaptive, prev, anchor, mode, levels;
    };
    // The columns follow Case: size, mixMode, adaptiveSplit, usePrevStats, linearAnchor, dataMode,
    // outLevels. Single-pixel, single-column and single-row frames are included, as is anchor 2,
    // which adds no offset.
    const Case cases[] = {
        {64, 48, 2, 1, 0, 1, 1, 256}, {64, 48, 2, 1, 1, 0, 1, 256}, {33, 17, 0, 0, 1, 1, 0, 256},
        {1, 1, 2, 1, 0, 1, 1, 256},   {1, 23, 1, 1, 1, 2, 1, 200},  {29, 1, 2, 0, 0, 0, 0, 256},
        {160, 120, 2, 1, 1, 1, 1, 256}, {40, 30, 2, 1, 0, 1, 1, 100},
    };
    uint32_t seed = 21;
    for (const Case& c : cases) {
        irproc::ResetBbheStatisticsState();
        TiaoGuangParam p = MixParam(c.mix, c.adaptive, c.prev, c.anchor, c.mode);
        p.outLevels = c.levels;
        // State is kept across the five frames, and scenes alternate with random frames so that
        // the bounds and the smoothed values have something to follow.
        for (int frame = 0; frame < 5; ++frame) {
            const std::vector<uint16_t> f = frame % 2 ? irproc_test::RandomFrame(c.w, c.h, seed++, 3000, 9000)
                                                      : irproc_test::ThermalScene(c.w, c.h, seed++, frame * 4);
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " frame " << frame);
            ExpectCallMatches(f, c.w, c.h, p, false);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(BbheMix, Variant5286MatchesThePlainTranscription) {
    const TiaoGuangParam p = MixParam(2, 1, 0, 1, 1);
    for (int frame = 0; frame < 2; ++frame) {
        std::vector<uint16_t> f = irproc_test::ThermalScene(1280, 1024, 5, frame * 10);
        for (size_t i = 0; i < f.size(); i += 7) f[i] = 0;  // zeros the statistics skip
        ExpectCallMatches(f, 1280, 1024, p, true);
    }
    // A frame that cuts the fixed window.
    ExpectCallMatches(irproc_test::RandomFrame(50, 40, 9, 0, 5000), 50, 40, p, true);
}

// The two exports share one state: alternating them mixes their histories.
TEST_F(BbheMix, AlternatingTheExportsSharesTheState) {
    // With usePrevStats set, each linear stage after the first call reads bounds that the other
    // export left behind, so separate histories would show in the bytes.
    const TiaoGuangParam p = MixParam(2, 1, 1, 1, 1);
    for (int frame = 0; frame < 4; ++frame) {
        const int w = frame % 2 ? 900 : 64, h = frame % 2 ? 850 : 48;
        ExpectCallMatches(irproc_test::ThermalScene(w, h, 3, frame), w, h, p, frame % 2 == 1);
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(BbheStats.frameCount, 4u);
}

TEST_F(BbheMix, BlendWeightCapWeightAndSmoothing) {
    EXPECT_EQ(irproc::BbheMixWeight(2, 10), 102);
    EXPECT_EQ(irproc::BbheMixWeight(2, 128), 512);
    EXPECT_EQ(irproc::BbheMixWeight(2, 256), 1024);
    EXPECT_EQ(irproc::BbheMixWeight(2, 300), 1024);
    // Mode 7 falls into the automatic branch, where a spread of 0 is raised to a tenth: 1024 x
    // 0.1, cut to 102.
    EXPECT_EQ(irproc::BbheMixWeight(7, 0), 102);
    EXPECT_EQ(irproc::BbheMixWeight(0, 300), 0);
    EXPECT_EQ(irproc::BbheMixWeight(1, 0), 1024);
    EXPECT_EQ(irproc::BbheCapWeight(16), 512);
    EXPECT_EQ(irproc::BbheCapWeight(0), 102);
    EXPECT_EQ(irproc::BbheCapWeight(1000), 1024);
    // A distance of 100 gives a step of 104 / 4 = 26 in either direction, while a distance of 1
    // still moves by 1.
    EXPECT_EQ(irproc::SmoothEdgeSpread(100, 200), 126);
    EXPECT_EQ(irproc::SmoothEdgeSpread(100, 101), 101);
    EXPECT_EQ(irproc::SmoothEdgeSpread(100, 99), 99);
    EXPECT_EQ(irproc::SmoothEdgeSpread(100, 0), 74);
    EXPECT_EQ(irproc::SmoothEdgeSpread(5, 5), 5);
}

TEST_F(BbheMix, AdaptiveGainCapFirstCallAndApproach) {
    TiaoGuangParam p = MixParam(2, 1, 0, 1, 1);
    BbheStats.lowerBound = 1000;
    BbheStats.upperBound = 1100;
    irproc::BbheLinearMap(p, 128, 256);  // first call: capWeight 0, cap 75
    EXPECT_EQ(BbheStats.prevGainCap, 75);
    // Any nonzero count ends the first-call case, so the cap now approaches its target from the
    // stored 75 instead of taking it at once.
    BbheStats.frameCount = 1;
    BbheStats.capWeight = irproc::BbheCapWeight(16);  // target 300 x 512 / 1024 = 150
    irproc::BbheLinearMap(p, 128, 256);
    EXPECT_EQ(BbheStats.prevGainCap, 84);  // 75 + 75 / 8, truncated
    p.adaptiveSplit = 0;
    p.maxGain = 40;
    // span 101 + margin 141 (minSpan 128): the stretch gain 1083 capped at 40 x 1024 / 100.
    EXPECT_EQ(irproc::BbheLinearMap(p, 128, 256).gain, 409);
    // With a fixed cap the stored adaptive one is left alone.
    EXPECT_EQ(BbheStats.prevGainCap, 84);
}

// Bins 100..199 hold 10 counts each, the mean at bin 199: F = 1, q = 100 and
// the target is 2 x splitLevel = 200 for splitLevel 100.
TEST_F(BbheMix, AdaptiveSplitMovesHalfWayTowardItsTarget) {
    // The split map replaces the counts with clipped running totals, so the scene has to be
    // rebuilt before each call.
    auto scene = [] {
        std::memset(BbheStats.histogram, 0, sizeof BbheStats.histogram);
        for (int b = 100; b < 200; ++b) BbheStats.histogram[b] = 10;
        BbheStats.lowerBound = 100;
        BbheStats.upperBound = 199;
        BbheStats.frameMean = 199;
        BbheStats.dynamicRange = 100;
    };
    TiaoGuangParam p = MixParam(1, 1, 0, 1, 1);
    p.splitLevel = 100;
    std::vector<uint8_t> table(16384);
    BbheStats.frameCount = 1;
    BbheStats.prevSplitLevel = 128;
    scene();
    // The pixel count 1000 matches the 100 bins of 10. The level goes from 128 by half of 72 to
    // 164, and the second call adds half of 36 to reach 182.
    irproc::BbheSplitMap(p, 256, 1000, table.data());
    EXPECT_EQ(BbheStats.prevSplitLevel, 164);
    scene();
    irproc::BbheSplitMap(p, 256, 1000, table.data());
    EXPECT_EQ(BbheStats.prevSplitLevel, 182);
    // The brightest in-range bin lands just below the split level:
    // floor 30 + C[199] x (182 - 30) / (C[199] + 1) with C[199] = 1000 (plateau 100).
    EXPECT_EQ(table[199], 30 + 1000 * 152 / 1001);
    EXPECT_EQ(table[99], 30);    // below the lower bound: the dark floor
    EXPECT_EQ(table[200], 255);  // above the upper bound
    // A split target from a sparse range stays at splitLevel (q raised to 50).
    BbheStats.frameCount = 0;
    scene();
    // A pixel count of 1000000 makes the share 0.001, so q is raised from 0.256 to 50. With
    // frameCount 0 the target of 100 is taken directly, not approached from 182.
    irproc::BbheSplitMap(p, 256, 1000000, table.data());
    EXPECT_EQ(BbheStats.prevSplitLevel, 100);
}

TEST_F(BbheMix, NarrowSceneSplitMapStaysAboveTheDarkFloor) {
    // Mode 1 outputs the split map alone, so the bytes show its floor directly. A flat frame has a
    // range of 1, for which the floor is 40.
    TiaoGuangParam p = MixParam(1, 0, 0, 1, 1);
    std::vector<uint16_t> f(40 * 30, 5000), src = f;
    std::vector<uint8_t> dst(f.size());
    BBHE_MixTiaoGuangDll(src.data(), dst.data(), 40, 30, p, nullptr);
    EXPECT_EQ(BbheStats.dynamicRange, 1);
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t v) { return v >= 40; }));
}

// With fewer than 41 levels the dark floor lies above the top level; the
// split map still stays within the levels (the floor is limited to the top).
TEST_F(BbheMix, FewOutputLevelsLimitTheDarkFloor) {
    TiaoGuangParam p = MixParam(1, 0, 0, 1, 1);
    p.outLevels = 20;
    p.splitLevel = 8;
    std::vector<uint16_t> f = irproc_test::RandomFrame(40, 30, 2, 5000, 5100);  // floor 40 - 13 x 101 / 128 = 30
    std::vector<uint8_t> dst(f.size());
    BBHE_MixTiaoGuangDll(f.data(), dst.data(), 40, 30, p, nullptr);
    // The floor of 30 lies above the top level 19, so the limits leave a single level for the
    // whole frame.
    EXPECT_EQ(*std::max_element(dst.begin(), dst.end()), 19);
    EXPECT_EQ(*std::min_element(dst.begin(), dst.end()), 19);
}

TEST_F(BbheMix, CapWeightLagsOneCallAndMinSpanFollowsDataMode) {
    TiaoGuangParam p = MixParam(2, 1, 0, 1, 1);
    std::vector<uint16_t> f = irproc_test::ThermalScene(64, 48, 1);
    std::vector<uint8_t> dst(f.size());
    BBHE_MixTiaoGuangDll(f.data(), dst.data(), 64, 48, p, nullptr);
    EXPECT_EQ(BbheStats.minSpan, 128);
    EXPECT_EQ(BbheStats.prevGainCap, 75);  // the first call's linear stage saw capWeight 0
    // Saved now because the second call uses this weight for its cap and then overwrites it.
    const int32_t weight = BbheStats.capWeight;
    EXPECT_EQ(weight, irproc::BbheCapWeight(BbheStats.smoothedEdgeSpread));
    p.dataMode = 0;
    BBHE_MixTiaoGuangDll(f.data(), dst.data(), 64, 48, p, nullptr);
    EXPECT_EQ(BbheStats.minSpan, 64);
    const int g = 300 * weight < 77824 ? 75 : 300 * weight / 1024;
    EXPECT_EQ(BbheStats.prevGainCap, static_cast<int>(75.0f + static_cast<float>(std::abs(g - 75)) * 0.125f));
    EXPECT_EQ(BbheStats.frameCount, 2u);
}

TEST_F(BbheMix, FrameStatsOf5286AndTheMeanOfItsBytes) {
    TiaoGuangParam p = MixParam(2, 0, 0, 1, 1);
    std::vector<uint16_t> f = irproc_test::ThermalScene(900, 850, 4);
    std::vector<uint8_t> dst(f.size());
    // The sixth entry is a guard: it must keep its -7, since the export fills five values.
    int32_t stats[6] = {-1, -1, -1, -1, -1, -7};
    BBHE_MixTiaoGuangDll5286(f.data(), dst.data(), 900, 850, p, stats);
    long long sum = 0;
    for (uint8_t v : dst) sum += v;
    EXPECT_EQ(stats[4], sum / static_cast<long long>(f.size()));
    EXPECT_EQ(stats[0], BbheStats.dynamicRange);
    EXPECT_EQ(stats[1], BbheStats.upperBound);
    EXPECT_EQ(stats[2], BbheStats.lowerBound);
    EXPECT_EQ(stats[3], BbheStats.frameMean);
    EXPECT_EQ(stats[5], -7);
    // A null frameStats is not written.
    BBHE_MixTiaoGuangDll5286(f.data(), dst.data(), 900, 850, p, nullptr);
    // The call with a null pointer still counts as a frame and advances the state.
    EXPECT_EQ(BbheStats.frameCount, 2u);
}

TEST_F(BbheMix, RefusedSizesChangeNothing) {
    std::vector<uint16_t> f(16, 1234);
    std::vector<uint8_t> d(16, 9);
    int32_t stats[5] = {1, 2, 3, 4, 5};
    // A nonzero count makes an unwanted reset visible as well as an unwanted increment.
    BbheStats.frameCount = 3;
    std::unique_ptr<irproc::BbheStatsRecord> before(new irproc::BbheStatsRecord(BbheStats));
    // In 32 bits, 65536 x 65536 wraps to 0 and INT32_MAX squared wraps to 1, so a check of the
    // wrapped product alone would accept the last pair.
    const int sizes[][2] = {{0, 4}, {4, 0}, {-3, 5}, {65536, 65536}, {INT32_MAX, INT32_MAX}};
    for (const auto& s : sizes) {
        BBHE_MixTiaoGuangDll(f.data(), d.data(), s[0], s[1], DefaultParam(), stats);
        BBHE_MixTiaoGuangDll5286(f.data(), d.data(), s[0], s[1], DefaultParam(), stats);
    }
    EXPECT_EQ(std::memcmp(before.get(), &BbheStats, sizeof BbheStats), 0);
    EXPECT_EQ(d, std::vector<uint8_t>(16, 9));
    EXPECT_EQ(std::vector<int32_t>(stats, stats + 5), (std::vector<int32_t>{1, 2, 3, 4, 5}));
}

}  // namespace
