// Every stage of the irproc program passes its parameters to its export:
// each case runs one stage through the program's chain with a value other
// than the default for every parameter, then, after irproc_reset_state,
// calls the export directly with those values on the same frames, and the
// outputs must be the same bytes. A misspelt parameter name, two swapped
// arguments or a hard-coded value show as a difference (or, for a name the
// stage's table lacks, as an internal error).
//
// Adding a stage to tools/stage_list.inc means adding its case to Cases().
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "chain.h"
#include "frame_io.h"
#include "irproc.h"
#include "stage_table.h"

namespace {

using irproc_cli::Chain;
using irproc_cli::ParamKind;
using irproc_cli::StageDef;

// Large enough for the temporal defect detector to see moving blocks (it
// needs more than 20 of 16 x 16) and for the shading removal's squares.
constexpr int32_t W = 160, H = 128;
constexpr int Frames = 12;

// What a direct call gets: the frame (corrected in place), the display
// frame of a display stage, the frame's index in the sequence, and what a
// caller keeps between calls.
struct Call {
    uint16_t* frame;
    uint8_t* display;
    int t;
    int32_t& runningTotal;
};

struct WiringCase {
    std::string chain;  // one stage, every parameter set to a value other than its default
    std::function<void(Call&)> direct;
};

// A moving 14-bit scene with column and row offsets and a few hot and dead
// pixels; every second frame is 40 levels brighter, so the scene "moves".
std::vector<uint16_t> Frame(int t) {
    std::vector<uint16_t> f(static_cast<size_t>(W) * H);
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            double v = 6000.0 + 8.0 * y + 3.0 * x + 900.0 * std::exp(-((x - 50.0 - 3 * t) * (x - 50.0 - 3 * t) + (y - 60.0) * (y - 60.0)) / 300.0);
            v += 25.0 * std::sin(0.9 * x + 0.4 * t) * std::cos(0.7 * y);
            v += (x % 7 == 3 ? 45.0 : 0.0) + (x % 11 == 5 ? -30.0 : 0.0) + (y % 9 == 4 ? 20.0 : 0.0);
            v += 40.0 * (t % 2) + static_cast<double>((x * 7919 + y * 104729 + t * 31) % 23) - 11.0;
            f[static_cast<size_t>(y) * W + x] = static_cast<uint16_t>(std::lround(v));
        }
    }
    for (int32_t i = 311; i < W * H; i += 1733) f[static_cast<size_t>(i)] = i % 2 ? 16300 : 30;
    return f;
}

// The shading template: a vignette with a tilt.
const std::vector<uint16_t>& Template() {
    static const std::vector<uint16_t> shape = [] {
        std::vector<uint16_t> s(static_cast<size_t>(W) * H);
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                const double d2 = ((x - 80.0) * (x - 80.0) + (y - 60.0) * (y - 60.0)) / 6400.0;
                s[static_cast<size_t>(y) * W + x] = static_cast<uint16_t>(std::lround(8192.0 + 2000.0 * (0.3 * x / W - d2)));
            }
        }
        return s;
    }();
    return shape;
}

const std::string& TemplatePath() {
    static const std::string path = [] {
        std::string p = ::testing::TempDir() + "irproc_wiring_template.y16";
        std::vector<uint8_t> bytes;
        irproc_cli::ToLittleEndian(Template().data(), Template().size(), bytes);
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }();
    return path;
}

// Flat-field maps: an offset map near the frames' level with a pattern, and
// a gain map around 1.0 (8192).
std::vector<uint16_t> Map(uint16_t base, int spread, int seed) {
    std::vector<uint16_t> m(static_cast<size_t>(W) * H);
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint16_t>(base + static_cast<int>((i * 2654435761u + static_cast<unsigned>(seed)) % static_cast<unsigned>(2 * spread + 1)) - spread);
    return m;
}
const std::vector<uint16_t>& OffsetMap() {
    static const std::vector<uint16_t> m = Map(6400, 300, 1);
    return m;
}
const std::vector<uint16_t>& GainMap() {
    static const std::vector<uint16_t> m = Map(8192, 900, 2);
    return m;
}
std::string WriteRaw(const std::string& name, const std::vector<uint16_t>& frame) {
    const std::string p = ::testing::TempDir() + name;
    std::vector<uint8_t> bytes;
    irproc_cli::ToLittleEndian(frame.data(), frame.size(), bytes);
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return p;
}
int32_t OffsetLevel() {
    int64_t sum = 0;
    for (uint16_t v : OffsetMap()) sum += v;
    return static_cast<int32_t>(sum / static_cast<int64_t>(OffsetMap().size()));
}

TiaoGuangParam Tone(int32_t dataMode, float upper, float lower, int32_t anchor, int32_t mix, int32_t prev,
                    int32_t levels, int32_t plateau, int32_t brightness, int32_t contrast, int32_t maxGain,
                    float detailGain) {
    TiaoGuangParam p{};
    p.dataMode = dataMode;
    p.upperDiscard = upper;
    p.lowerDiscard = lower;
    p.linearAnchor = anchor;
    p.mixMode = mix;
    p.usePrevStats = prev;
    p.outLevels = levels;
    p.hePlateau = plateau;
    p.brightness = brightness;
    p.contrast = contrast;
    p.maxGain = maxGain;
    p.detailGain = detailGain;
    return p;
}

std::vector<WiringCase> Cases() {
    return {
        {"badpixel(diff=1500)",
         [](Call& c) {
             int32_t found = 0;
             BadPixelDeTect(c.frame, nullptr, W, H, nullptr, 1500, &found);
         }},
        {"btmbadpixel(window=5,score=9)",
         [](Call& c) { BtmRemoveBadPixel(c.frame, W, H, 5, 9, &c.runningTotal); }},
        {"shading(template=" + TemplatePath() + ")",
         [](Call& c) { DeGuoGai(c.frame, W, H, c.t == 0 ? 1 : 0, Template().data()); }},
        {"nuc", [](Call& c) { NucBilIntensity(c.frame, W, H, c.t == 0 ? 0 : 1); }},
        {"vstripe(strength=55,window=9,threshold=1500,limit=120)",
         [](Call& c) { RemoveVecStripeNoise(c.frame, W, H, 55, 9, 1500, 120); }},
        {"vstripe-nbit(strength=60,window=11,threshold=1200,limit=90,bits=15)",
         [](Call& c) { RemoveVecStripeNoise10bit(c.frame, W, H, 60, 11, 1200, 90, 15); }},
        {"vstripe-bands(strength=45,window=7,threshold=1800,limit=110)",
         [](Call& c) { RemoveVecStripeNoiseByFourPart(c.frame, W, H, 45, 7, 1800, 110); }},
        {"vstripe-bands-nbit(strength=65,window=13,threshold=1300,limit=95,bits=15)",
         [](Call& c) { RemoveVecStripeNoiseByFourPart10bit(c.frame, W, H, 65, 13, 1300, 95, 15); }},
        {"vstripe-pixel(sigma=25,window=5,threshold=1700,limit=80)",
         [](Call& c) { RemoveVecStripeNoiseOneByOne(c.frame, W, H, 25, 5, 1700, 80); }},
        {"evenodd(flat=40,max=50)", [](Call& c) { VexaDeStripe(c.frame, W, H, 40, 50); }},
        {"hstripe(sigma=35,window=15,threshold=1600,limit=50)",
         [](Call& c) { RemoveHorStripeNoise(c.frame, W, H, 35, 15, 1600, 50); }},
        {"tnr(sigma=22)", [](Call& c) { TimeNoiseFliterDll(c.frame, W, H, 22, 0); }},
        // The tone parameters are shared by the display stages: the linear
        // stage alone (mix=0) here, the equalisation alone (mix=1) below, so
        // that every one of them shapes some output.
        {"agc(depth=16,contrast=60,brightness=45,plateau=30,maxgain=150,mix=0,upper=1.5,lower=2,anchor=0,prev=1,"
         "levels=200)",
         [](Call& c) {
             MixTiaoGuangDll(c.frame, c.display, W, H, Tone(0, 1.5f, 2.0f, 0, 0, 1, 200, 30, 45, 60, 150, 0.0f));
         }},
        {"ide(kernel=7,gain=0.5,depth=16,contrast=70,brightness=55,plateau=40,maxgain=120,mix=1,upper=1,lower=1.5,"
         "anchor=2,prev=1,levels=220)",
         [](Call& c) {
             int32_t unused = 0;
             IDEnhanceDll(c.frame, c.display, W, H, 7, Tone(0, 1.0f, 1.5f, 2, 1, 1, 220, 40, 55, 70, 120, 0.5f), &unused);
         }},
        {"idegauss(kernel=5,sigma=14,gain=0.3,depth=16,contrast=65,brightness=40,plateau=25,maxgain=90,mix=0,upper=2,"
         "lower=1,anchor=0,prev=1,levels=240)",
         [](Call& c) {
             int32_t unused = 0;
             IDEnhanceDll_GaussDll(c.frame, c.display, W, H, 5, Tone(0, 2.0f, 1.0f, 0, 0, 1, 240, 25, 40, 65, 90, 0.3f),
                                   &unused, 14);
         }},
        {"ffc(offset=" + WriteRaw("irproc_wiring_offset.y16", OffsetMap()) + ",gain=" +
             WriteRaw("irproc_wiring_gain.y16", GainMap()) + ",depth=16)",
         [](Call& c) { irproc_flat_field(c.frame, W, H, OffsetMap().data(), GainMap().data(), OffsetLevel(), 65535); }},
    };
}

// The bytes a run of the frames gives: each corrected frame and, for a
// display stage, each display frame.
std::vector<uint8_t> Output(const std::vector<uint16_t>& frame, const std::vector<uint8_t>& display) {
    std::vector<uint8_t> out(reinterpret_cast<const uint8_t*>(frame.data()),
                             reinterpret_cast<const uint8_t*>(frame.data() + frame.size()));
    out.insert(out.end(), display.begin(), display.end());
    return out;
}

class StageWiring : public ::testing::TestWithParam<size_t> {};

TEST_P(StageWiring, ChainCallsItsExportWithEveryParameter) {
    const WiringCase wiring = Cases()[GetParam()];
    Chain chain(wiring.chain, W, H, false);
    chain.CheckFrameSize(false);
    chain.Prepare();
    ASSERT_EQ(chain.Stages().size(), 1u);
    const irproc_cli::StageContext& context = chain.Stages()[0].context;
    for (size_t i = 0; i < context.def->params.size(); ++i) {
        const irproc_cli::ParamDef& p = context.def->params[i];
        if (p.kind == ParamKind::Path) {
            EXPECT_FALSE(context.texts[i].empty()) << wiring.chain << ": give " << p.name << " a file";
        } else {
            EXPECT_NE(context.values[i], p.defaultValue) << wiring.chain << ": give " << p.name << " a value other than its default";
        }
    }

    std::vector<std::vector<uint8_t>> viaChain, direct;
    for (int t = 0; t < Frames; ++t) {
        std::vector<uint16_t> f = Frame(t);
        std::vector<uint8_t> d(chain.EndsInDisplay() ? f.size() : 0);
        chain.RunCorrections(f.data());
        chain.RunDisplay(f.data(), d.data());
        viaChain.push_back(Output(f, d));
    }
    irproc_reset_state();
    int32_t runningTotal = 0;
    for (int t = 0; t < Frames; ++t) {
        std::vector<uint16_t> f = Frame(t);
        std::vector<uint8_t> d(chain.EndsInDisplay() ? f.size() : 0);
        Call call{f.data(), d.data(), t, runningTotal};
        wiring.direct(call);
        direct.push_back(Output(f, d));
    }
    for (int t = 0; t < Frames; ++t) {
        EXPECT_TRUE(viaChain[static_cast<size_t>(t)] == direct[static_cast<size_t>(t)])
            << wiring.chain << ": frame " << t << " differs from the direct call of " << context.def->exportName;
    }
    // The stage changed something: the parameters had work to steer.
    const std::vector<uint16_t> input = Frame(Frames - 1);
    EXPECT_FALSE(viaChain.back() == Output(input, std::vector<uint8_t>(viaChain.back().size() - input.size() * 2, 0)))
        << wiring.chain << " left the frames as they were";
}

INSTANTIATE_TEST_SUITE_P(Stages, StageWiring, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = Cases()[info.param].chain;
                             name = name.substr(0, name.find('('));
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

TEST(StageWiringCoverage, EveryStageHasACase) {
    std::set<std::string> covered;
    for (const WiringCase& c : Cases()) covered.insert(c.chain.substr(0, c.chain.find('(')));
    for (const StageDef& s : irproc_cli::StageTable()) {
        EXPECT_TRUE(covered.count(s.name)) << "stage '" << s.name << "' (" << s.exportName
                                           << ") has no case in stage_wiring_test.cpp";
    }
}

TEST(StageWiringCoverage, ToneDefaultsAreTheLibraryDefaults) {
    const TiaoGuangParam p = irproc_default_param();
    const StageDef* agc = irproc_cli::FindStage("agc");
    ASSERT_NE(agc, nullptr);
    auto value = [&](const char* name) { return agc->params[static_cast<size_t>(irproc_cli::FindParam(*agc, name))].defaultValue; };
    EXPECT_EQ(value("depth") == 16 ? 0 : 1, p.dataMode);
    EXPECT_EQ(value("contrast"), p.contrast);
    EXPECT_EQ(value("brightness"), p.brightness);
    EXPECT_EQ(value("plateau"), p.hePlateau);
    EXPECT_EQ(value("maxgain"), p.maxGain);
    EXPECT_EQ(value("mix"), p.mixMode);
    EXPECT_EQ(value("upper"), p.upperDiscard);
    EXPECT_EQ(value("lower"), p.lowerDiscard);
    EXPECT_EQ(value("anchor"), p.linearAnchor);
    EXPECT_EQ(value("prev"), p.usePrevStats);
    EXPECT_EQ(value("levels"), p.outLevels);
    const StageDef* idegauss = irproc_cli::FindStage("idegauss");
    ASSERT_NE(idegauss, nullptr);
    EXPECT_EQ(static_cast<float>(idegauss->params[static_cast<size_t>(irproc_cli::FindParam(*idegauss, "gain"))].defaultValue),
              p.detailGain);
}

TEST(StageWiringCoverage, AParameterMissingFromTheTableIsAnInternalError) {
    Chain chain("vstripe", W, H, false);
    const irproc_cli::StageContext& c = chain.Stages()[0].context;
    EXPECT_THROW(c.Int("threshhold"), std::logic_error);
    EXPECT_THROW(c.Text("window"), std::logic_error);
    EXPECT_EQ(c.Int("window"), 15);
}

}  // namespace
