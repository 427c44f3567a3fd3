// Multi-scale detail enhancement: IDE_MultiScaleEnhanceDll and
// IDE_MSR_BFDll_Y8 against transcriptions of their steps over call sequences
// (bands, base, the tone-mapping state), the bands' borders, the smoothed
// caller frame, the weight map's gain, the +-50 detail bound and the low 8
// bits of the Y8 variant's base.
#include "enhance/multiscale_detail_enhance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "enhance/detail_filters.h"
#include "enhance/enhance_test_support.h"
#include "irproc.h"

using namespace irproc;
using namespace irproc_test;

namespace {

// The fraction is cut after limiting to 0..255, so 99.9 is stored as 99.
uint8_t Byte(float v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v))); }
int Clip(int v, int lim) { return v < -lim ? -lim : (v > lim ? lim : v); }

Frame Blur(const Frame& f, int w, int h, int size, double sigma) {
    // The windows used here reach 5, so the widest kernel is 2 x 5 - 1 = 9, and even a full 9 x 9
    // set of 81 coefficients fits into 100 entries.
    uint16_t k[100] = {};
    GaussKernel(k, size, sigma);
    Frame out(f.size());
    KernelSmooth(f.data(), out.data(), k, w, h, size);
    return out;
}

uint8_t View(int d, int lo, int hi) {
    // The + 1 keeps the divisor positive when the band is constant. It also holds the top value
    // below 255: for a band from -10 to 9, d = 9 gives 19 x 255 / 20, stored as 242.
    return static_cast<uint8_t>(std::min(std::max((d - lo) * 255.0 / (hi - lo + 1), 0.0), 255.0));
}

struct Gains {
    float fine, mid, coarse;
};

Image RefMultiScale(Frame& src, int w, int h, int ws, Gains g, const TiaoGuangParam& p, int32_t* ref, uint8_t show,
                    int agcMode, uint8_t clahe) {
    BuildBaseRangeTable(p.rangeSigma);
    Frame wt(src.size());
    // Source and destination are the same buffer, so the caller's frame is replaced by its
    // smoothed version and every blur and band below starts from that. The range table has to be
    // built before this call.
    BaseSmoothGauss(src.data(), src.data(), BaseRangeTable, wt.data(), w, h, ws, ws);
    Frame g1 = Blur(src, w, h, ws, 1.0);
    // Both wider blurs start from src, not from g1. Only the second one grows with the window,
    // while the third stays at size 7.
    const Frame g2 = Blur(src, w, h, 2 * ws - 1, 2.0), g3 = Blur(src, w, h, 7, 3.0);
    std::vector<int> fine, mid, coarse;
    // Band values lie within +/-32, so these start values are replaced by the first pixel. Only
    // the middle band is tracked, as it is the one shown.
    int lo = 10000, hi = -10000;
    for (size_t i = 0; i < src.size(); ++i) {
        fine.push_back(Clip(src[i] - g1[i], 32));
        mid.push_back(Clip(g1[i] - g2[i], 32));
        coarse.push_back(Clip(g2[i] - g3[i], 32));
        lo = std::min(lo, mid[i]);
        hi = std::max(hi, mid[i]);
    }
    // A mode outside 0 to 2, 4 and 5, such as 3 in the cases below, leaves the base at 0 unless
    // CLAHE fills it. The bands are complete by now, so nothing done to g1 from here on can alter
    // them.
    Image base(src.size(), 0);
    if (agcMode >= 0 && agcMode <= 2) MixTiaoGuangDll(g1.data(), base.data(), w, h, p);
    if (agcMode == 4) BBHE_Y8(g1.data(), base.data(), w, h, p);
    if (agcMode == 5) BBHE_MixTiaoGuangDll(g1.data(), base.data(), w, h, p, ref);
    // CLAHE runs after the chosen tone mapping and on the same base, so with both set the tone
    // mapping call is still made.
    if (clahe) ClaheMappingDll(g1.data(), base.data(), w, h, 1, 2, p.claheClip, p);
    Image out(src.size());
    // The sum is taken in float in this exact order, since another order could round differently
    // and change a byte. The base has been built even when the band is shown, so the tone state
    // moves on either way.
    for (size_t i = 0; i < src.size(); ++i)
        out[i] = show ? View(mid[i], lo, hi)
                      : Byte(((fine[i] * g.fine + base[i]) + mid[i] * g.mid) + coarse[i] * g.coarse);
    return out;
}

void RefY8(Frame& image, int w, int h, float gainMid, const TiaoGuangParam& p, const std::vector<int32_t>& map,
           uint8_t clahe, int show) {
    // The second blur takes the first one as input, unlike RefMultiScale, where each blur starts
    // from the frame.
    const Frame g1 = Blur(image, w, h, 3, 2.0), g2 = Blur(g1, w, h, 5, 2.0);
    std::vector<int> fine, mid;
    Image base(image.size());
    int lo = 10000, hi = -10000;
    for (size_t i = 0; i < image.size(); ++i) {
        fine.push_back(Clip(image[i] - g1[i], 32));
        mid.push_back(Clip(g1[i] - g2[i], 32));
        // Only the low 8 bits count: a sample of 300 gives a base of 44. The fine band above still
        // uses the full 300.
        base[i] = static_cast<uint8_t>(image[i] & 255);
        lo = std::min(lo, fine[i]);
        hi = std::max(hi, fine[i]);
    }
    // CLAHE has to read the image here, before the loop below overwrites it in place.
    if (clahe) ClaheMappingDll(image.data(), base.data(), w, h, 1, 2, p.claheClip, p);
    for (size_t i = 0; i < image.size(); ++i) {
        if (show) {
            image[i] = View(fine[i], lo, hi);
            continue;
        }
        // A map value of 4096 gives k = 1, 2048 gives 1.5 and 0 gives 2. The map scales the fine
        // band only, and the bound of 50 applies to the sum of both bands.
        const float k = static_cast<float>((4096 - map[i]) * (1.0 / 4096) + 1.0);
        const float t = std::min(std::max(k * p.detailGain * fine[i] + mid[i] * gainMid, -50.0f), 50.0f);
        image[i] = Byte(base[i] + t);
    }
}

}  // namespace

TEST(IDE_MultiScaleEnhanceDll, MatchesTranscriptionOverCallSequences) {
    // The windows are 1, 3 or 5 because RefMultiScale uses them as given and does not adjust even
    // or larger ones.
    struct Case {
        int w, h, window;
        Gains g;
        int agcMode;
        uint8_t clahe, show;
        bool lifted;
    } cases[] = {
        {32, 24, 3, {1.0f, 1.5f, 2.0f}, 2, 0, 0, false}, {33, 17, 5, {2.0f, 0.5f, 1.0f}, 4, 1, 0, false},
        {20, 20, 1, {1.0f, 1.0f, 3.0f}, 5, 0, 0, false}, {17, 13, 5, {0.5f, 2.0f, 1.0f}, 0, 1, 1, true},
        {1, 9, 3, {1.0f, 1.0f, 1.0f}, 1, 0, 0, false},  {9, 1, 5, {1.0f, 1.0f, 1.0f}, 3, 0, 0, false},
        {41, 29, 5, {-1.0f, 4.0f, 0.0f}, 3, 1, 0, false}, {16, 16, 3, {8.0f, 8.0f, 8.0f}, 2, 0, 0, true},
    };
    uint32_t seed = 70;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " window " << c.window << " agc " << c.agcMode);
        std::vector<Frame> frames;
        for (int k = 0; k < 3; ++k)
            frames.push_back(c.lifted ? LiftedScene(c.w, c.h, seed++) : EdgedScene(c.w, c.h, seed++));
        TiaoGuangParam p = DefaultParam();
        p.usePrevStats = 1;
        p.rangeSigma = 30;
        // As both lambdas refer to this variable, mode 5 hands the same object to the export and
        // to the transcription.
        int32_t ref = 0;
        ExpectSameSequence(
            frames,
            [&](size_t, Frame& s, Image& dst) {
                IDE_MultiScaleEnhanceDll(s.data(), dst.data(), c.w, c.h, c.window, c.g.fine, c.g.mid, c.g.coarse, p,
                                         &ref, c.show, c.agcMode, c.clahe);
            },
            [&](size_t, Frame& s) {
                return RefMultiScale(s, c.w, c.h, c.window, c.g, p, &ref, c.show, c.agcMode, c.clahe);
            });
    }
}

// Gains 0 return the tone-mapped G1; window 1 leaves src and G1 as they
// were, so only the coarse band (frame - G3) adds detail, and none within 3
// pixels of the edge where G3 keeps the frame.
TEST(IDE_MultiScaleEnhanceDll, ZeroGainsAndWindowOne) {
    const int w = 24, h = 20;
    const Frame f = EdgedScene(w, h, 5);
    TiaoGuangParam p = DefaultParam();
    ResetToneState();
    Frame s = f;
    Image zero(f.size());
    IDE_MultiScaleEnhanceDll(s.data(), zero.data(), w, h, 3, 0.0f, 0.0f, 0.0f, p, nullptr, 0, 2, 0);
    EXPECT_NE(s, f) << "src is smoothed whatever the gains";
    ResetToneState();
    // The blur starts from s, which the export has just smoothed in place. Starting from f would
    // give a different base.
    Frame g1 = Blur(s, w, h, 3, 1.0);
    Image base(f.size());
    MixTiaoGuangDll(g1.data(), base.data(), w, h, p);
    EXPECT_EQ(zero, base);

    ResetToneState();
    s = f;
    Image one(f.size());
    // With window 1 the second kernel is also of size 1, so the fine and middle bands are 0 and
    // their gain of 9 would expose a stray value.
    IDE_MultiScaleEnhanceDll(s.data(), one.data(), w, h, 1, 9.0f, 9.0f, 1.0f, p, nullptr, 0, 2, 0);
    EXPECT_EQ(s, f);
    ResetToneState();
    Frame copy = f;
    MixTiaoGuangDll(copy.data(), base.data(), w, h, p);
    const Frame g3 = Blur(f, w, h, 7, 3.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            // With G2 equal to the frame, the coarse band is f - G3, clipped to 32 before its gain
            // of 1.
            ASSERT_EQ(one[i], Byte(static_cast<float>(Clip(f[i] - g3[i], 32)) + base[i])) << x << "," << y;
            if (x < 3 || y < 3 || x >= w - 3 || y >= h - 3) {
                ASSERT_EQ(one[i], base[i]);
            }
        }
}

TEST(IDE_MSR_BFDll_Y8, MatchesTranscriptionAndHoldsTheDetailBound) {
    struct Case {
        int w, h;
        float detailGain, gainMid;
        uint8_t clahe;
        int show;
    } cases[] = {
        {32, 24, 1.0f, 1.0f, 0, 0}, {33, 17, 3.0f, 2.0f, 1, 0}, {20, 20, 100.0f, -100.0f, 0, 0},
        {17, 13, 1.0f, 1.0f, 0, 1}, {1, 9, 2.0f, 1.0f, 0, 0},   {9, 1, 2.0f, 1.0f, 1, 0},
    };
    uint32_t seed = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " gains " << c.detailGain << "/" << c.gainMid);
        // 8-bit samples, a few above 255 (only their low bits form the base).
        Frame img = RandomFrame(c.w, c.h, seed++, 0, 255);
        img[0] = 300;
        std::vector<int32_t> map(img.size());
        // The values run through 0 to 4096, so the fine gain varies between single and double
        // across the frame.
        for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<int32_t>((i * 97) % 4097);
        TiaoGuangParam p = DefaultParam();
        p.detailGain = c.detailGain;
        ResetToneState();
        Frame got = img;
        IDE_MSR_BFDll_Y8(got.data(), 0, c.w, c.h, 0, 0, c.gainMid, 0, p, 0, map.data(), 0, 0, c.clahe, c.show);
        // The state after the export is saved before the reset, and the transcription then starts
        // from the same point, so the two end states can be compared.
        const ToneState state = SaveToneState();
        ResetToneState();
        Frame want = img;
        RefY8(want, c.w, c.h, c.gainMid, p, map, c.clahe, c.show);
        EXPECT_EQ(got, want);
        ExpectToneState(state);
        // The bound is measured from the low 8 bits of the source. With CLAHE the base is
        // something else, and with show the output is a scaled band, so neither is checked.
        if (!c.clahe && !c.show)
            for (size_t i = 0; i < img.size(); ++i) {
                ASSERT_LE(std::abs(got[i] - (img[i] & 255)), 50) << i;
            }
    }
}

// A flat image without CLAHE is unchanged; a weight map of 0 doubles the
// fine band's gain against a flat map; showDetail ignores the map (null).
TEST(IDE_MSR_BFDll_Y8, FlatImageAndTheWeightMap) {
    const int w = 20, h = 16;
    const Frame flat(w * h, 120);
    TiaoGuangParam p = DefaultParam();
    p.detailGain = 4.0f;
    Frame f = flat;
    const std::vector<int32_t> flatMap(flat.size(), 4096), edgeMap(flat.size(), 0);
    IDE_MSR_BFDll_Y8(f.data(), 0, w, h, 0, 0, 3.0f, 0, p, 0, flatMap.data(), 0, 0, 0, 0);
    EXPECT_EQ(f, flat);

    Frame spot = flat;
    spot[8 * w + 10] = 130;
    Frame a = spot, b = spot, c = spot;
    // The middle gain is 0, which leaves the fine band alone. Map 0 with gain 4 gives 2 x 4 = 8,
    // the same as map 4096 with gain 8 in the next call.
    IDE_MSR_BFDll_Y8(a.data(), 0, w, h, 0, 0, 0.0f, 0, p, 0, edgeMap.data(), 0, 0, 0, 0);
    TiaoGuangParam doubled = p;
    doubled.detailGain = 8.0f;
    IDE_MSR_BFDll_Y8(b.data(), 0, w, h, 0, 0, 0.0f, 0, doubled, 0, flatMap.data(), 0, 0, 0, 0);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, spot);
    IDE_MSR_BFDll_Y8(c.data(), 0, w, h, 0, 0, 0.0f, 0, p, 0, nullptr, 0, 0, 0, 1);
    Frame d = spot;
    IDE_MSR_BFDll_Y8(d.data(), 0, w, h, 0, 0, 0.0f, 0, p, 0, flatMap.data(), 0, 0, 0, 1);
    EXPECT_EQ(c, d);
}

// Out of contract: empty frames do nothing; windowSize is made odd and held
// to 5; a null weight map counts as flat; NaN gains add no detail.
TEST(MultiScaleDetailEnhance, OutOfContractInput) {
    // Even sizes go up to the next odd one, values below 1 become 1 and larger ones stop at 5: 2
    // gives 3, 4 gives 5, and 6 gives 5.
    EXPECT_EQ(MultiScaleWindow(-4), 1);
    EXPECT_EQ(MultiScaleWindow(2), 3);
    EXPECT_EQ(MultiScaleWindow(4), 5);
    EXPECT_EQ(MultiScaleWindow(6), 5);
    EXPECT_EQ(MultiScaleWindow(std::numeric_limits<int32_t>::max()), 5);
    const int w = 18, h = 14;
    const Frame f = EdgedScene(w, h, 3);
    TiaoGuangParam p = DefaultParam();
    auto ms = [&](int window, float gain) {
        // The reset makes each run independent of the ones before, so results for different
        // windows and gains can be compared directly.
        ResetToneState();
        Frame s = f;
        Image dst(f.size());
        IDE_MultiScaleEnhanceDll(s.data(), dst.data(), w, h, window, gain, gain, gain, p, nullptr, 0, 2, 0);
        return dst;
    };
    EXPECT_EQ(ms(9, 1.0f), ms(5, 1.0f));
    EXPECT_EQ(ms(2, 1.0f), ms(3, 1.0f));
    EXPECT_EQ(ms(3, std::numeric_limits<float>::quiet_NaN()), ms(3, 0.0f));

    Frame img = RandomFrame(w, h, 4, 0, 255), a = img, b = img;
    const std::vector<int32_t> flatMap(img.size(), 4096);
    IDE_MSR_BFDll_Y8(a.data(), 0, w, h, 0, 0, 1.0f, 0, p, 0, nullptr, 0, 0, 0, 0);
    IDE_MSR_BFDll_Y8(b.data(), 0, w, h, 0, 0, 1.0f, 0, p, 0, flatMap.data(), 0, 0, 0, 0);
    EXPECT_EQ(a, b);
    // The difference 4096 minus this value does not fit in 32 bits, so no exact result is expected
    // here. The output only has to stay within 50 of the source.
    std::vector<int32_t> extreme(img.size(), std::numeric_limits<int32_t>::min());
    Frame e = img;
    IDE_MSR_BFDll_Y8(e.data(), 0, w, h, 0, 0, 1.0f, 0, p, 0, extreme.data(), 0, 0, 0, 0);
    for (size_t i = 0; i < img.size(); ++i) ASSERT_LE(std::abs(e[i] - img[i]), 50);

    // With a width of 0 or a height of -2, neither the destination fill of 7 nor the source may
    // change.
    Image none(f.size(), 7);
    Frame s = f;
    IDE_MultiScaleEnhanceDll(s.data(), none.data(), 0, h, 3, 1, 1, 1, p, nullptr, 0, 2, 0);
    IDE_MSR_BFDll_Y8(s.data(), 0, w, -2, 0, 0, 1.0f, 0, p, 0, nullptr, 0, 0, 0, 0);
    EXPECT_EQ(s, f);
    EXPECT_EQ(none, Image(f.size(), 7));
}
