// Laplacian and gradient detail enhancement: IDE_Enhance_BiFilterDll,
// IDE_Enhance_LaplasDll and IDE_Enhancement_SobelDll against transcriptions
// of their steps over call sequences (the tone-mapping state advancing as
// direct calls advance it), the gains and their automatic curve, the
// structure gain and frame border of the range-window variant, and the Sobel
// sigmoid, percentile bounds and half-to-double hold.
#include "enhance/laplacian_detail_enhance.h"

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

// A template lets float, double and int results be compared with the limits in their own type. The
// fraction is cut, not rounded: 254.9 gives 254.
template <class F>
uint8_t Byte(F v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v)));
}

// A gain of 0 or below means the automatic curve, and only then is ref read, so it must not be
// null in that case.
float Gain(const TiaoGuangParam& p, const int32_t* ref) {
    return p.detailGain > 0 ? p.detailGain : static_cast<float>(AutoDetailGainCurve(*ref));
}

// Gain 1 returns the trimmed Laplacian as clipped to +/-32. The export does not write the margin,
// so the zeros set here mean no detail within radius of the edge, or anywhere in a frame without
// interior.
std::vector<int32_t> Trimmed(const Frame& src, int w, int h, int radius) {
    std::vector<int32_t> d(src.size(), 0);
    LaplaceSharpenHighDll(src.data(), d.data(), w, h, radius, 1);
    return d;
}

Image RefBiFilter(Frame& src, int w, int h, const TiaoGuangParam& p, const int32_t* ref, int window) {
    Image base(src.size());
    MixTiaoGuangDll(src.data(), base.data(), w, h, p);
    // The table is shared state that BaseSmoothGauss is handed below, so it has to be built first.
    // The 50 is fixed in this routine and does not come from p.
    BuildBaseRangeTable(50);
    // Only the weights in wt are used later. The smoothed frame sm is a by-product, and the detail
    // is taken from src itself.
    Frame sm(src.size()), wt(src.size());
    BaseSmoothGauss(src.data(), sm.data(), BaseRangeTable, wt.data(), w, h, window, window);
    const std::vector<int32_t> d = Trimmed(src, w, h, 1);
    const float g = Gain(p, ref);
    Image out(src.size());
    // The factor 1 - wt / 4096 fades detail out where the window is flat, and the gain counts
    // twice. With wt = 1024, gain 1 and d = 32 the pixel gains 0.75 x 2 x 32 = 48. The sum is
    // formed in double.
    for (size_t i = 0; i < src.size(); ++i)
        out[i] = Byte((1 - wt[i] * (1.0 / 4096)) * static_cast<double>(g + g) * d[i] + base[i]);
    return out;
}

Image RefLaplas(Frame& src, int w, int h, const TiaoGuangParam& p, const int32_t* ref, int radius) {
    Image base(src.size());
    MixTiaoGuangDll(src.data(), base.data(), w, h, p);
    const std::vector<int32_t> d = Trimmed(src, w, h, radius);
    const float g = Gain(p, ref);
    Image out(src.size());
    // There is no structure factor and no doubling here, and the sum is formed in float, unlike
    // the range-window variant: d = 32 with gain 1 adds 32 wherever it occurs.
    for (size_t i = 0; i < src.size(); ++i) out[i] = Byte(static_cast<float>(d[i]) * g + static_cast<float>(base[i]));
    return out;
}

Image RefSobel(Frame& src, int w, int h, const TiaoGuangParam& p, int32_t* ref, int show) {
    Image base(src.size());
    BBHE_MixTiaoGuangDll(src.data(), base.data(), w, h, p, ref);
    std::vector<int16_t> lap(src.size());
    Laplace3x3Detail(src.data(), lap.data(), w, h);
    Frame mag(src.size());
    const PercentileRange b = SobelMagnitude(src.data(), mag.data(), w, h);
    Image out(src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        // The + 1 keeps the divisor at 1 when both percentile bounds are equal, so a flat frame
        // does not divide by zero.
        double t = (mag[i] - b.lower) / static_cast<double>(b.upper - b.lower + 1);
        t = std::min(t, 1.0);
        if (!(t > 0)) t = 0;
        // The curve rises with t: t = 0 gives a = 2.5 and s = 1 / 13.18 + 0.1, about 0.176, while
        // t = 1 gives a = -2.5 and about 1.024. Weak edges thus keep about a sixth of the gain.
        const float a = static_cast<float>(static_cast<float>(t) - 0.5) * -5.0f;
        const float s = static_cast<float>(1 / (std::exp(a) + 1) + 0.1);
        // The caller's gain is used as it stands, without the automatic curve, so 0 adds nothing
        // and a negative gain inverts the detail. The detail is cut to an integer before the base
        // is added.
        int v = static_cast<int>(s * p.detailGain * lap[i]) + base[i];
        // The result is held between base / 2 and 2 * base: a base of 101 allows 50 to 202. A base
        // of 200 allows up to 400, which Byte then limits to 255. A base of 0 can only give 0.
        if (v > 2 * base[i])
            v = 2 * base[i];
        else
            v = std::max(v, base[i] / 2);
        out[i] = show ? static_cast<uint8_t>(std::min(std::max(s * 255.0, 0.0), 255.0)) : Byte(v);
    }
    return out;
}

}  // namespace

TEST(LaplacianDetailEnhance, MatchesTranscriptionOverCallSequences) {
    struct Case {
        int w, h, window, dataMode;
        float gain;
        int32_t autoRef;
        bool lifted;
    } cases[] = {
        {32, 24, 5, 1, 1.0f, 0, false},  {33, 17, 3, 1, 0.0f, 500, true},  {20, 20, 7, 0, -1.0f, 2000, false},
        {1, 9, 3, 1, 2.0f, 0, false},    {9, 1, 5, 1, 0.0f, 0, false},     {17, 13, 1, 1, 3.5f, 0, false},
        {41, 29, 9, 1, 0.0f, 900, false}, {16, 16, 5, 1, 8.0f, 0, true},
    };
    uint32_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " window " << c.window << " gain " << c.gain);
        std::vector<Frame> frames;
        // The frames of a case are different scenes, so state carried over from an earlier frame
        // can affect the result of a later one.
        for (int k = 0; k < 3; ++k)
            frames.push_back(c.lifted ? LiftedScene(c.w, c.h, seed++) : EdgedScene(c.w, c.h, seed++));
        TiaoGuangParam p = DefaultParam();
        p.dataMode = c.dataMode;
        p.detailGain = c.gain;
        p.usePrevStats = 1;
        // Routines 0 and 1 are the range-window and the plain Laplacian. Routines 2 and 3 are both
        // Sobel, and routine - 2 becomes its show flag.
        for (int routine = 0; routine < 4; ++routine) {
            SCOPED_TRACE(routine);
            // Both lambdas capture this one variable by reference, so a value written through it
            // on one side is what the other side reads next. It starts again from the case's value
            // for each routine.
            int32_t ref = c.autoRef;
            // The radius is derived from the window and is at least 1: window 1 gives 1, window 5
            // gives 3 and window 9 gives 5.
            const int radius = c.window / 2 + 1;
            ExpectSameSequence(
                frames,
                [&](size_t, Frame& s, Image& dst) {
                    if (routine == 0) IDE_Enhance_BiFilterDll(s.data(), dst.data(), c.w, c.h, 0, p, &ref, c.window);
                    if (routine == 1) IDE_Enhance_LaplasDll(s.data(), dst.data(), c.w, c.h, 0, p, &ref, radius);
                    if (routine >= 2) IDE_Enhancement_SobelDll(s.data(), dst.data(), c.w, c.h, p, &ref, 0, routine - 2);
                },
                [&](size_t, Frame& s) {
                    if (routine == 0) return RefBiFilter(s, c.w, c.h, p, &ref, c.window);
                    if (routine == 1) return RefLaplas(s, c.w, c.h, p, &ref, radius);
                    return RefSobel(s, c.w, c.h, p, &ref, routine - 2);
                });
        }
    }
}

TEST(LaplacianDetailGain, CallersGainOrTheAutomaticCurve) {
    const int32_t r500 = 500, r0 = 0, r1200 = 1200;
    // Zero and negative gains both select the curve, which gives 1.0 at 500 but less at 0 and at
    // 1200. A positive gain is returned unchanged and needs no pointer.
    EXPECT_EQ(LaplacianDetailGain(0.0f, &r500), 1.0f);
    EXPECT_EQ(LaplacianDetailGain(-3.0f, &r500), 1.0f);
    EXPECT_EQ(LaplacianDetailGain(0.0f, &r0), 0.4f);
    EXPECT_EQ(LaplacianDetailGain(0.0f, &r1200), 0.5f);
    EXPECT_EQ(LaplacianDetailGain(0.0f, nullptr), 0.4f);
    EXPECT_EQ(LaplacianDetailGain(2.5f, nullptr), 2.5f);
}

// BiFilter: no detail where the Gaussian-range window is perfectly flat
// (meanWeight 4096), nor on the one-pixel border; Laplas with radius r adds
// none within r of the edge.
TEST(IDE_Enhance_BiFilterDll, NoDetailOnFlatWindowsOrTheBorder) {
    const int w = 16, h = 12;
    Frame f(w * h, 4000);
    f[5 * w + 5] = 4030;  // a lone bright pixel: its neighbours' windows are not flat
    f[10] = 4030;         // one on the border
    TiaoGuangParam p = DefaultParam();
    // The large gain makes leaked detail visible: before the structure factor, a detail of 1 would
    // already move a pixel by 100.
    p.detailGain = 50.0f;
    ResetToneState();
    Frame b = f;
    Image base(f.size());
    MixTiaoGuangDll(b.data(), base.data(), w, h, p);
    // Both mappings must start from the same tone state, or base and dst could differ for reasons
    // other than detail.
    ResetToneState();
    Frame s = f;
    Image dst(f.size());
    IDE_Enhance_BiFilterDll(s.data(), dst.data(), w, h, 0, p, nullptr, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            const bool border = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const bool nearSpot = (std::abs(x - 5) <= 2 && std::abs(y - 5) <= 2) || (std::abs(x - 10) <= 2 && y <= 2);
            // Interior pixels within two of a bright spot are left out, since their windows may
            // not be flat. Border pixels are compared even beside a spot.
            if (border || !nearSpot) {
                EXPECT_EQ(dst[i], base[i]) << x << "," << y;
            }
        }
    // The spot has eight equal neighbours, so 7 are kept: T = 7 x 30 = 210 and L = 30, below the
    // clip at 32.
    EXPECT_GT(dst[5 * w + 5], base[5 * w + 5]);
    // The trimmed mean of a neighbour leaves the bright pixel out: no detail.
    EXPECT_EQ(dst[5 * w + 6], base[5 * w + 6]);
}

TEST(SobelSigmoid, GainCurveAndShownLevels) {
    // Bounds 0 and 99 give a divisor of 100, so a magnitude of 50 is exactly t = 0.5, the middle
    // of the curve.
    EXPECT_NEAR(SobelSigmoid(0, 0, 99), 0.176f, 0.0005f);     // t = 0
    EXPECT_NEAR(SobelSigmoid(50, 0, 99), 0.6f, 0.0000005f);   // t = 0.5
    EXPECT_NEAR(SobelSigmoid(100, 0, 99), 1.024f, 0.0005f);   // t = 1
    EXPECT_EQ(SobelSigmoid(4095, 0, 99), SobelSigmoid(100, 0, 99)) << "t is limited to 1";
    EXPECT_EQ(SobelSigmoid(3, 10, 99), SobelSigmoid(0, 0, 99)) << "below the lower bound t is 0";
    EXPECT_EQ(static_cast<int>(SobelSigmoid(0, 0, 99) * 255.0), 44);
    // The function itself does not limit the level. The 261 becomes 255 only when the shown image
    // is written.
    EXPECT_EQ(static_cast<int>(SobelSigmoid(100, 0, 99) * 255.0), 261);
}

// Sobel: results held between half and twice the base, a zero base stays 0,
// flat areas show 44 with showGain.
TEST(IDE_Enhancement_SobelDll, HeldBetweenHalfAndTwiceTheBase) {
    const int w = 40, h = 30;
    const Frame f = EdgedScene(w, h, 77);
    // Gains of 1e9 and -1e9 drive pixels with detail to the upper and lower hold, while 3 tests
    // ordinary values.
    for (float gain : {1e9f, -1e9f, 3.0f}) {
        TiaoGuangParam p = DefaultParam();
        p.detailGain = gain;
        int32_t ref = 0;
        ResetToneState();
        Frame b = f;
        Image base(f.size());
        BBHE_MixTiaoGuangDll(b.data(), base.data(), w, h, p, &ref);
        ResetToneState();
        Frame s = f;
        Image dst(f.size()), shown(f.size());
        IDE_Enhancement_SobelDll(s.data(), dst.data(), w, h, p, &ref, 0, 0);
        s = f;
        // In RefSobel the shown level depends on the magnitude and its bounds, not on the base, so
        // this call needs no tone reset. The frame is copied afresh because the export receives it
        // as a writable buffer.
        IDE_Enhancement_SobelDll(s.data(), shown.data(), w, h, p, &ref, 0, 1);
        Frame mag(f.size());
        const PercentileRange bounds = SobelMagnitude(f.data(), mag.data(), w, h);
        for (size_t i = 0; i < f.size(); ++i) {
            EXPECT_GE(dst[i], base[i] / 2);
            EXPECT_LE(dst[i], std::min(2 * base[i], 255));
            if (mag[i] <= bounds.lower) {
                EXPECT_EQ(shown[i], 44);
            }
        }
    }
}

TEST(LaplacianDetailEnhance, FlatFramesAndOutOfContractInput) {
    const int w = 14, h = 10;
    const Frame flat(w * h, 6000);
    TiaoGuangParam p = DefaultParam();
    p.detailGain = 5.0f;
    ResetToneState();
    Frame b = flat;
    Image base(flat.size());
    MixTiaoGuangDll(b.data(), base.data(), w, h, p);
    // extra is the window for routines 0 and 9 and the radius for routine 1. Routine 9 runs the
    // range-window export on an edged scene, because a flat one would hide differences in window
    // or gain. The 0xAB fill exposes pixels left unwritten.
    auto run = [&](int routine, int extra, float gain, int32_t* ref) {
        ResetToneState();
        TiaoGuangParam q = p;
        q.detailGain = gain;
        Frame s = routine == 9 ? EdgedScene(w, h, 5) : flat;
        Image dst(flat.size(), 0xAB);
        if (routine == 0 || routine == 9) IDE_Enhance_BiFilterDll(s.data(), dst.data(), w, h, 0, q, ref, extra);
        if (routine == 1) IDE_Enhance_LaplasDll(s.data(), dst.data(), w, h, 0, q, ref, extra);
        return dst;
    };
    EXPECT_EQ(run(0, 5, 5.0f, nullptr), base);
    EXPECT_EQ(run(1, 2, 5.0f, nullptr), base);
    // A radius below 1 gives no detail; an even window acts as the next odd one.
    int32_t r = 0;
    EXPECT_EQ(run(1, 0, 5.0f, &r), base);
    EXPECT_EQ(run(9, 4, 5.0f, &r), run(9, 5, 5.0f, &r));
    // A null autoGainRef counts as 0 (gain 0.4); NaN gains add no detail.
    EXPECT_EQ(run(9, 3, 0.0f, nullptr), run(9, 3, 0.4f, nullptr));
    // The fill must survive three calls with a zero or negative dimension.
    Image none(flat.size(), 0x33);
    Frame s = flat;
    IDE_Enhance_BiFilterDll(s.data(), none.data(), 0, h, 0, p, nullptr, 3);
    IDE_Enhance_LaplasDll(s.data(), none.data(), w, 0, 0, p, nullptr, 1);
    IDE_Enhancement_SobelDll(s.data(), none.data(), -1, h, p, nullptr, 0, 0);
    EXPECT_EQ(none, Image(flat.size(), 0x33));
}
