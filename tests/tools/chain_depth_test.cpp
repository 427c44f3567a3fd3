// --depth 16: the chain sets every depth-dependent parameter for 16-bit
// data, and a stage that cannot follow the depth by its parameters works on
// the frames' 14-bit levels, giving the 14-bit correction times 4.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "chain.h"
#include "irproc.h"
#include "stage_table.h"

namespace {

using irproc_cli::Chain;

constexpr int32_t W = 96, H = 80;

double Value(const Chain& chain, size_t stage, const char* name) {
    return chain.Stages()[stage].context.Value(name);
}

// A 14-bit frame with column offsets and a gradient.
std::vector<uint16_t> Frame14(int t) {
    std::vector<uint16_t> f(static_cast<size_t>(W) * H);
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            const double v = 5000.0 + 10.0 * y + 4.0 * x + (x % 5 == 2 ? 60.0 : 0.0) + (x == 40 ? 150.0 : 0.0) +
                             12.0 * std::sin(0.8 * x + t) * std::cos(0.5 * y);
            f[static_cast<size_t>(y) * W + x] = static_cast<uint16_t>(std::lround(v));
        }
    }
    return f;
}

TEST(ChainDepth, ParametersFollowTheDepth) {
    // Defaults scale by their rule; values a user writes are for the data.
    Chain chain("hstripe,hstripe(sigma=100),badpixel", W, H, false, 16);
    EXPECT_EQ(Value(chain, 0, "sigma"), 160);
    EXPECT_EQ(Value(chain, 0, "limit"), 240);
    EXPECT_EQ(Value(chain, 0, "window"), 21);
    EXPECT_EQ(Value(chain, 0, "threshold"), 2048);
    EXPECT_EQ(Value(chain, 1, "sigma"), 100);
    EXPECT_EQ(Value(chain, 2, "diff"), 8000);
    Chain display("idegauss", W, H, false, 16);
    EXPECT_EQ(Value(display, 0, "depth"), 16);
    EXPECT_EQ(Value(display, 0, "maxgain"), 25);
    EXPECT_FLOAT_EQ(static_cast<float>(Value(display, 0, "gain")), 0.025f);
    EXPECT_FALSE(chain.Stages()[0].context.on14BitLevels);

    // The built-in chains are written for 14-bit data: their values scale too.
    Chain builtIn("hstripe(sigma=50,window=9)", W, H, false, 16, true);
    EXPECT_EQ(Value(builtIn, 0, "sigma"), 200);
    EXPECT_EQ(Value(builtIn, 0, "window"), 9);

    // At 14 bits nothing changes.
    Chain fourteen("hstripe,agc", W, H, false);
    EXPECT_EQ(Value(fourteen, 0, "sigma"), 40);
    EXPECT_EQ(Value(fourteen, 1, "depth"), 14);
    EXPECT_TRUE(fourteen.DepthNotes().empty());
}

TEST(ChainDepth, StagesThatCannotScaleWorkOnFourteenBitLevels) {
    // vstripe's strength (100 -> 400) leaves its range 5..104; tnr's sigma
    // (30 -> 120) leaves 5..100; nuc keeps fixed 14-bit thresholds.
    Chain chain("vstripe(strength=20),vstripe,tnr,nuc,hstripe", W, H, false, 16);
    const auto& s = chain.Stages();
    EXPECT_FALSE(s[0].context.on14BitLevels);  // 20 x 4 = 80 fits
    EXPECT_TRUE(s[1].context.on14BitLevels);
    EXPECT_EQ(Value(chain, 1, "strength"), 100);  // its 14-bit value
    EXPECT_EQ(Value(chain, 1, "limit"), 250);
    EXPECT_TRUE(s[2].context.on14BitLevels);
    EXPECT_TRUE(s[3].context.on14BitLevels);
    EXPECT_FALSE(s[4].context.on14BitLevels);
    ASSERT_EQ(chain.DepthNotes().size(), 3u);
    EXPECT_NE(chain.DepthNotes()[0].find("vstripe works on the frames' 14-bit levels"), std::string::npos);
    // A value written for 16-bit data is brought to 14-bit levels there.
    Chain written("vstripe(limit=400)", W, H, false, 16);
    EXPECT_TRUE(written.Stages()[0].context.on14BitLevels);
    EXPECT_EQ(Value(written, 0, "limit"), 100);
}

TEST(ChainDepth, FourteenBitLevelsGiveTheFourteenBitCorrectionTimesFour) {
    // A 16-bit frame that is a 14-bit frame x 4 plus low bits: the stage
    // corrects it by exactly 4 x what it does to the 14-bit frame, and the
    // low bits stay.
    Chain deep("vstripe,tnr", W, H, false, 16);
    Chain shallow("vstripe,tnr", W, H, false);
    std::vector<std::vector<uint16_t>> in14, in16, out14, out16;
    for (int t = 0; t < 3; ++t) {
        in14.push_back(Frame14(t));
        in16.emplace_back(in14.back().size());
        for (size_t i = 0; i < in14.back().size(); ++i) {
            in16.back()[i] = static_cast<uint16_t>(4 * in14.back()[i] + (i * 7 + static_cast<size_t>(t)) % 4);
        }
    }
    // Each chain as a stream of its own: tnr keeps the previous frame.
    for (int t = 0; t < 3; ++t) {
        out16.push_back(in16[static_cast<size_t>(t)]);
        deep.RunCorrections(out16.back().data());
    }
    irproc_reset_state();
    for (int t = 0; t < 3; ++t) {
        out14.push_back(in14[static_cast<size_t>(t)]);
        shallow.RunCorrections(out14.back().data());
    }
    for (size_t t = 0; t < 3; ++t) {
        size_t changed = 0;
        for (size_t i = 0; i < in14[t].size(); ++i) {
            ASSERT_EQ(out16[t][i], in16[t][i] + 4 * (out14[t][i] - in14[t][i])) << "pixel " << i << ", frame " << t;
            changed += out14[t][i] != in14[t][i];
        }
        EXPECT_GT(changed, in14[t].size() / 4) << "frame " << t;
    }
}

TEST(ChainDepth, ReductionsAndFixedDisplayStagesReadTheFourteenBitLevels) {
    // On 16-bit data a reduction of 14-bit samples gives what it gives for
    // the frame's 14-bit levels (its result is the frame, not a
    // correction), and a display stage whose export keeps 14-bit thresholds
    // maps the 14-bit levels with its 14-bit values.
    for (const char* text : {"nbit(bits=10)", "to12bit", "bbhemix", "kestin(agcmode=5,clahe=1)", "sharpen3(gain=2),bilap"}) {
        Chain deep(text, W, H, false, 16);
        Chain shallow(text, W, H, false);
        for (const auto& s : deep.Stages()) EXPECT_TRUE(s.context.on14BitLevels) << text << ": " << s.context.def->name;
        std::vector<uint16_t> f14 = Frame14(0), f16(f14.size());
        for (size_t i = 0; i < f14.size(); ++i) f16[i] = static_cast<uint16_t>(4 * f14[i] + i % 4);
        const std::vector<uint16_t> in14 = f14;
        std::vector<uint8_t> d14(f14.size()), d16(f14.size());
        irproc_reset_state();
        deep.RunCorrections(f16.data());
        deep.RunDisplay(f16.data(), d16.data());
        irproc_reset_state();
        shallow.RunCorrections(f14.data());
        shallow.RunDisplay(f14.data(), d14.data());
        EXPECT_TRUE(d16 == d14) << text;
        if (!shallow.EndsInDisplay()) {
            EXPECT_TRUE(f16 == f14) << text << ": the reduced frames differ";
            EXPECT_FALSE(f14 == in14) << text;
        }
    }
    // A reduction's own depth is not the input's: bits stays as written.
    Chain nbit("nbit(bits=12)", W, H, false, 16);
    EXPECT_EQ(Value(nbit, 0, "bits"), 12);
}

TEST(ChainDepth, DenoiserParametersFollowTheDepth) {
    // bilateral's sigma scales (20 -> 80); nlm's strength would leave its
    // range (30 -> 120 > 104), so nlm works on 14-bit levels, as do the
    // filters with fixed 14-bit limits.
    Chain chain("bilateral,nlm,nlmnoise(noise=8),guided", W, H, false, 16);
    const auto& s = chain.Stages();
    EXPECT_FALSE(s[0].context.on14BitLevels);
    EXPECT_EQ(Value(chain, 0, "sigma"), 80);
    EXPECT_TRUE(s[1].context.on14BitLevels);
    EXPECT_EQ(Value(chain, 1, "strength"), 30);
    EXPECT_TRUE(s[2].context.on14BitLevels);
    EXPECT_EQ(Value(chain, 2, "noise"), 2);  // written for 16-bit data: 8 / 4
    EXPECT_TRUE(s[3].context.on14BitLevels);
}

}  // namespace
