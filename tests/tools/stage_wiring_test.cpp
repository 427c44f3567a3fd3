// Every stage of the irproc program passes its parameters to its export:
// each case runs one stage through the program's chain, then, after
// irproc_reset_state, calls the export directly with the same values on the
// same frames, and the outputs must be the same bytes. Over the cases of a
// stage every parameter takes a value other than its default (a stage with
// a switch such as show=1, which leaves other parameters without effect,
// has a case with and one without it). A misspelt parameter name, two
// swapped arguments or a hard-coded value show as a difference (or, for a
// name the stage's table lacks, as an internal error).
//
// The stage of a case is the last of its chain: a stage on the 8-bit frame
// follows a display stage with its defaults, and log follows prep, as they
// run in use.
//
// Adding a stage to pipeline/stage_list.inc means adding its case to Cases().
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "chain.h"
#include "frame_io.h"
#include "irproc.h"
#include "stage_table.h"
#include "text.h"

namespace {

using irproc_cli::Chain;
using irproc_cli::ParamKind;
using irproc_cli::StageDef;

// Large enough for the temporal defect detector to see moving blocks (it
// needs more than 20 of 16 x 16) and for the shading removal's squares.
constexpr int32_t W = 160, H = 128;
constexpr int Frames = 12;

// What a direct call gets: the frame (corrected in place), the display
// frame of a display stage, the frame's index in the sequence, what a
// caller keeps between calls, and the bytes a stage writes to a file of its
// own (the case's sideFile).
struct Call {
    uint16_t* frame;
    uint8_t* display;
    int t;
    int32_t& runningTotal;
    std::vector<uint8_t>& side;
};

struct WiringCase {
    std::string chain;  // the stage under test last
    std::function<void(Call&)> direct;
    std::string sideFile = {};  // a file the stage writes, compared with Call::side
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

// The files a case names live in a directory of this test process's own,
// so that cases running at the same time (ctest -j) never share one; the
// fixture writes them before a case and removes them after it.
const std::string& ScratchDir() {
    static const std::string dir = ::testing::TempDir() + "irproc_wiring_" + std::to_string(getpid()) + "/";
    return dir;
}
std::string ScratchPath(const std::string& name) { return ScratchDir() + name; }

void WriteRaw(const std::string& path, const std::vector<uint16_t>& frame) {
    std::vector<uint8_t> bytes;
    irproc_cli::ToLittleEndian(frame.data(), frame.size(), bytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size()) << path;
    EXPECT_EQ(std::fclose(f), 0) << path;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    uint8_t buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(f);
    return bytes;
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
int32_t OffsetLevel() {
    int64_t sum = 0;
    for (uint16_t v : OffsetMap()) sum += v;
    return static_cast<int32_t>(sum / static_cast<int64_t>(OffsetMap().size()));
}

const std::string TemplateFile = "template.y16", OffsetFile = "offset.y16", GainFile = "gain.y16",
                  NoiseFile = "noise.y16";

void WriteInputFiles() {
    WriteRaw(ScratchPath(TemplateFile), Template());
    WriteRaw(ScratchPath(OffsetFile), OffsetMap());
    WriteRaw(ScratchPath(GainFile), GainMap());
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

// The record of the tone parameters' defaults (agc with no parameters).
TiaoGuangParam DefaultTone() { return Tone(1, 0.5f, 0.5f, 1, 2, 0, 256, 20, 50, 50, 100, 0.0f); }

// The bi-histogram members of a record.
TiaoGuangParam WithSplit(TiaoGuangParam p, int32_t adaptive, int32_t split, int32_t lowPlateau, int32_t upPlateau) {
    p.adaptiveSplit = adaptive;
    p.splitLevel = split;
    p.lowerPlateau = lowPlateau;
    p.upperPlateau = upPlateau;
    return p;
}

// The tone parameters other than their defaults, as a chain writes them,
// and the record they give: the linear stage alone (mix=0) and the
// equalisation alone (mix=1) in turn, so that every one of them shapes
// some output.
const std::string ToneLinear = "depth=16,contrast=60,brightness=45,plateau=30,maxgain=150,mix=0,upper=1.5,lower=2,"
                               "anchor=0,prev=1,levels=200";
TiaoGuangParam ToneLinearRecord(float detailGain) {
    return Tone(0, 1.5f, 2.0f, 0, 0, 1, 200, 30, 45, 60, 150, detailGain);
}
const std::string ToneEqualised = "depth=16,contrast=70,brightness=55,plateau=12,maxgain=120,mix=1,upper=1,lower=1.5,"
                                  "anchor=2,prev=1,levels=220";
TiaoGuangParam ToneEqualisedRecord(float detailGain) {
    return Tone(0, 1.0f, 1.5f, 2, 1, 1, 220, 12, 55, 70, 120, detailGain);
}
// The BBHE mix's parameters other than their defaults (discards per mille),
// blending both of its stages (mix left at 2), and their record.
const std::string BbheMixValues = "adaptive=0,upper=8,lower=3,brightness=60,split=110,lowplateau=4,upplateau=7,"
                                  "depth=16,contrast=70,maxgain=150,anchor=0,prev=1,levels=230";
TiaoGuangParam BbheMixValuesRecord() {
    TiaoGuangParam p = Tone(0, 8.0f, 3.0f, 0, 2, 1, 230, 0, 60, 70, 150, 0.0f);
    return WithSplit(p, 0, 110, 4, 7);
}

// A Y8 routine on 8-bit samples in 16-bit words, as msr8 runs it on agc's
// display frame.
void OnWords(Call& c, TiaoGuangParam tone, const std::function<void(uint16_t*)>& routine) {
    MixTiaoGuangDll(c.frame, c.display, W, H, tone);
    std::vector<uint16_t> words(c.display, c.display + static_cast<size_t>(W) * H);
    routine(words.data());
    for (size_t i = 0; i < words.size(); ++i) c.display[i] = static_cast<uint8_t>(words[i]);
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
        {"shading(template=" + ScratchPath(TemplateFile) + ")",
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
        {"agc(" + ToneLinear + ")",
         [](Call& c) { MixTiaoGuangDll(c.frame, c.display, W, H, ToneLinearRecord(0.0f)); }},
        {"ide(kernel=7,gain=0.5," + ToneEqualised + ")",
         [](Call& c) {
             int32_t unused = 0;
             IDEnhanceDll(c.frame, c.display, W, H, 7, ToneEqualisedRecord(0.5f), &unused);
         }},
        {"idegauss(kernel=5,sigma=14,gain=0.3,depth=16,contrast=65,brightness=40,plateau=25,maxgain=90,mix=0,upper=2,"
         "lower=1,anchor=0,prev=1,levels=240)",
         [](Call& c) {
             int32_t unused = 0;
             IDEnhanceDll_GaussDll(c.frame, c.display, W, H, 5, Tone(0, 2.0f, 1.0f, 0, 0, 1, 240, 25, 40, 65, 90, 0.3f),
                                   &unused, 14);
         }},
        {"ffc(offset=" + ScratchPath(OffsetFile) + ",gain=" + ScratchPath(GainFile) + ",depth=16)",
         [](Call& c) { irproc_flat_field(c.frame, W, H, OffsetMap().data(), GainMap().data(), OffsetLevel(), 65535); }},

        // The input preparations and reductions.
        {"prep,log",
         [](Call& c) {
             ImgPreProcess(reinterpret_cast<const int16_t*>(c.frame), c.frame, W, H);
             LogEnhanceLinear(c.frame, c.display, W, H);
         }},
        {"prep", [](Call& c) { ImgPreProcess(reinterpret_cast<const int16_t*>(c.frame), c.frame, W, H); }},
        {"demean", [](Call& c) { ImgDeMean(c.frame, c.frame, W, H); }},
        {"to12bit(lower=12,upper=8,contrast=70,brightness=40)",
         [](Call& c) {
             TiaoGuangParam p{};
             p.upperDiscard = 8.0f;
             p.lowerDiscard = 12.0f;
             p.brightness = 40;
             p.contrast = 70;
             Mapping14to12(c.frame, c.frame, W, H, p);
         }},
        {"nbit(bits=12,step=2,lower=8,upper=7,contrast=60,brightness=45,strength=40,window=9,threshold=1500,limit=120)",
         [](Call& c) { NbitDeStripe(c.frame, W, H, 12, 2, 8, 7, 60, 45, 40, 9, 1500, 120); }},
        {"nucnbit(offset=" + ScratchPath(OffsetFile) + ",gain=" + ScratchPath(GainFile) +
             ",level=2000,bits=11,step=3,lower=6,upper=9,contrast=55,brightness=52,strength=50,window=11,"
             "threshold=1800,limit=150)",
         [](Call& c) {
             NUCto10bitDeStripe(c.frame, W, H, OffsetMap().data(), GainMap().data(), 2000, 11, 3, 6, 9, 55, 52, 50, 11,
                                1800, 150);
         }},

        // The zooms: of agc's display frame, and of the Y16 canvas.
        {"agc,zoom(x=1.5,y=0.8)",
         [](Call& c) {
             MixTiaoGuangDll(c.frame, c.display, W, H, DefaultTone());
             bilinearResizeY8(c.display, W, H, 1.5f, 0.8f);
         }},
        {"agc,zoomcubic(x=0.7,y=1.3)",
         [](Call& c) {
             MixTiaoGuangDll(c.frame, c.display, W, H, DefaultTone());
             cubicResize(c.display, W, H, 0.7f, 1.3f);
         }},
        {"zoom16(x=3,y=2.5)", [](Call& c) { bilinearResizeY16(c.frame, W / 2, H / 2, 3.0f, 2.5f); }},

        // The bi-histogram tone mappings and CLAHE. The BBHE mix's two
        // exports share one record builder: one blends (mix=2), the other
        // equalises alone.
        {"bbhe(split=100,lowplateau=50,upplateau=70,depth=16,levels=200)",
         [](Call& c) {
             // The discards only move the bounds BBHE_Y8 shares with the AGC:
             // agc's defaults.
             BBHE_Y8(c.frame, c.display, W, H, WithSplit(Tone(0, 0.5f, 0.5f, 0, 0, 0, 200, 0, 0, 0, 0, 0.0f), 0, 100, 50, 70));
         }},
        {"bbhemix(" + BbheMixValues + ")",
         [](Call& c) { BBHE_MixTiaoGuangDll(c.frame, c.display, W, H, BbheMixValuesRecord(), nullptr); }},
        {"bbhemix(mix=1)",
         [](Call& c) {
             TiaoGuangParam p = WithSplit(Tone(1, 5.0f, 5.0f, 1, 1, 0, 256, 0, 50, 50, 100, 0.0f), 1, 128, 100, 100);
             BBHE_MixTiaoGuangDll(c.frame, c.display, W, H, p, nullptr);
         }},
        {"bbhemix5286(mix=0,brightness=60,depth=16,contrast=70,maxgain=150,anchor=0,prev=1)",
         [](Call& c) {
             int32_t stats[5] = {0, 0, 0, 0, 0};
             TiaoGuangParam p = WithSplit(Tone(0, 5.0f, 5.0f, 0, 0, 1, 256, 0, 60, 70, 150, 0.0f), 1, 128, 100, 100);
             BBHE_MixTiaoGuangDll5286(c.frame, c.display, W, H, p, stats);
         }},
        {"bbhemix5286(mix=1,adaptive=0,upper=12,lower=7,split=90,lowplateau=3,upplateau=6,levels=180)",
         [](Call& c) {
             int32_t stats[5] = {0, 0, 0, 0, 0};
             TiaoGuangParam p = WithSplit(Tone(1, 12.0f, 7.0f, 1, 1, 0, 180, 0, 50, 50, 100, 0.0f), 0, 90, 3, 6);
             BBHE_MixTiaoGuangDll5286(c.frame, c.display, W, H, p, stats);
         }},
        {"clahe(grid=4,clip=40," + ToneEqualised + ")",
         [](Call& c) { ClaheMappingDll(c.frame, c.display, W, H, 0, 4, 40, ToneEqualisedRecord(0.0f)); }},

        // Sharpening and detail enhancement.
        {"sharpen(rx=2,ry=3,gain=5)", [](Call& c) { LaplaceSharpenDll(c.frame, W, H, 2, 3, 5); }},
        {"sharpen3(gain=3)", [](Call& c) { LaplaceSharpenOrgDll(c.frame, W, H, 3); }},
        {"laplace-detail(radius=2,gain=3)",
         [](Call& c) {
             std::vector<int32_t> detail(static_cast<size_t>(W) * H, 0);
             LaplaceSharpenHighDll(c.frame, detail.data(), W, H, 2, 3);
             for (size_t i = 0; i < detail.size(); ++i) c.display[i] = static_cast<uint8_t>(std::clamp(128 + detail[i], 0, 255));
         }},
        {"bf(window=7,rangesigma=80,gain=1.5," + ToneLinear + ")",
         [](Call& c) { IDE_Enhancement_BFDll(c.frame, c.display, W, H, 7, ToneLinearRecord(1.5f), nullptr, 80, 0); }},
        {"bf(window=3,rangesigma=30,show=1)",
         [](Call& c) { IDE_Enhancement_BFDll(c.frame, c.display, W, H, 3, Tone(1, 0.5f, 0.5f, 1, 2, 0, 256, 20, 50, 50, 100, 2.0f), nullptr, 30, 1); }},
        {"kestin(agcmode=5,clahe=1,clip=40,gain=3,adaptive=1,split=100,lowplateau=4,upplateau=7,upper=6,lower=4,"
         "brightness=60,contrast=70,maxgain=150,anchor=0,prev=1,levels=230,depth=16)",
         [](Call& c) {
             TiaoGuangParam p = WithSplit(Tone(0, 6.0f, 4.0f, 0, 2, 1, 230, 20, 60, 70, 150, 3.0f), 1, 100, 4, 7);
             p.claheClip = 40;
             int32_t ref = 0;
             IDE_Kestin_BFDll(c.frame, c.display, W, H, 0, p, &ref, 5, 1);
         }},
        {"kestin(agcmode=1,plateau=5,mix=1,gain=-2)",
         [](Call& c) {
             TiaoGuangParam p = WithSplit(Tone(1, 0.5f, 0.5f, 1, 1, 0, 256, 5, 50, 50, 100, -2.0f), 0, 128, 100, 100);
             p.claheClip = 20;
             int32_t ref = 0;
             IDE_Kestin_BFDll(c.frame, c.display, W, H, 0, p, &ref, 1, 0);
         }},
        {"msrbf(window=7,strength=30,tiles=3,clip=40,autoref=2000," + BbheMixValues + ",mix=1)",
         [](Call& c) {
             TiaoGuangParam p = BbheMixValuesRecord();
             p.mixMode = 1;
             p.rangeSigma = 30;
             p.claheTileGrid = 3;
             p.claheClip = 40;
             int32_t ref = 2000;
             IDE_MSR_BFDll(c.frame, c.display, W, H, 7, p, &ref);
         }},
        {"msrbf(gain=1.2)",
         [](Call& c) {
             TiaoGuangParam p = WithSplit(Tone(1, 5.0f, 5.0f, 1, 2, 0, 256, 0, 50, 50, 100, 1.2f), 1, 128, 100, 100);
             p.rangeSigma = 20;
             p.claheTileGrid = 4;
             p.claheClip = 20;
             int32_t ref = 1024;
             IDE_MSR_BFDll(c.frame, c.display, W, H, 5, p, &ref);
         }},
        {"bilap(window=7,autoref=900," + ToneLinear + ")",
         [](Call& c) {
             int32_t ref = 900;
             IDE_Enhance_BiFilterDll(c.frame, c.display, W, H, 0, ToneLinearRecord(0.0f), &ref, 7);
         }},
        {"bilap(gain=1.5)",
         [](Call& c) {
             int32_t ref = 500;
             IDE_Enhance_BiFilterDll(c.frame, c.display, W, H, 0, Tone(1, 0.5f, 0.5f, 1, 2, 0, 256, 20, 50, 50, 100, 1.5f), &ref, 5);
         }},
        {"laplas(radius=2,autoref=1000," + ToneEqualised + ")",
         [](Call& c) {
             int32_t ref = 1000;
             IDE_Enhance_LaplasDll(c.frame, c.display, W, H, 0, ToneEqualisedRecord(0.0f), &ref, 2);
         }},
        {"laplas(gain=2.5)",
         [](Call& c) {
             int32_t ref = 500;
             IDE_Enhance_LaplasDll(c.frame, c.display, W, H, 0, Tone(1, 0.5f, 0.5f, 1, 2, 0, 256, 20, 50, 50, 100, 2.5f), &ref, 1);
         }},
        {"sobel(gain=3," + BbheMixValues + ")",
         [](Call& c) {
             TiaoGuangParam p = BbheMixValuesRecord();
             p.detailGain = 3.0f;
             int32_t ref = 0;
             IDE_Enhancement_SobelDll(c.frame, c.display, W, H, p, &ref, 0, 0);
         }},
        {"sobel(show=1,mix=0)",
         [](Call& c) {
             TiaoGuangParam p = WithSplit(Tone(1, 5.0f, 5.0f, 1, 0, 0, 256, 0, 50, 50, 100, 2.0f), 1, 128, 100, 100);
             int32_t ref = 0;
             IDE_Enhancement_SobelDll(c.frame, c.display, W, H, p, &ref, 0, 1);
         }},
        {"multiscale(window=5,rangesigma=50,fine=2,mid=1,coarse=0.5,agcmode=5,clahe=1,clip=40,adaptive=1,split=100,"
         "lowplateau=4,upplateau=7,upper=6,lower=4,brightness=60,contrast=70,maxgain=150,anchor=0,prev=1,levels=230,"
         "depth=16)",
         [](Call& c) {
             TiaoGuangParam p = WithSplit(Tone(0, 6.0f, 4.0f, 0, 2, 1, 230, 20, 60, 70, 150, 0.0f), 1, 100, 4, 7);
             p.claheClip = 40;
             p.rangeSigma = 50;
             int32_t ref = 0;
             IDE_MultiScaleEnhanceDll(c.frame, c.display, W, H, 5, 2.0f, 1.0f, 0.5f, p, &ref, 0, 5, 1);
         }},
        {"multiscale(agcmode=0,plateau=5,mix=1)",
         [](Call& c) {
             TiaoGuangParam p = WithSplit(Tone(1, 0.5f, 0.5f, 1, 1, 0, 256, 5, 50, 50, 100, 0.0f), 0, 128, 100, 100);
             p.claheClip = 20;
             p.rangeSigma = 30;
             int32_t ref = 0;
             IDE_MultiScaleEnhanceDll(c.frame, c.display, W, H, 3, 1.5f, 1.5f, 1.0f, p, &ref, 0, 0, 0);
         }},
        {"multiscale(show=1)",
         [](Call& c) {
             TiaoGuangParam p = WithSplit(DefaultTone(), 0, 128, 100, 100);
             p.claheClip = 20;
             p.rangeSigma = 30;
             int32_t ref = 0;
             IDE_MultiScaleEnhanceDll(c.frame, c.display, W, H, 3, 1.5f, 1.5f, 1.0f, p, &ref, 1, 2, 0);
         }},
        {"msr8(gain=2,mid=0.5,flatness=1000,clahe=1,clip=40," + ToneLinear + ")",
         [](Call& c) {
             OnWords(c, ToneLinearRecord(0.0f), [](uint16_t* words) {
                 TiaoGuangParam p{};
                 p.detailGain = 2.0f;
                 p.claheClip = 40;
                 const std::vector<int32_t> flatness(static_cast<size_t>(W) * H, 1000);
                 IDE_MSR_BFDll_Y8(words, 0, W, H, 0, 0, 0.5f, 0, p, 0, flatness.data(), 0, 0, 1, 0);
             });
         }},
        {"msr8(show=1)",
         [](Call& c) {
             OnWords(c, DefaultTone(), [](uint16_t* words) {
                 TiaoGuangParam p{};
                 p.detailGain = 1.0f;
                 p.claheClip = 20;
                 const std::vector<int32_t> flatness(static_cast<size_t>(W) * H, 2048);
                 IDE_MSR_BFDll_Y8(words, 0, W, H, 0, 0, 1.0f, 0, p, 0, flatness.data(), 0, 0, 0, 1);
             });
         }},

        // Spatial denoising.
        {"bilateral(sigma=30,width=7,height=3)", [](Call& c) { BilateralFilterDll(c.frame, W, H, 30, 7, 3); }},
        {"guided(radius=3,epsilon=0.001)", [](Call& c) { GuideFilter(c.frame, W, H, 3, 0.001f); }},
        {"nlm(search=7,patch=1,strength=80)", [](Call& c) { NlMeansDll(0, c.frame, nullptr, W, H, 7, 7, 1, 80); }},
        {"nlmadaptive(search=7,patch=1,gain=4)",
         [](Call& c) { NlMeansDll_newest(0, c.frame, nullptr, W, H, 7, 7, 1, 4, 0); }},
        {"nlmnoise(search=7,patch=1,gain=9,noise=10,noiseout=" + ScratchPath(NoiseFile) + ")",
         [](Call& c) {
             const std::vector<int32_t> noiseMap(static_cast<size_t>(W) * H, 10 * 4096);
             std::vector<uint16_t> noise(c.frame, c.frame + noiseMap.size());
             NlMeans_EstNoiseDll(0, noise.data(), nullptr, W, H, 7, 7, 1, 9, 1, noiseMap.data());
             std::vector<uint8_t> bytes;
             irproc_cli::ToLittleEndian(noise.data(), noise.size(), bytes);
             c.side.insert(c.side.end(), bytes.begin(), bytes.end());
             NlMeans_EstNoiseDll(0, c.frame, nullptr, W, H, 7, 7, 1, 9, 0, noiseMap.data());
         },
         ScratchPath(NoiseFile)},
    };
}

// The stage a case tests: the last of its chain.
std::string StageOf(const std::string& chain) {
    const std::string head = chain.substr(0, chain.find('('));
    return head.substr(head.rfind(',') == std::string::npos ? 0 : head.rfind(',') + 1);
}

// The chain before the stage a case tests ("" for none).
std::string Before(const std::string& chain) {
    const std::string head = chain.substr(0, chain.find('('));
    return head.rfind(',') == std::string::npos ? std::string() : chain.substr(0, head.rfind(','));
}

// The bytes a run of the frames gives: each corrected frame and, for a
// display stage, each display frame.
std::vector<uint8_t> Output(const std::vector<uint16_t>& frame, const std::vector<uint8_t>& display) {
    std::vector<uint8_t> out(reinterpret_cast<const uint8_t*>(frame.data()),
                             reinterpret_cast<const uint8_t*>(frame.data() + frame.size()));
    out.insert(out.end(), display.begin(), display.end());
    return out;
}

// Each frame's output of a chain over the frames, from a fresh library state.
std::vector<std::vector<uint8_t>> RunChain(const std::string& text) {
    irproc_reset_state();
    Chain chain(text, W, H, false);
    chain.CheckFrameSize(false);
    chain.Prepare();
    std::vector<std::vector<uint8_t>> out;
    for (int t = 0; t < Frames; ++t) {
        std::vector<uint16_t> f = Frame(t);
        std::vector<uint8_t> d(chain.EndsInDisplay() ? f.size() : 0);
        chain.RunCorrections(f.data());
        chain.RunDisplay(f.data(), d.data());
        out.push_back(Output(f, d));
    }
    return out;
}

class StageWiring : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override {
        std::filesystem::create_directories(ScratchDir());
        WriteInputFiles();
    }
    void TearDown() override { std::filesystem::remove_all(ScratchDir()); }
};

TEST_P(StageWiring, ChainCallsItsExportWithItsParameters) {
    const WiringCase wiring = Cases()[GetParam()];
    const std::vector<std::vector<uint8_t>> viaChain = RunChain(wiring.chain);
    const std::vector<uint8_t> written = wiring.sideFile.empty() ? std::vector<uint8_t>() : ReadBytes(wiring.sideFile);

    irproc_reset_state();
    int32_t runningTotal = 0;
    std::vector<uint8_t> side;
    std::vector<std::vector<uint8_t>> direct;
    const bool display = !viaChain.empty() && viaChain[0].size() > static_cast<size_t>(W) * H * 2;
    for (int t = 0; t < Frames; ++t) {
        std::vector<uint16_t> f = Frame(t);
        std::vector<uint8_t> d(display ? f.size() : 0);
        Call call{f.data(), d.data(), t, runningTotal, side};
        wiring.direct(call);
        direct.push_back(Output(f, d));
    }
    const StageDef* def = irproc_cli::FindStage(StageOf(wiring.chain));
    ASSERT_NE(def, nullptr);
    for (int t = 0; t < Frames; ++t) {
        EXPECT_TRUE(viaChain[static_cast<size_t>(t)] == direct[static_cast<size_t>(t)])
            << wiring.chain << ": frame " << t << " differs from the direct call of " << def->exportName;
    }
    if (!wiring.sideFile.empty()) {
        EXPECT_FALSE(side.empty());
        EXPECT_TRUE(written == side) << wiring.chain << ": " << wiring.sideFile << " differs from the direct call's";
    }
    // The stage changed something: the parameters had work to steer.
    const std::vector<uint16_t> input = Frame(Frames - 1);
    if (Before(wiring.chain).empty()) {
        EXPECT_FALSE(viaChain.back() == Output(input, std::vector<uint8_t>(viaChain.back().size() - input.size() * 2, 0)))
            << wiring.chain << " left the frames as they were";
    } else {
        EXPECT_FALSE(viaChain.back() == RunChain(Before(wiring.chain)).back())
            << StageOf(wiring.chain) << " left the frames of " << Before(wiring.chain) << " as they were";
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, StageWiring, ::testing::Range<size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             const std::vector<WiringCase> cases = Cases();
                             const std::string stage = StageOf(cases[info.param].chain);
                             int earlier = 0;
                             for (size_t k = 0; k < info.param; ++k) earlier += StageOf(cases[k].chain) == stage;
                             std::string name = stage + (earlier > 0 ? "_" + std::to_string(earlier + 1) : "");
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

TEST(StageWiringCoverage, EveryStageHasACaseThatSetsEachParameter) {
    // Per stage, the parameters some case gives a value other than the
    // default (or a file).
    std::map<std::string, std::set<std::string>> set;
    for (const WiringCase& c : Cases()) {
        Chain chain(c.chain, W, H, false);
        const irproc_cli::StageContext& context = chain.Stages().back().context;
        std::set<std::string>& names = set[context.def->name];
        for (size_t i = 0; i < context.def->params.size(); ++i) {
            const irproc_cli::ParamDef& p = context.def->params[i];
            const bool given = p.kind == ParamKind::Path ? !context.texts[i].empty() : context.values[i] != p.defaultValue;
            if (given) names.insert(p.name);
        }
    }
    for (const StageDef& s : irproc_cli::StageTable()) {
        ASSERT_TRUE(set.count(s.name)) << "stage '" << s.name << "' (" << s.exportName
                                       << ") has no case in stage_wiring_test.cpp";
        for (const irproc_cli::ParamDef& p : s.params) {
            EXPECT_TRUE(set[s.name].count(p.name)) << "no case of stage '" << s.name << "' gives " << p.name
                                                   << (p.kind == ParamKind::Path ? " a file" : " a value other than its default");
        }
    }
}

TEST(StageWiringCoverage, ParameterNamesAreUniqueWithinAStage) {
    for (const StageDef& s : irproc_cli::StageTable()) {
        std::set<std::string> names;
        for (const irproc_cli::ParamDef& p : s.params) {
            EXPECT_TRUE(names.insert(irproc_cli::Lower(p.name)).second) << s.name << " has two parameters " << p.name;
        }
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
