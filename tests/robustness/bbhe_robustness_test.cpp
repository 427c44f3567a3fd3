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
#include "tonemap/bbhe_statistics.h"
#include "tonemap/mixed_agc.h"

namespace {

using namespace irproc_robust;

// BBHE mix refusals are compared through this record alone, while the BBHE_Y8 and CLAHE refusals
// use the AGC pair below. A change to a record that is not added to the chosen snapshot goes
// unnoticed by that test.
StateSnapshot BbheSnapshot() { return StateSnapshot().Add(irproc::BbheStats); }
StateSnapshot AgcSnapshot() { return StateSnapshot().Add(irproc::AgcStats).Add(irproc::AgcMixState); }

// Every output byte lies below the clamped outLevels.
void ExpectBelowLevels(const std::vector<uint8_t>& dst, int32_t outLevels) {
    // The clamp gives extreme records a defined ceiling: outLevels of 0 or less makes top 0, so
    // every byte must be 0; 100 makes it 99; 256 or more makes it 255, which any byte meets.
    const int32_t top = std::clamp<int32_t>(outLevels, 1, 256) - 1;
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [&](uint8_t v) { return v <= top; })) << "levels " << outLevels;
}

TEST(BbheY8Robustness, RandomParametersSizesAndContents) {
    ParamSource src(0x42424831u);
    for (int iter = 0; iter < 1500; ++iter) {
        const Size s = SmallSize(src);
        Frame f = RandomContentFrame(s, src);
        const TiaoGuangParam p = src.Param();
        // The fill of 0xEE is 238, above the ceiling whenever outLevels is 238 or less, so a byte
        // the call never wrote fails ExpectBelowLevels for those records.
        std::vector<uint8_t> dst(f.size(), 0xEE);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height);
        BBHE_Y8(f.data(), dst.data(), s.width, s.height, p);
        ExpectBelowLevels(dst, p.outLevels);
        // EXPECT failures do not end the test, so the sweep stops here and the log holds the trace
        // of the first failing iteration only.
        if (HasFailure()) return;
    }
}

TEST(BbheY8Robustness, RefusedSizesChangeNoBufferAndNoState) {
    ParamSource src(0x42525331u);
    for (const Size& s : InvalidSizes()) {
        // Buffers are rebuilt for each size, so damage done under one size cannot show up as a
        // failure of the next.
        Frame f = Canary16();
        std::vector<uint8_t> d = Canary8();
        const StateSnapshot before = AgcSnapshot();
        BBHE_Y8(f.data(), d.data(), s.width, s.height, src.Param());
        EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
        EXPECT_EQ(d, Canary8()) << s.width << "x" << s.height;
        EXPECT_TRUE(AgcSnapshot() == before) << s.width << "x" << s.height;
    }
}

// Streams of BBHE mix calls with random records, sizes and contents: the
// state of one call (including bounds and split levels from extreme records)
// feeds the next.
TEST(BbheMixRobustness, RandomParametersSizesAndContents) {
    ParamSource src(0x42584d31u);
    for (int iter = 0; iter < 1500; ++iter) {
        const Size s = SmallSize(src);
        Frame f = RandomContentFrame(s, src);
        const Frame before = f;
        const TiaoGuangParam p = src.Param();
        std::vector<uint8_t> dst(f.size(), 0xEE);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height);
        // The counter runs on across iterations and across tests in the same process, so only its
        // step of one is checked, not its value.
        const uint32_t count = irproc::BbheStats.frameCount;
        // The sixth slot is a guard: the call may fill the first five, and 77 must still stand in
        // stats[5] afterwards.
        int32_t stats[6] = {0, 0, 0, 0, 0, 77};
        // Odd iterations take the first export with null stats. Even ones take the second, with
        // stats when iter % 4 is 2 and null when it is 0, so iterations 0 to 3 run null, first
        // export, stats, first export.
        if (iter % 2)
            BBHE_MixTiaoGuangDll(f.data(), dst.data(), s.width, s.height, p, nullptr);
        else
            BBHE_MixTiaoGuangDll5286(f.data(), dst.data(), s.width, s.height, p, iter % 4 ? stats : nullptr);
        EXPECT_EQ(stats[5], 77);
        EXPECT_EQ(f, before);
        EXPECT_EQ(irproc::BbheStats.frameCount, count + 1);
        ExpectBelowLevels(dst, p.outLevels);
        // The bounds are overwritten after the checks, so only the next call sees them. They
        // change independently, so the upper one may end up below the lower one.
        if (src.Chance(50)) irproc::BbheStats.upperBound = src.Int();  // as another family might leave it
        if (src.Chance(50)) irproc::BbheStats.lowerBound = src.Int();
        if (HasFailure()) return;
    }
}

TEST(BbheMixRobustness, RefusedSizesChangeNoBufferAndNoState) {
    ParamSource src(0x42585331u);
    // Three accepted calls fill the statistics first, so a refused call that reset them would
    // differ from the snapshot.
    for (int i = 0; i < 3; ++i) {
        Frame f = MakeFrame(9, 7, Content::Random14, src.Rng());
        std::vector<uint8_t> d(f.size());
        BBHE_MixTiaoGuangDll(f.data(), d.data(), 9, 7, src.Param(), nullptr);
    }
    for (const Size& s : InvalidSizes()) {
        Frame f = Canary16();
        std::vector<uint8_t> d = Canary8();
        const StateSnapshot before = BbheSnapshot();
        // Five distinct values make a write to one slot visible. Both exports get the same array,
        // so a mismatch does not tell which of them wrote.
        int32_t stats[5] = {1, 2, 3, 4, 5};
        BBHE_MixTiaoGuangDll(f.data(), d.data(), s.width, s.height, src.Param(), stats);
        BBHE_MixTiaoGuangDll5286(f.data(), d.data(), s.width, s.height, src.Param(), stats);
        EXPECT_EQ(std::vector<int32_t>(stats, stats + 5), (std::vector<int32_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
        EXPECT_EQ(d, Canary8()) << s.width << "x" << s.height;
        EXPECT_TRUE(BbheSnapshot() == before) << s.width << "x" << s.height;
    }
}

// CLAHE with random grids, clips and bases, on either base: nothing is
// read or written outside the frame, and a grid beyond the frame is clamped.
TEST(ClaheRobustness, RandomGridsClipsAndBases) {
    ParamSource src(0x434c4131u);
    for (int iter = 0; iter < 1500; ++iter) {
        const Size s = SmallSize(src);
        Frame f = RandomContentFrame(s, src);
        std::vector<uint8_t> dst(f.size());
        // dst can itself be the base that is mapped, so it gets random content instead of a
        // constant fill.
        for (auto& v : dst) v = static_cast<uint8_t>(src.Below(256));
        // The values are 0, 1 and 2, so a nonzero flag other than 1 is covered as well.
        const uint8_t useDst = static_cast<uint8_t>(src.Below(3));
        const int32_t grid = src.Chance(2) ? src.IntNear(1, 8) : src.Int();
        const int32_t clip = src.Chance(2) ? src.IntNear(0, 100) : src.Int();
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height
                                        << " grid " << grid << " clip " << clip);
        const uint32_t count = irproc::AgcMixState.frameCount;
        ClaheMappingDll(f.data(), dst.data(), s.width, s.height, useDst, grid, clip, src.Param());
        // The mixed AGC counter moves only when useDst is 0: from a count of 10, a flag of 0 must
        // give 11, and flags of 1 or 2 must leave 10.
        EXPECT_EQ(irproc::AgcMixState.frameCount, count + (useDst == 0 ? 1u : 0u));
        if (HasFailure()) return;
    }
}

TEST(ClaheRobustness, RefusedSizesChangeNoBufferAndNoState) {
    ParamSource src(0x434c5331u);
    for (const Size& s : InvalidSizes()) {
        // Both bases are tried, because the flag decides whether an accepted call advances the AGC
        // mix state, and a refusal must come before that on either path.
        for (uint8_t useDst : {0, 1}) {
            Frame f = Canary16();
            std::vector<uint8_t> d = Canary8();
            const StateSnapshot before = AgcSnapshot();
            ClaheMappingDll(f.data(), d.data(), s.width, s.height, useDst, src.Int(), src.Int(), src.Param());
            EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
            EXPECT_EQ(d, Canary8()) << s.width << "x" << s.height;
            EXPECT_TRUE(AgcSnapshot() == before) << s.width << "x" << s.height;
        }
    }
}

}  // namespace
