// Robustness of the Laplace sharpeners and the range-filter, Laplacian and
// multi-scale detail enhancements: random and extreme parameters (every
// member of TiaoGuangParam, windows, radii, gains, modes), degenerate and
// refused sizes and sample extremes. The sanitizer build turns any undefined
// behaviour into a failure; the bounds the header promises are checked here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "robustness/robustness_support.h"
#include "support/frames.h"
#include "tonemap/agc_statistics.h"
#include "tonemap/bbhe_statistics.h"
#include "tonemap/mixed_agc.h"

namespace {

using namespace irproc_robust;

// Joins the three tone mapping records, so one comparison in the refusal test covers every export
// called there.
StateSnapshot ToneSnapshot() {
    return StateSnapshot().Add(irproc::AgcStats).Add(irproc::AgcMixState).Add(irproc::BbheStats);
}

// Each sharpener gets its own copy of the frame or its own output, then every pixel is checked
// against the margin and bound of that export. Pixels within the margin must be exactly unchanged.
TEST(LaplaceSharpenRobustness, RandomRadiiAndGainsKeepMarginAndBounds) {
    ParamSource src(0x4C415031u);
    for (int iter = 0; iter < 1500; ++iter) {
        const Size s = SmallSize(src);
        const Frame f = RandomContentFrame(s, src);
        const int32_t rx = src.IntNear(0, 4), ry = src.IntNear(0, 5), gain = src.IntNear(-40, 40);
        SCOPED_TRACE(testing::Message() << iter << ": " << s.width << "x" << s.height << " rx " << rx << " ry " << ry
                                        << " gain " << gain);
        Frame a = f;
        LaplaceSharpenDll(a.data(), s.width, s.height, rx, ry, gain);
        Frame b = f;
        LaplaceSharpenOrgDll(b.data(), s.width, s.height, gain);
        // The fill is 32343, which marks samples that were never written. It also exceeds the
        // bound for gains up to 1010 either way (32 * 1010 = 32320), so a sample skipped inside
        // the margin fails too.
        std::vector<int32_t> d(f.size(), 0x7E57);
        LaplaceSharpenHighDll(f.data(), d.data(), s.width, s.height, rx, gain);
        // With rx 3 and ry 2 the pair is invalid, and the whole frame must then stay as it was.
        const bool radiiValid = rx >= 1 && rx <= ry;
        // The gain is widened before its absolute value is taken, since that of INT32_MIN does not
        // fit in 32 bits. A gain of -3 gives a limit of 96.
        const int64_t limit = 32 * std::llabs(static_cast<int64_t>(gain));
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x) {
                const size_t i = static_cast<size_t>(y) * s.width + x;
                // The larger radius ry sets the margin on all four sides: at width 9 and ry 2,
                // columns 2 to 6 may change. radiiValid has to come first, as it keeps a negative
                // ry out of the subtractions, which could overflow.
                const bool insideY = radiiValid && x >= ry && y >= ry && x < s.width - ry && y < s.height - ry;
                const bool insideOrg = x >= 1 && y >= 1 && x < s.width - 1 && y < s.height - 1;
                // Here the margin is rx alone, since ry is not passed to this export. Testing rx
                // >= 1 first guards the subtractions in the same way.
                const bool insideHigh = rx >= 1 && x >= rx && y >= rx && x < s.width - rx && y < s.height - rx;
                // This bound stays 32 whatever the gain, unlike the other two, which grow with it.
                ASSERT_LE(std::abs(a[i] - f[i]), insideY ? 32 : 0);
                // A gain of 5 allows a change of 160. From 2048 on, 32 times the gain passes
                // 65535, the largest difference two 16-bit samples can have.
                ASSERT_LE(std::abs(b[i] - f[i]), insideOrg ? std::min<int64_t>(limit, 65535) : 0);
                if (insideHigh) {
                    ASSERT_LE(std::llabs(d[i]), limit);
                } else {
                    ASSERT_EQ(d[i], 0x7E57);
                }
            }
    }
}

TEST(DetailEnhanceRobustness, RandomParametersSizesAndContents) {
    ParamSource src(0x44455231u);
    for (int iter = 0; iter < 600; ++iter) {
        const Size s = SmallSize(src);
        const Frame f = RandomContentFrame(s, src);
        const TiaoGuangParam p = src.Param();
        const int32_t window = src.IntNear(-1, 9), extra = src.IntNear(-2, 6), mode = src.IntNear(-1, 6);
        const float g1 = src.FloatNear(-4, 4), g2 = src.FloatNear(-4, 4), g3 = src.FloatNear(-4, 4);
        const uint8_t flag = static_cast<uint8_t>(src.Below(3));
        // One ref serves all the calls of an iteration, so whatever one export leaves in it is
        // what the next one receives.
        int32_t ref = src.IntNear(0, 4000);
        SCOPED_TRACE(testing::Message() << iter << ": " << s.width << "x" << s.height << " window " << window
                                        << " extra " << extra << " mode " << mode << " " << Describe(p));
        const size_t n = f.size();
        std::vector<uint8_t> d(n);
        Frame a = f;
        IDE_Enhancement_BFDll(a.data(), d.data(), s.width, s.height, window, p, &ref, extra, flag);
        EXPECT_EQ(a, f) << "src is only read";
        // The frame is restored before each further export, so each starts from the same input
        // even if the one before wrote to its source.
        a = f;
        IDE_Kestin_BFDll(a.data(), d.data(), s.width, s.height, extra, p, &ref, mode, flag);
        a = f;
        IDE_MSR_BFDll(a.data(), d.data(), s.width, s.height, window, p, src.Chance(4) ? nullptr : &ref);
        a = f;
        IDE_Enhance_BiFilterDll(a.data(), d.data(), s.width, s.height, extra, p, src.Chance(4) ? nullptr : &ref, window);
        a = f;
        IDE_Enhance_LaplasDll(a.data(), d.data(), s.width, s.height, extra, p, &ref, extra);
        a = f;
        IDE_Enhancement_SobelDll(a.data(), d.data(), s.width, s.height, p, &ref, extra, flag);
        a = f;
        IDE_MultiScaleEnhanceDll(a.data(), d.data(), s.width, s.height, window, g1, g2, g3, p, &ref, flag, mode, flag);

        // The 8-bit variant: no sample moves more than 50 from its base
        // without CLAHE.
        Frame img = f;
        // The shift brings 16-bit samples into 0..255 while they stay in 16-bit storage, so 65535
        // becomes 255.
        for (uint16_t& v : img) v = static_cast<uint16_t>(v >> 8);
        std::vector<int32_t> map(n);
        for (size_t i = 0; i < n; ++i) map[i] = src.IntNear(0, 4096);
        Frame out = img;
        IDE_MSR_BFDll_Y8(out.data(), 0, s.width, s.height, 0, 0, g2, 0, p, 0, src.Chance(4) ? nullptr : map.data(), 0,
                         0, 0, 0);
        for (size_t i = 0; i < n; ++i) ASSERT_LE(std::abs(out[i] - img[i]), 50);
        out = img;
        // This run sets the argument that was 0 above to 1 and always passes a map. The bound of
        // 50 is not checked here; the call only has to run without a sanitizer report.
        IDE_MSR_BFDll_Y8(out.data(), 0, s.width, s.height, 0, 0, g2, 0, p, 0, map.data(), 0, 0, 1, flag);
        if (HasFatalFailure()) return;
    }
}

TEST(DetailEnhanceRobustness, ExtremeGainsOnEdgedFrames) {
    ParamSource src(0x45584531u);
    for (float gain : ExtremeFloats()) {
        const Size s{12, 10};
        const Frame f = MakeFrame(s.width, s.height, Content::Checker, src.Rng());
        // All other members keep their defaults, so the gain is the only extreme value and a
        // failure points to it.
        TiaoGuangParam p = irproc_test::DefaultParam();
        p.detailGain = gain;
        int32_t ref = 0;
        std::vector<uint8_t> d(f.size());
        for (int32_t k = 0; k < 2; ++k) {
            // The copy is made once per pass and not renewed between exports, so any change one
            // makes to the frame is input for the next.
            Frame a = f;
            IDE_Enhancement_BFDll(a.data(), d.data(), s.width, s.height, 5, p, &ref, 20, k);
            // The mode is 2 on the first pass and 5 on the second. The other k expressions
            // likewise switch a mode or flag between passes, so each gain meets two variants.
            IDE_Kestin_BFDll(a.data(), d.data(), s.width, s.height, 0, p, &ref, 2 + 3 * k, static_cast<uint8_t>(k));
            IDE_MSR_BFDll(a.data(), d.data(), s.width, s.height, 5, p, &ref);
            IDE_Enhance_BiFilterDll(a.data(), d.data(), s.width, s.height, 0, p, &ref, 5);
            IDE_Enhance_LaplasDll(a.data(), d.data(), s.width, s.height, 0, p, &ref, 1 + k);
            IDE_Enhancement_SobelDll(a.data(), d.data(), s.width, s.height, p, &ref, 0, k);
            IDE_MultiScaleEnhanceDll(a.data(), d.data(), s.width, s.height, 3, gain, gain, gain, p, &ref, 0, 4 * k, 0);
            Frame img(f.size());
            for (size_t i = 0; i < f.size(); ++i) img[i] = static_cast<uint16_t>(f[i] & 255);
            IDE_MSR_BFDll_Y8(img.data(), 0, s.width, s.height, 0, 0, gain, 0, p, 0, nullptr, 0, 0, 0, 0);
            // The call works in place, so the base is computed again from f. The bound of 50 must
            // hold at every gain in the list.
            for (size_t i = 0; i < f.size(); ++i) ASSERT_LE(std::abs(img[i] - (f[i] & 255)), 50) << gain;
        }
    }
}

TEST(DetailEnhanceRobustness, RefusedSizesChangeNoBufferAndNoState) {
    ParamSource src(0x52444531u);
    for (const Size& s : InvalidSizes()) {
        const TiaoGuangParam p = src.Param();
        Frame f = Canary16();
        std::vector<uint8_t> d = Canary8();
        // This buffer is the output of LaplaceSharpenHighDll and the map given to
        // IDE_MSR_BFDll_Y8, so neither may alter the 3s.
        std::vector<int32_t> detail(CanarySamples, 3);
        int32_t ref = 7;
        const StateSnapshot before = ToneSnapshot();
        // Radii of 1 and 1 with a gain of 5 are valid, so the size is the only ground for refusing
        // the sharpeners.
        LaplaceSharpenDll(f.data(), s.width, s.height, 1, 1, 5);
        LaplaceSharpenHighDll(f.data(), detail.data(), s.width, s.height, 1, 5);
        LaplaceSharpenOrgDll(f.data(), s.width, s.height, 5);
        IDE_Enhancement_BFDll(f.data(), d.data(), s.width, s.height, 5, p, &ref, 20, 0);
        IDE_Kestin_BFDll(f.data(), d.data(), s.width, s.height, 0, p, &ref, 5, 1);
        IDE_MSR_BFDll(f.data(), d.data(), s.width, s.height, 5, p, &ref);
        IDE_Enhance_BiFilterDll(f.data(), d.data(), s.width, s.height, 0, p, &ref, 5);
        IDE_Enhance_LaplasDll(f.data(), d.data(), s.width, s.height, 0, p, &ref, 1);
        IDE_Enhancement_SobelDll(f.data(), d.data(), s.width, s.height, p, &ref, 0, 0);
        IDE_MultiScaleEnhanceDll(f.data(), d.data(), s.width, s.height, 3, 1, 1, 1, p, &ref, 0, 5, 1);
        IDE_MSR_BFDll_Y8(f.data(), 0, s.width, s.height, 0, 0, 1, 0, p, 0, detail.data(), 0, 0, 1, 0);
        // The buffers are shared by all the calls above, so a mismatch names the size but not the
        // export that wrote.
        EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
        EXPECT_EQ(d, Canary8()) << s.width << "x" << s.height;
        EXPECT_EQ(detail, std::vector<int32_t>(CanarySamples, 3));
        EXPECT_EQ(ref, 7);
        EXPECT_TRUE(ToneSnapshot() == before) << s.width << "x" << s.height;
    }
}

}  // namespace
