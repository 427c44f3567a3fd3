// Robustness of the tone-mapping and Gaussian detail exports
// (MixTiaoGuangDll, IDEnhanceDll, IDEnhanceDll_GaussDll): every member of
// TiaoGuangParam at its extremes, degenerate and refused sizes, sample
// extremes, and streams whose size and parameters change from call to call.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "robustness/robustness_support.h"
#include "support/frames.h"
#include "tonemap/agc_statistics.h"
#include "tonemap/mixed_agc.h"

namespace {

using namespace irproc_robust;
using irproc::AgcMixState;
using irproc::AgcStats;

// The AGC stream state, saved and put back so that two calls can be made
// from the same starting point.
struct AgcState {
    std::unique_ptr<irproc::AgcStatsRecord> stats{new irproc::AgcStatsRecord(AgcStats)};
    std::unique_ptr<irproc::AgcMixStateRecord> mix{new irproc::AgcMixStateRecord(AgcMixState)};
    void Restore() const {
        AgcStats = *stats;
        AgcMixState = *mix;
    }
};

StateSnapshot AgcSnapshot() { return StateSnapshot().Add(AgcStats).Add(AgcMixState); }

// src as MixTiaoGuangDll leaves it: re-centred in 14-bit mode when the mean
// exceeds 24576, untouched otherwise.
Frame ExpectedSource(const Frame& in, int32_t dataMode) {
    if (dataMode != 1) return in;
    double sum = 0.0;
    for (uint16_t v : in) sum += v;
    if (sum / static_cast<double>(in.size()) <= 24576.0) return in;
    Frame out(in);
    for (auto& v : out) v = static_cast<uint16_t>(std::min(std::max(static_cast<int32_t>(v) - 24576, 0), 16383));
    return out;
}

int32_t Levels(const TiaoGuangParam& p) { return std::min(std::max(p.outLevels, 1), 256); }

// One MixTiaoGuangDll call with every documented guarantee checked.
std::vector<uint8_t> CheckedMix(Frame& src, Size s, const TiaoGuangParam& p) {
    const Frame expectedSrc = ExpectedSource(src, p.dataMode);
    const uint32_t count = AgcMixState.frameCount;
    std::vector<uint8_t> dst(src.size(), 0xEE);
    MixTiaoGuangDll(src.data(), dst.data(), s.width, s.height, p);
    EXPECT_EQ(AgcMixState.frameCount, count + 1u);
    EXPECT_EQ(src, expectedSrc) << Describe(p);
    const int32_t levels = Levels(p);
    for (uint8_t v : dst) {
        if (v >= levels) {
            ADD_FAILURE() << "level " << int{v} << " of " << levels << " levels " << Describe(p);
            break;
        }
    }
    return dst;
}

TEST(MixedAgcRobustness, RandomParametersSizesAndContents) {
    ParamSource src(0x4D495831u);
    for (int iter = 0; iter < 1500; ++iter) {
        const Size s = SmallSize(src);
        Frame f = RandomContentFrame(s, src);
        const TiaoGuangParam p = src.Param();
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height);
        CheckedMix(f, s, p);
        if (HasFailure()) return;
    }
}

TEST(MixedAgcRobustness, EveryMemberAtEveryExtremeValue) {
    // One member at a time takes every extreme value; the others stay at the
    // worked-example set. Three contents, 16- and 14-bit modes, usePrevStats
    // 0 and 1 in turn, so the previous-frame path sees the extremes too.
    ParamSource src(0x45585431u);
    const Size sizes[] = {{1, 1}, {5, 3}, {19, 23}};
    int call = 0;
    for (int member = 0; member < 19; ++member) {
        const bool isFloat = member == 1 || member == 2 || member == 11;
        const size_t values = isFloat ? ExtremeFloats().size() : ExtremeInts().size();
        for (size_t k = 0; k < values; ++k, ++call) {
            TiaoGuangParam p = irproc_test::DefaultParam();
            p.dataMode = call % 2;
            p.usePrevStats = (call / 2) % 2;
            auto* words = reinterpret_cast<unsigned char*>(&p) + 4 * member;
            if (isFloat) {
                std::memcpy(words, &ExtremeFloats()[k], 4);
            } else {
                std::memcpy(words, &ExtremeInts()[k], 4);
            }
            const Size s = sizes[call % 3];
            Frame f = MakeFrame(s.width, s.height, static_cast<Content>(call % static_cast<int>(Content::kCount)),
                                src.Rng());
            SCOPED_TRACE(testing::Message() << "member " << member << " value " << k);
            CheckedMix(f, s, p);
            if (HasFailure()) return;
        }
    }
}

TEST(MixedAgcRobustness, RefusedSizesChangeNoBufferAndNoState) {
    ParamSource src(0x52454631u);
    // Some history first, so that the state is not all zeros.
    for (int i = 0; i < 3; ++i) {
        Frame f = MakeFrame(9, 7, Content::Random14, src.Rng());
        CheckedMix(f, {9, 7}, src.Param());
    }
    for (const Size& s : InvalidSizes()) {
        const TiaoGuangParam p = src.Param();
        Frame f = Canary16();
        std::vector<uint8_t> d = Canary8();
        const StateSnapshot before = AgcSnapshot();
        MixTiaoGuangDll(f.data(), d.data(), s.width, s.height, p);
        EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
        EXPECT_EQ(d, Canary8()) << s.width << "x" << s.height;
        EXPECT_TRUE(AgcSnapshot() == before) << s.width << "x" << s.height;
    }
}

// Out-of-contract values that the header equates with an in-contract one:
// both calls start from the same state and must give the same frame and
// the same next state.
struct EquivalentParam {
    const char* what;
    void (*out)(TiaoGuangParam&);
    void (*in)(TiaoGuangParam&);
};

TEST(MixedAgcRobustness, OutOfContractValuesActAsDocumented) {
    const EquivalentParam cases[] = {
        {"hePlateau 0 acts as 1", [](TiaoGuangParam& p) { p.hePlateau = 0; },
         [](TiaoGuangParam& p) { p.hePlateau = 1; }},
        {"hePlateau INT32_MIN acts as 1", [](TiaoGuangParam& p) { p.hePlateau = INT32_MIN; },
         [](TiaoGuangParam& p) { p.hePlateau = 1; }},
        {"outLevels 0 acts as 1", [](TiaoGuangParam& p) { p.outLevels = 0; },
         [](TiaoGuangParam& p) { p.outLevels = 1; }},
        {"outLevels INT32_MIN acts as 1", [](TiaoGuangParam& p) { p.outLevels = INT32_MIN; },
         [](TiaoGuangParam& p) { p.outLevels = 1; }},
        {"outLevels INT32_MAX acts as 256", [](TiaoGuangParam& p) { p.outLevels = INT32_MAX; },
         [](TiaoGuangParam& p) { p.outLevels = 256; }},
        {"NaN upper discard counts 0 pixels", [](TiaoGuangParam& p) { p.upperDiscard = std::numeric_limits<float>::quiet_NaN(); },
         [](TiaoGuangParam& p) { p.upperDiscard = 0.0f; }},
        {"NaN lower discard counts 0 pixels", [](TiaoGuangParam& p) { p.lowerDiscard = std::numeric_limits<float>::quiet_NaN(); },
         [](TiaoGuangParam& p) { p.lowerDiscard = 0.0f; }},
    };
    ParamSource src(0x45515631u);
    for (const auto& c : cases) {
        for (int mode = 0; mode < 2; ++mode) {
            Frame f = MakeFrame(13, 11, mode ? Content::Random14 : Content::Random16, src.Rng());
            TiaoGuangParam a = irproc_test::DefaultParam(), b = irproc_test::DefaultParam();
            a.dataMode = b.dataMode = mode;
            c.out(a);
            c.in(b);
            const AgcState start;
            Frame fa = f, fb = f;
            std::vector<uint8_t> da(f.size()), db(f.size());
            MixTiaoGuangDll(fa.data(), da.data(), 13, 11, a);
            const StateSnapshot afterA = AgcSnapshot();
            start.Restore();
            MixTiaoGuangDll(fb.data(), db.data(), 13, 11, b);
            EXPECT_EQ(da, db) << c.what << " mode " << mode;
            EXPECT_TRUE(AgcSnapshot() == afterA) << c.what << " mode " << mode;
        }
    }
}

TEST(MixedAgcRobustness, HugeDiscardsKeepOrPinTheBounds) {
    // A huge discard saturates the count, so no bin qualifies and the bound
    // stays that of the previous call; a hugely negative one lets the first
    // bin scanned qualify.
    ParamSource src(0x48554731u);
    const float huge[] = {FLT_MAX, std::numeric_limits<float>::infinity(), 1e30f};
    for (float h : huge) {
        Frame f = MakeFrame(8, 8, Content::Ramp, src.Rng());
        TiaoGuangParam p = irproc_test::DefaultParam();
        p.dataMode = 0;
        CheckedMix(f, {8, 8}, p);  // sets bounds from an ordinary frame
        const int32_t lo = AgcStats.lowerBound, hi = AgcStats.upperBound;
        Frame g = MakeFrame(8, 8, Content::Random16, src.Rng());
        p.upperDiscard = h;
        p.lowerDiscard = h;
        CheckedMix(g, {8, 8}, p);
        EXPECT_EQ(AgcStats.lowerBound, lo) << h;
        EXPECT_EQ(AgcStats.upperBound, hi) << h;
        p.upperDiscard = -h;
        p.lowerDiscard = -h;
        CheckedMix(g, {8, 8}, p);
        EXPECT_EQ(AgcStats.lowerBound, 0) << -h;
        EXPECT_EQ(AgcStats.upperBound, (irproc::AgcHistogramBins - 1) * 4) << -h;
    }
}

TEST(MixedAgcRobustness, StreamsChangingSizeAndParameters) {
    // usePrevStats 1 maps each frame with the statistics of the one before,
    // whatever its size was: shrink to 1 x 1, grow, alternate the data mode.
    ParamSource src(0x53545231u);
    for (int iter = 0; iter < 600; ++iter) {
        const Size s = iter % 7 == 0 ? Size{1, 1} : (iter % 11 == 0 ? Size{300, 300} : SmallSize(src));
        Frame f = RandomContentFrame(s, src);
        TiaoGuangParam p = src.Param();
        if (iter % 2) p.usePrevStats = 1;
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height);
        CheckedMix(f, s, p);
        if (HasFailure()) return;
    }
}

// ------------------------------------------------ Gaussian detail exports

// dst of a detail export against MixTiaoGuangDll from the same state: the
// stream state must come out the same, src must be left as the direct call
// leaves it, the border of kernelSize / 2 pixels (and every pixel when the
// kernel does not fit the frame) carries no detail, and without detail dst
// is the direct mapping.
template <class Call>
void CheckAgainstDirectMapping(const Frame& in, Size s, const TiaoGuangParam& p, int32_t kernelSize, bool detail,
                               Call call) {
    const AgcState start;
    Frame a = in, b = in;
    std::vector<uint8_t> da(in.size(), 0xEE), db(in.size(), 0xDD);
    call(a.data(), da.data());
    const StateSnapshot afterDetail = AgcSnapshot();
    start.Restore();
    MixTiaoGuangDll(b.data(), db.data(), s.width, s.height, p);
    ASSERT_TRUE(AgcSnapshot() == afterDetail) << Describe(p);
    ASSERT_EQ(a, b) << Describe(p);
    const int32_t k = std::min(std::max(kernelSize, 1), 9);
    const int32_t r = (k % 2 == 0 ? k + 1 : k) / 2;
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            const bool border = x < r || y < r || x >= s.width - r || y >= s.height - r;
            if (!detail || border) {
                const size_t i = static_cast<size_t>(y) * s.width + x;
                ASSERT_EQ(int{da[i]}, int{db[i]}) << "pixel " << x << "," << y << " kernel " << kernelSize << " "
                                                  << Describe(p);
            }
        }
    }
}

TEST(GaussianDetailRobustness, IDEnhanceDllRandomParameters) {
    ParamSource src(0x49444531u);
    int32_t ref = 12345;
    for (int iter = 0; iter < 800; ++iter) {
        const Size s = SmallSize(src);
        const Frame f = RandomContentFrame(s, src);
        const TiaoGuangParam p = src.Param();
        const int32_t kernelSize = src.IntNear(-1, 11);
        // g = 0 (no positive detailGain and a dataMode other than 0 or 1)
        // or a kernel of side 1: no detail anywhere.
        const bool positive = p.detailGain > 0.0f;
        const bool detail = (positive || p.dataMode == 0 || p.dataMode == 1) && kernelSize > 1;
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height);
        CheckAgainstDirectMapping(f, s, p, kernelSize, detail, [&](uint16_t* a, uint8_t* d) {
            IDEnhanceDll(a, d, s.width, s.height, kernelSize, p, &ref);
        });
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(ref, 12345);  // autoGainRef is not read or written
}

TEST(GaussianDetailRobustness, GaussDllRandomParameters) {
    ParamSource src(0x47445331u);
    int32_t ref = 54321;
    for (int iter = 0; iter < 800; ++iter) {
        const Size s = SmallSize(src);
        const Frame f = RandomContentFrame(s, src);
        const TiaoGuangParam p = src.Param();
        const int32_t kernelSize = src.IntNear(-1, 11);
        const int32_t sigmaTenths = src.IntNear(-5, 40);
        const bool detail = sigmaTenths > 0 && kernelSize > 1 && !std::isnan(p.detailGain);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height
                                        << " sigmaTenths " << sigmaTenths);
        CheckAgainstDirectMapping(f, s, p, kernelSize, detail, [&](uint16_t* a, uint8_t* d) {
            IDEnhanceDll_GaussDll(a, d, s.width, s.height, kernelSize, p, &ref, sigmaTenths);
        });
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(ref, 54321);
}

TEST(GaussianDetailRobustness, ExtremeGainsAndSigmas) {
    // Non-finite and extreme detail gains and standard deviations on a frame
    // with detail everywhere.
    ParamSource src(0x45584731u);
    const int32_t sigmas[] = {INT32_MIN, -1, 0, 1, 10, 1000, INT32_MAX};
    for (float gain : ExtremeFloats()) {
        for (int32_t sigma : sigmas) {
            for (int32_t kernel : {INT32_MIN, 0, 3, 9, INT32_MAX}) {
                const Size s{12, 10};
                const Frame f = MakeFrame(s.width, s.height, Content::Checker, src.Rng());
                TiaoGuangParam p = irproc_test::DefaultParam();
                p.detailGain = gain;
                p.dataMode = sigma & 1;
                int32_t ref = 0;
                const bool detail = sigma > 0 && kernel > 1 && !std::isnan(gain);
                CheckAgainstDirectMapping(f, s, p, kernel, detail, [&](uint16_t* a, uint8_t* d) {
                    IDEnhanceDll_GaussDll(a, d, s.width, s.height, kernel, p, &ref, sigma);
                });
                const bool autoDetail = (gain > 0.0f || p.dataMode == 0 || p.dataMode == 1) && kernel > 1;
                CheckAgainstDirectMapping(f, s, p, kernel, autoDetail, [&](uint16_t* a, uint8_t* d) {
                    IDEnhanceDll(a, d, s.width, s.height, kernel, p, &ref);
                });
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(GaussianDetailRobustness, RefusedSizesChangeNoBufferAndNoState) {
    ParamSource src(0x52464731u);
    for (const Size& s : InvalidSizes()) {
        const TiaoGuangParam p = src.Param();
        Frame f = Canary16();
        std::vector<uint8_t> d = Canary8();
        int32_t ref = 7;
        const StateSnapshot before = AgcSnapshot();
        IDEnhanceDll(f.data(), d.data(), s.width, s.height, 5, p, &ref);
        IDEnhanceDll_GaussDll(f.data(), d.data(), s.width, s.height, 5, p, &ref, 10);
        EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
        EXPECT_EQ(d, Canary8()) << s.width << "x" << s.height;
        EXPECT_EQ(ref, 7);
        EXPECT_TRUE(AgcSnapshot() == before) << s.width << "x" << s.height;
    }
}

}  // namespace
