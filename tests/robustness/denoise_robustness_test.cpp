// Robustness of the spatial denoising exports (BilateralFilterDll,
// GuideFilter, NlMeansDll, NlMeansDll_newest, NlMeans_EstNoiseDll): extreme
// windows, radii, strengths, gains, epsilons and noise maps, degenerate and
// refused sizes, null frame pointers and sample extremes.
#include <gtest/gtest.h>

#include <algorithm>

#include "denoise/range_filter.h"
#include "denoise/strength_map.h"
#include "robustness/robustness_support.h"

namespace {

using namespace irproc_robust;

StateSnapshot DenoiseSnapshot() {
    StateSnapshot snap;
    snap.Add(irproc::RangeFilterTable).Add(irproc::StrengthMapState);
    return snap;
}

// A search size: mostly small, sometimes any 32-bit value.
int32_t Search(ParamSource& src) { return src.Chance(6) ? src.Int() : src.IntNear(-3, 25); }

::testing::AssertionResult WithinInput(const Frame& in, const Frame& out) {
    const auto [lo, hi] = std::minmax_element(in.begin(), in.end());
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] < *lo || out[i] > *hi)
            return ::testing::AssertionFailure() << "sample " << i << " = " << out[i] << " outside the input's "
                                                 << *lo << ".." << *hi;
    return ::testing::AssertionSuccess();
}

// Every export once on the frame. The results are weighted means of input
// samples, so they stay within the input's range; the removed-noise image
// lies in 0..254.
void CheckedDenoiseCalls(ParamSource& src) {
    const int32_t sw = Search(src), sh = Search(src);
    // A huge search (up to 255 x 255 candidates) runs on frames of at most
    // 6 x 6 and with a small patch, to keep the sweep short.
    const bool wideSearch = std::abs(static_cast<int64_t>(sw)) > 25 || std::abs(static_cast<int64_t>(sh)) > 25;
    Size s = SmallSize(src);
    if (wideSearch) s = {std::min(s.width, 6), std::min(s.height, 6)};
    const Frame in = RandomContentFrame(s, src);
    const int32_t patch = wideSearch ? src.IntNear(-1, 3) : (src.Chance(5) ? src.Int() : src.IntNear(-2, 4));
    const int32_t strength = src.IntNear(-5, 120);
    const int32_t gain = src.IntNear(-3, 50);
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " search " << sw << "x" << sh << " patch "
                                    << patch << " strength " << strength << " gain " << gain);
    {
        Frame f = in;
        BilateralFilterDll(f.data(), s.width, s.height, src.Int(), src.Chance(3) ? src.Int() : src.IntNear(-2, 9),
                           src.Chance(3) ? src.Int() : src.IntNear(-2, 9));
        EXPECT_TRUE(WithinInput(in, f)) << "BilateralFilterDll";
    }
    {
        Frame f = in;
        GuideFilter(f.data(), s.width, s.height, src.Chance(3) ? src.Int() : src.IntNear(-1, 5), src.Float());
    }
    {
        Frame f = in;
        NlMeansDll(static_cast<uint8_t>(src.Below(3) == 0 ? 8 : src.Below(256)), f.data(), nullptr, s.width,
                   s.height, sw, sh, patch, strength);
        EXPECT_TRUE(WithinInput(in, f)) << "NlMeansDll";
    }
    {
        Frame f = in;
        NlMeansDll_newest(0, f.data(), nullptr, s.width, s.height, sw, sh, patch, src.Chance(3) ? src.Int() : gain,
                          src.Int());
        EXPECT_TRUE(WithinInput(in, f)) << "NlMeansDll_newest";
    }
    {
        std::vector<int32_t> noise(in.size());
        for (auto& m : noise) m = src.Chance(2) ? src.Int() : src.IntNear(0, 4096 * 40);
        Frame f = in;
        NlMeans_EstNoiseDll(1, f.data(), nullptr, s.width, s.height, sw, sh, patch, src.Chance(3) ? src.Int() : gain,
                            0, noise.data());
        EXPECT_TRUE(WithinInput(in, f)) << "NlMeans_EstNoiseDll";
        Frame g = in;
        NlMeans_EstNoiseDll(1, g.data(), nullptr, s.width, s.height, sw, sh, patch, gain, 1, noise.data());
        for (uint16_t v : g) ASSERT_LE(v, 254) << "removed-noise image";
    }
}

}  // namespace

TEST(DenoiseRobustness, ExtremeParametersOnSmallFrames) {
    ParamSource src(20261);
    for (int round = 0; round < 150; ++round) {
        CheckedDenoiseCalls(src);
        if (HasFatalFailure()) return;
    }
}

// Refused sizes write nothing and change no state; a null frame pointer for
// the selected mode, or a null noise map, returns at once.
TEST(DenoiseRobustness, RefusedSizesAndNullPointers) {
    irproc::ResetRangeFilterState();
    irproc::ResetStrengthMapState();
    const StateSnapshot before = DenoiseSnapshot();
    const Frame canary = Canary16();
    const std::vector<uint8_t> canary8 = Canary8();
    const std::vector<int32_t> noise(CanarySamples, 4096);
    for (const Size& s : InvalidSizes()) {
        Frame f = canary;
        std::vector<uint8_t> g = canary8;
        BilateralFilterDll(f.data(), s.width, s.height, 20, 5, 5);
        GuideFilter(f.data(), s.width, s.height, 2, 0.01f);
        NlMeansDll(0, f.data(), g.data(), s.width, s.height, 21, 21, 3, 30);
        NlMeansDll(8, f.data(), g.data(), s.width, s.height, 21, 21, 3, 30);
        NlMeansDll_newest(0, f.data(), g.data(), s.width, s.height, 21, 21, 3, 2, 0);
        NlMeans_EstNoiseDll(8, f.data(), g.data(), s.width, s.height, 21, 21, 3, 2, 1, noise.data());
        EXPECT_EQ(f, canary) << s.width << "x" << s.height;
        EXPECT_EQ(g, canary8) << s.width << "x" << s.height;
    }
    EXPECT_TRUE(DenoiseSnapshot() == before);

    Frame f = canary;
    NlMeansDll(8, f.data(), nullptr, 8, 8, 5, 5, 1, 30);
    NlMeansDll(0, nullptr, nullptr, 8, 8, 5, 5, 1, 30);
    NlMeansDll_newest(8, f.data(), nullptr, 8, 8, 5, 5, 1, 2, 0);
    NlMeans_EstNoiseDll(0, f.data(), nullptr, 8, 8, 5, 5, 1, 2, 0, nullptr);
    EXPECT_EQ(f, canary);
    EXPECT_TRUE(DenoiseSnapshot() == before);
}
