// Robustness sweeps of the bi-histogram tone mappers (BBHE_Y8, the BBHE
// mixed AGC, ClaheMappingDll): random and extreme parameter records on small
// frames of every content, and the sizes every export must refuse. Run under
// the sanitizers, any out-of-range access or undefined arithmetic fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "robustness/robustness_support.h"
#include "support/frames.h"
#include "tonemap/agc_statistics.h"
#include "tonemap/mixed_agc.h"

namespace {

using namespace irproc_robust;

StateSnapshot AgcSnapshot() { return StateSnapshot().Add(irproc::AgcStats).Add(irproc::AgcMixState); }

// Every output byte lies below the clamped outLevels.
void ExpectBelowLevels(const std::vector<uint8_t>& dst, int32_t outLevels) {
    const int32_t top = std::clamp<int32_t>(outLevels, 1, 256) - 1;
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [&](uint8_t v) { return v <= top; })) << "levels " << outLevels;
}

TEST(BbheY8Robustness, RandomParametersSizesAndContents) {
    ParamSource src(0x42424831u);
    for (int iter = 0; iter < 1500; ++iter) {
        const Size s = SmallSize(src);
        Frame f = RandomContentFrame(s, src);
        const TiaoGuangParam p = src.Param();
        std::vector<uint8_t> dst(f.size(), 0xEE);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height);
        BBHE_Y8(f.data(), dst.data(), s.width, s.height, p);
        ExpectBelowLevels(dst, p.outLevels);
        if (HasFailure()) return;
    }
}

TEST(BbheY8Robustness, RefusedSizesChangeNoBufferAndNoState) {
    ParamSource src(0x42525331u);
    for (const Size& s : InvalidSizes()) {
        Frame f = Canary16();
        std::vector<uint8_t> d = Canary8();
        const StateSnapshot before = AgcSnapshot();
        BBHE_Y8(f.data(), d.data(), s.width, s.height, src.Param());
        EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
        EXPECT_EQ(d, Canary8()) << s.width << "x" << s.height;
        EXPECT_TRUE(AgcSnapshot() == before) << s.width << "x" << s.height;
    }
}

}  // namespace
