// Robustness of the log mapping, the input preparations and the N-bit
// reductions (LogEnhanceLinear, ImgPreProcess, ImgDeMean, Mapping14to12,
// NbitDeStripe, NUCto10bitDeStripe): extreme parameters, degenerate and
// refused sizes, sample extremes, streams that change size between calls.
#include <gtest/gtest.h>

#include <algorithm>

#include "robustness/robustness_support.h"
#include "tonemap/bbhe_statistics.h"
#include "tonemap/log_enhance.h"

namespace {

using namespace irproc_robust;
using irproc::BbheStats;
using irproc::LogEnhanceState;

// Copies both records byte by byte. Snapshots compare part by part, so the records must be added
// in the same order each time, which this helper ensures.
StateSnapshot Snapshot() { return StateSnapshot().Add(BbheStats).Add(LogEnhanceState); }

TEST(LogReductionRobustness, InvalidSizesTouchNothing) {
    const StateSnapshot before = Snapshot();
    // Serves as both the offset and the gain frame, and is as long as the canary buffers.
    const Frame gains(CanarySamples, 8192);
    for (const Size& s : InvalidSizes()) {
        Frame f = Canary16(), g = Canary16();
        std::vector<uint8_t> d = Canary8();
        LogEnhanceLinear(f.data(), d.data(), s.width, s.height);
        ImgPreProcess(reinterpret_cast<const int16_t*>(f.data()), g.data(), s.width, s.height);
        ImgDeMean(f.data(), g.data(), s.width, s.height);
        Mapping14to12(f.data(), g.data(), s.width, s.height, TiaoGuangParam{});
        // The depth of 10 and step of 1 are in the accepted ranges, so the size is what must cause
        // the refusal.
        NbitDeStripe(f.data(), s.width, s.height, 10, 1, 5, 5, 50, 50, 100, 15, 2048, 250);
        NUCto10bitDeStripe(f.data(), s.width, s.height, gains.data(), gains.data(), 0, 10, 1, 5, 5, 50, 50, 100, 15,
                           2048, 250);
        EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
        EXPECT_EQ(g, Canary16()) << s.width << "x" << s.height;
        EXPECT_EQ(d, Canary8()) << s.width << "x" << s.height;
    }
    // Checked once after all sizes, so a failure here does not tell which size or call changed the
    // state.
    EXPECT_TRUE(Snapshot() == before);
}

// Each round puts one guard sample behind every output and checks it after the call, next to the
// limit on the values themselves. The library state carries over from round to round.
TEST(LogReductionRobustness, ExtremeParametersStayWithinTheOutputDepth) {
    ParamSource src(20261225);
    for (int round = 0; round < 600; ++round) {
        const Size s = SmallSize(src);
        const Frame in = RandomContentFrame(s, src);
        // Some calls start from a state a BBHE mix call or another family left.
        if (src.Chance(4)) BbheStats.minSpan = src.Chance(2) ? 128 : 64;
        if (src.Chance(8)) {
            // Bounds kept from an earlier call: always bins of the histogram.
            BbheStats.lowerBound = static_cast<int32_t>(src.Below(16384));
            BbheStats.upperBound = static_cast<int32_t>(src.Below(16384));
        }

        std::vector<uint8_t> d(in.size() + 1, 0xEE);
        Frame f = in;
        f.push_back(0xBEEF);
        LogEnhanceLinear(f.data(), d.data(), s.width, s.height);
        EXPECT_EQ(d.back(), 0xEE);
        EXPECT_EQ(f.back(), 0xBEEF);

        TiaoGuangParam p = src.Param();
        // Param mostly stays within 0 to 100 for these two members, so half the rounds replace
        // each with a wider draw.
        p.contrast = src.Chance(2) ? src.Int() : p.contrast;
        p.brightness = src.Chance(2) ? src.Int() : p.brightness;
        Frame m(in.size() + 1, 0xBEEF);
        Mapping14to12(in.data(), m.data(), s.width, s.height, p);
        EXPECT_EQ(m.back(), 0xBEEF);
        // Stops before the guard, whose 0xBEEF is above the 12-bit limit of 4095.
        for (size_t i = 0; i + 1 < m.size(); ++i) ASSERT_LE(m[i], 4095);

        const int32_t bits = src.Chance(2) ? src.IntNear(1, 16) : src.Int();
        const int32_t step = src.Chance(2) ? src.IntNear(1, 4) : src.Int();
        // A braced list is evaluated left to right, so the draws land in a fixed order. Drawing
        // them directly as call arguments would leave the order to the compiler.
        const int32_t args[] = {src.Int(), src.Int(), src.Int(), src.Int(), src.IntNear(5, 104),
                                src.IntNear(1, 63), src.IntNear(0, 4096), src.Int()};
        // Restates when a reduction is accepted: on a 2 x 2 frame, step 2 passes (4 <= 4) and step
        // 3 does not (9 > 4). The products are 64-bit because the square of an extreme step
        // overflows 32 bits.
        const bool valid = bits >= 1 && bits <= 16 && step >= 1 &&
                           static_cast<int64_t>(step) * step <= static_cast<int64_t>(s.width) * s.height;
        for (int nuc = 0; nuc < 2; ++nuc) {
            Frame r = in;
            r.push_back(0xBEEF);
            if (nuc == 0) {
                NbitDeStripe(r.data(), s.width, s.height, bits, step, args[0], args[1], args[2], args[3], args[4],
                             args[5], args[6], args[7]);
            } else {
                const Frame offset = RandomContentFrame(s, src), gain = RandomContentFrame(s, src);
                NUCto10bitDeStripe(r.data(), s.width, s.height, offset.data(), gain.data(), src.Int(), bits, step,
                                   args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7]);
            }
            EXPECT_EQ(r.back(), 0xBEEF);
            // Drops the guard so that the frame has the input's length again for the comparison
            // and the range check.
            r.pop_back();
            if (!valid) {
                EXPECT_EQ(r, in) << "bits " << bits << " step " << step;
                continue;
            }
            // 10 bits allow up to 1023. At 16 bits the limit is 65535, which every sample meets,
            // so only the guard check can fail there.
            const int64_t top = (int64_t{1} << bits) - 1;
            for (uint16_t v : r) ASSERT_LE(v, top) << "bits " << bits;
        }
    }
}

}  // namespace
