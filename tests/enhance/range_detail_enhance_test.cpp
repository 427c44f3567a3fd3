// Range-filter detail enhancement: IDE_Enhancement_BFDll (with the detail
// taken before the tone mapping re-centres its base), IDE_Kestin_BFDll and
// IDE_MSR_BFDll against transcriptions of their steps over call sequences
// (the tone-mapping state must advance as direct calls advance it), the
// structure gain on flat and edged windows, the detail view, the Kestin
// clip, the automatic gain of IDE_MSR_BFDll and MapBaseLayer's choices.
#include "enhance/range_detail_enhance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "enhance/detail_filters.h"
#include "enhance/enhance_test_support.h"
#include "frame/range_weights.h"
#include "irproc.h"

using namespace irproc;
using namespace irproc_test;

namespace {

int Clip(int v, int lim) { return v < -lim ? -lim : (v > lim ? lim : v); }
uint8_t Byte(float v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v))); }

struct Layers {
    Frame smoothed, weight;
    std::vector<int> detail;
    int dMin = 10000, dMax = -10000;
};

// The smoothing and clipped detail of each routine, from the library's
// filters (tested on their own).
Layers GaussLayers(const Frame& src, int w, int h, int window, int sigma) {
    Layers l{Frame(src.size()), Frame(src.size()), {}};
    BuildBaseRangeTable(sigma);
    BaseSmoothGauss(src.data(), l.smoothed.data(), BaseRangeTable, l.weight.data(), w, h, window, window);
    return l;
}

void BlurDetail(Layers& l, int w, int h, int limit) {
    uint16_t kernel[100] = {};
    GaussKernel(kernel, 3, 1.0);
    Frame g(l.smoothed.size());
    KernelSmooth(l.smoothed.data(), g.data(), kernel, w, h, 3);
    for (size_t i = 0; i < g.size(); ++i) l.detail.push_back(Clip(l.smoothed[i] - g[i], limit));
}

Image RefBF(const Frame& src, int w, int h, int window, const TiaoGuangParam& p, int sigma, int show) {
    Layers l = GaussLayers(src, w, h, window, sigma);
    for (size_t i = 0; i < src.size(); ++i) {
        l.detail.push_back(Clip(src[i] - l.smoothed[i], 32));
        l.dMin = std::min(l.dMin, l.detail[i]);
        l.dMax = std::max(l.dMax, l.detail[i]);
    }
    Image base(src.size());
    MixTiaoGuangDll(l.smoothed.data(), base.data(), w, h, p);
    Image out(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        if (show) {
            out[i] = static_cast<uint8_t>(std::fmin(std::fmax((l.detail[i] - l.dMin) * 255.0 / (l.dMax - l.dMin + 1), 0.0), 255.0));
            continue;
        }
        const float k = static_cast<float>((4096 - l.weight[i]) * (1.0 / 4096) + 0.1);
        out[i] = Byte(k * p.detailGain * static_cast<float>(l.detail[i]) + static_cast<float>(base[i]));
    }
    return out;
}

Image RefKestin(Frame& src, int w, int h, const TiaoGuangParam& p, int32_t* ref, int agcMode, uint8_t clahe) {
    Layers l = GaussLayers(src, w, h, 5, 10);
    BlurDetail(l, w, h, 32);
    Image base(src.size(), 0);
    if (agcMode >= 0 && agcMode <= 2) MixTiaoGuangDll(l.smoothed.data(), base.data(), w, h, p);
    if (agcMode == 4) BBHE_Y8(l.smoothed.data(), base.data(), w, h, p);
    if (agcMode == 5) BBHE_MixTiaoGuangDll(l.smoothed.data(), base.data(), w, h, p, ref);
    if (clahe) ClaheMappingDll(l.smoothed.data(), base.data(), w, h, 1, 2, p.claheClip, p);
    Image out(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        const float t = std::fmin(std::fmax(static_cast<float>(l.detail[i]) * p.detailGain, -50.0f), 50.0f);
        out[i] = Byte(static_cast<float>(base[i]) + t);
    }
    return out;
}

Image RefMsr(Frame& src, int w, int h, int window, const TiaoGuangParam& p, int32_t* ref) {
    Layers l{Frame(src.size()), Frame(src.size()), {}};
    StripeSmoothLinear(src.data(), l.smoothed.data(), l.weight.data(), w, h, window, window, p.rangeSigma);
    BlurDetail(l, w, h, 50);
    Image base(src.size());
    BBHE_MixTiaoGuangDll(src.data(), base.data(), w, h, p, ref);
    ClaheMappingDll(src.data(), base.data(), w, h, 1, p.claheTileGrid, p.claheClip, p);
    float g = p.detailGain;
    if (g == 0.0f) g = static_cast<float>(std::fmax(std::fmin(2.0 - *ref / 2048.0, 1.5), 0.5));
    Image out(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        const float k = static_cast<float>((4096 - l.weight[i]) * (1.0 / 4096) + 1.0);
        out[i] = Byte(k * g * static_cast<float>(l.detail[i]) + static_cast<float>(base[i]));
    }
    return out;
}

TiaoGuangParam Param(int dataMode, float gain) {
    TiaoGuangParam p = DefaultParam();
    p.dataMode = dataMode;
    p.detailGain = gain;
    p.usePrevStats = 1;
    p.claheTileGrid = 4;
    p.rangeSigma = 20;
    return p;
}

}  // namespace

// Three frames per stream, each routine against its transcription driving
// the same tone mappings: outputs, the caller's frame and every tone-mapping
// record agree.
TEST(RangeDetailEnhance, MatchesTranscriptionOverCallSequences) {
    struct Case {
        int w, h, window, dataMode;
        float gain;
        bool lifted;
    } cases[] = {
        {32, 24, 5, 1, 1.0f, false}, {33, 17, 3, 1, 2.5f, true},  {20, 20, 7, 0, 0.7f, false},
        {1, 9, 3, 1, 1.0f, false},   {9, 1, 5, 1, 4.0f, false},   {17, 13, 1, 1, -1.0f, false},
        {41, 29, 9, 1, 0.0f, false}, {16, 16, 5, 1, 8.0f, true},
    };
    uint32_t seed = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " window " << c.window << " gain " << c.gain);
        std::vector<Frame> frames;
        for (int k = 0; k < 3; ++k)
            frames.push_back(c.lifted ? LiftedScene(c.w, c.h, seed++) : EdgedScene(c.w, c.h, seed++));
        const TiaoGuangParam p = Param(c.dataMode, c.gain);
        for (int routine = 0; routine < 4; ++routine) {
            SCOPED_TRACE(routine);
            int32_t autoRef = 1500;
            const int agc[3] = {5, 2, 4}, clahe[3] = {0, 1, 0};
            ExpectSameSequence(
                frames,
                [&](size_t k, Frame& s, Image& dst) {
                    if (routine < 2) IDE_Enhancement_BFDll(s.data(), dst.data(), c.w, c.h, c.window, p, nullptr, 30, routine);
                    if (routine == 2)
                        IDE_Kestin_BFDll(s.data(), dst.data(), c.w, c.h, 0, p, &autoRef, agc[k],
                                         static_cast<uint8_t>(clahe[k]));
                    if (routine == 3) IDE_MSR_BFDll(s.data(), dst.data(), c.w, c.h, c.window, p, &autoRef);
                },
                [&](size_t k, Frame& s) {
                    if (routine < 2) return RefBF(s, c.w, c.h, c.window, p, 30, routine);
                    if (routine == 2)
                        return RefKestin(s, c.w, c.h, p, &autoRef, agc[k], static_cast<uint8_t>(clahe[k]));
                    return RefMsr(s, c.w, c.h, c.window, p, &autoRef);
                });
        }
    }
}

// The mend: a 14-bit frame lifted by 24576 has its smoothed base re-centred
// by the tone mapping. Its detail is taken before that, so it enhances
// exactly as the same scene without the lift; a frame that is not
// re-centred is unaffected.
TEST(IDE_Enhancement_BFDll, DetailIsTakenBeforeTheBaseIsRecentred) {
    const int w = 40, h = 30;
    const Frame plain = EdgedScene(w, h, 3, 2000);
    Frame lifted = plain;
    for (uint16_t& v : lifted) v = static_cast<uint16_t>(v + 24576);
    const TiaoGuangParam p = Param(1, 2.0f);
    auto run = [&](Frame f) {
        ResetToneState();
        Image dst(f.size());
        IDE_Enhancement_BFDll(f.data(), dst.data(), w, h, 5, p, nullptr, 30, 0);
        return dst;
    };
    const Image fromPlain = run(plain), fromLifted = run(lifted);
    EXPECT_EQ(fromLifted, fromPlain);
    // The enhanced picture has detail of both signs around the square.
    Frame s = plain;
    ResetToneState();
    EXPECT_EQ(fromPlain, RefBF(s, w, h, 5, p, 30, 0));
    ResetToneState();
    Frame sm = GaussLayers(plain, w, h, 5, 30).smoothed;
    Image base(plain.size());
    MixTiaoGuangDll(sm.data(), base.data(), w, h, p);
    int brighter = 0, darker = 0;
    for (size_t i = 0; i < base.size(); ++i) {
        brighter += fromPlain[i] > base[i];
        darker += fromPlain[i] < base[i];
    }
    EXPECT_GT(brighter, 0);
    EXPECT_GT(darker, 0);
}

// Structure gain k = (4096 - meanWeight) / 4096 + 0.1: on a flat window the
// gain is a tenth, next to an edge it grows with the far side's share.
TEST(IDE_Enhancement_BFDll, StructureGainOnFlatAndEdgedWindows) {
    // One pixel 20 above a flat field of 1000, sigma 300 (weights near 4096
    // for every difference of 20): the window's weight is nearly flat and the
    // pixel's detail is clipped from 20 - 2 = 18.
    const int w = 9, h = 9;
    Frame f(w * h, 1000);
    f[4 * w + 4] = 1020;
    TiaoGuangParam p = Param(1, 10.0f);
    p.usePrevStats = 0;
    ResetToneState();
    Frame s = f;
    Image dst(f.size());
    IDE_Enhancement_BFDll(s.data(), dst.data(), w, h, 3, p, nullptr, 300, 0);
    Layers l = GaussLayers(f, w, h, 3, 300);
    const int d = f[4 * w + 4] - l.smoothed[4 * w + 4];
    EXPECT_EQ(d, 18);
    ResetToneState();
    Image base(f.size());
    MixTiaoGuangDll(l.smoothed.data(), base.data(), w, h, p);
    const float k = static_cast<float>((4096 - l.weight[4 * w + 4]) / 4096.0 + 0.1);
    EXPECT_NEAR(k, 0.1f, 0.01f);
    EXPECT_EQ(dst[4 * w + 4], Byte(k * 10.0f * 18 + base[4 * w + 4]));

    // A step of 300 with sigma 30: the far side weighs 0, so meanWeight next
    // to the edge is 4096 x (near-side share) and k is 1.1 - that share.
    Frame step(w * h, 1000);
    for (int y = 0; y < h; ++y)
        for (int x = 5; x < w; ++x) step[static_cast<size_t>(y * w + x)] = 1300;
    Layers e = GaussLayers(step, w, h, 3, 30);
    EXPECT_EQ(e.weight[4 * w + 4], 4096 * 6 / 9);
    EXPECT_EQ(e.weight[4 * w + 2], 4096);
}

TEST(RangeDetailEnhance, FlatFramesGiveTheToneMappedBase) {
    const int w = 14, h = 10;
    const Frame flat(w * h, 5000);
    const TiaoGuangParam p = Param(1, 6.0f);
    ResetToneState();
    Frame b = flat;
    Image base(flat.size());
    MixTiaoGuangDll(b.data(), base.data(), w, h, p);
    auto bf = [&](int show, float gain) {
        ResetToneState();
        TiaoGuangParam q = p;
        q.detailGain = gain;
        Frame s = flat;
        Image dst(flat.size(), 0xAB);
        IDE_Enhancement_BFDll(s.data(), dst.data(), w, h, 5, q, nullptr, 50, show);
        return dst;
    };
    EXPECT_EQ(bf(0, 6.0f), base);
    EXPECT_EQ(bf(1, 6.0f), Image(flat.size(), 0)) << "a constant detail views as 0";
    ResetToneState();
    Image kestin(flat.size());
    Frame s = flat;
    IDE_Kestin_BFDll(s.data(), kestin.data(), w, h, 0, p, nullptr, 1, 0);
    EXPECT_EQ(kestin, base);

    // detailGain 0: the tone-mapped smoothed frame.
    const Frame scene = EdgedScene(w, h, 4);
    ResetToneState();
    Frame sm = GaussLayers(scene, w, h, 5, 50).smoothed;
    Image smBase(scene.size());
    MixTiaoGuangDll(sm.data(), smBase.data(), w, h, p);
    ResetToneState();
    s = scene;
    Image dst(scene.size());
    TiaoGuangParam q = p;
    q.detailGain = 0.0f;
    IDE_Enhancement_BFDll(s.data(), dst.data(), w, h, 5, q, nullptr, 50, 0);
    EXPECT_EQ(dst, smBase);
}

TEST(IDE_Kestin_BFDll, NoPixelMovesMoreThan50FromItsBase) {
    const int w = 30, h = 20;
    const Frame f = RandomFrame(w, h, 8, 0, 16383);
    for (float gain : {1e6f, -1e6f, std::numeric_limits<float>::infinity()}) {
        TiaoGuangParam p = Param(1, gain);
        p.usePrevStats = 0;
        ResetToneState();
        Layers l = GaussLayers(f, w, h, 5, 10);
        Image base(f.size());
        MixTiaoGuangDll(l.smoothed.data(), base.data(), w, h, p);
        BlurDetail(l, w, h, 32);
        ResetToneState();
        Frame s = f;
        Image dst(f.size());
        IDE_Kestin_BFDll(s.data(), dst.data(), w, h, 0, p, nullptr, 0, 0);
        for (size_t i = 0; i < f.size(); ++i) {
            const int d = l.detail[i];
            const int want = d == 0 ? base[i] : std::clamp(base[i] + ((d > 0) == (gain > 0) ? 50 : -50), 0, 255);
            ASSERT_EQ(dst[i], want) << i;
        }
    }
}

TEST(MsrDetailGain, AutomaticCurveAndCallersGain) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float detailGain;
        int32_t ref;
        bool null;
        float g;
    } cases[] = {
        {0.0f, 0, false, 1.5f},    {0.0f, 1024, false, 1.5f},  {0.0f, 2048, false, 1.0f},
        {0.0f, 2560, false, 0.75f}, {0.0f, 3072, false, 0.5f},  {0.0f, 4000, false, 0.5f},
        {0.0f, -5000, false, 1.5f}, {-0.0f, 2048, false, 1.0f}, {0.0f, 9, true, 1.5f},
        {-1.0f, 0, false, -1.0f},   {0.3f, 2048, false, 0.3f},
        {0.0f, std::numeric_limits<int32_t>::max(), false, 0.5f},
    };
    for (const Case& c : cases) EXPECT_EQ(MsrDetailGain(c.detailGain, c.null ? nullptr : &c.ref), c.g) << c.ref;
    EXPECT_TRUE(std::isnan(MsrDetailGain(nan, nullptr)));
}

TEST(MapBaseLayer, ChoosesTheToneMappingAndLeavesOtherStatesAlone) {
    const int w = 24, h = 18;
    const Frame f = EdgedScene(w, h, 12);
    TiaoGuangParam p = Param(1, 1.0f);
    int32_t ref = 0;
    for (int mode : {-1, 0, 1, 2, 3, 4, 5, 6}) {
        for (uint8_t clahe : {uint8_t{0}, uint8_t{1}}) {
            SCOPED_TRACE(testing::Message() << "agcMode " << mode << " clahe " << int(clahe));
            ResetToneState();
            Frame s = f;
            Image got(f.size(), 0xAB);
            MapBaseLayer(s.data(), got.data(), w, h, mode, clahe, p, &ref);
            const ToneState after = SaveToneState();
            ResetToneState();
            Frame t = f;
            Image want(f.size(), 0);
            if (mode >= 0 && mode <= 2) MixTiaoGuangDll(t.data(), want.data(), w, h, p);
            if (mode == 4) BBHE_Y8(t.data(), want.data(), w, h, p);
            if (mode == 5) BBHE_MixTiaoGuangDll(t.data(), want.data(), w, h, p, &ref);
            if (clahe) ClaheMappingDll(t.data(), want.data(), w, h, 1, 2, p.claheClip, p);
            EXPECT_EQ(got, want);
            ExpectToneState(after);
        }
    }
}

// Out of contract: empty frames do nothing; even, tiny or huge windows and
// sigmas are brought into range without undefined behaviour (the sanitizer
// build checks); a NaN gain adds no detail.
TEST(RangeDetailEnhance, OutOfContractInput) {
    const int w = 12, h = 9;
    const Frame f = EdgedScene(w, h, 2);
    Image dst(f.size(), 0x5A);
    Frame s = f;
    IDE_Enhancement_BFDll(s.data(), dst.data(), 0, h, 5, Param(1, 1.0f), nullptr, 30, 0);
    IDE_Kestin_BFDll(s.data(), dst.data(), w, -1, 0, Param(1, 1.0f), nullptr, 0, 0);
    IDE_MSR_BFDll(s.data(), dst.data(), -5, -5, 5, Param(1, 1.0f), nullptr);
    EXPECT_EQ(dst, Image(f.size(), 0x5A));
    EXPECT_EQ(s, f);

    // An even window acts as the next odd one, sigma below 1 as 1.
    auto bf = [&](int window, int sigma, float gain) {
        ResetToneState();
        Frame t = f;
        Image out(f.size());
        IDE_Enhancement_BFDll(t.data(), out.data(), w, h, window, Param(1, gain), nullptr, sigma, 0);
        return out;
    };
    EXPECT_EQ(bf(4, 30, 1.0f), bf(5, 30, 1.0f));
    EXPECT_EQ(bf(-3, 30, 1.0f), bf(1, 30, 1.0f));
    EXPECT_EQ(bf(3, 0, 1.0f), bf(3, 1, 1.0f));
    EXPECT_EQ(bf(3, 30, std::numeric_limits<float>::quiet_NaN()), bf(3, 30, 0.0f));
    bf(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 1.0f);

    // IDE_MSR_BFDll: a null autoGainRef counts as 0 (g = 1.5); rangeSigma
    // outside 5..104 is clamped.
    TiaoGuangParam q = Param(1, 0.0f);
    int32_t zero = 0;
    auto msr = [&](int32_t* ref, int sigma) {
        ResetToneState();
        Frame t = f;
        TiaoGuangParam r = q;
        r.rangeSigma = sigma;
        Image out(f.size());
        IDE_MSR_BFDll(t.data(), out.data(), w, h, 5, r, ref);
        return out;
    };
    EXPECT_EQ(msr(nullptr, 20), msr(&zero, 20));
    EXPECT_EQ(msr(&zero, -7), msr(&zero, 5));
    EXPECT_EQ(msr(&zero, 1000), msr(&zero, 104));
}
