// IDEnhanceDll and IDEnhanceDll_GaussDll: against a direct transcription of
// their steps (which drives MixTiaoGuangDll itself, so the stream state must
// advance identically), the dynamic-range rule, the gain curves, the detail
// bound and border, and the out-of-contract choices.
#include "enhance/gaussian_detail_enhance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "enhance/detail_filters.h"
#include "irproc.h"
#include "support/frames.h"
#include "support/simd_targets.h"
#include "tonemap/agc_statistics.h"
#include "tonemap/mixed_agc.h"

using namespace irproc;
using irproc_test::DefaultParam;
using irproc_test::RandomFrame;
using irproc_test::ThermalScene;

namespace {

using Frame = std::vector<uint16_t>;
using Image = std::vector<uint8_t>;

void ResetAgc() {
    AgcStats = {};
    AgcMixState = {};
}

// Plain transcription of the Gaussian kernel, independent of the library's.
std::vector<uint16_t> RefGaussKernel(int size, double sigma) {
    std::vector<uint16_t> k(static_cast<size_t>(size * size));
    const int c = (size - 1) / 2;
    for (int i = 0; i < size; ++i)
        for (int j = 0; j < size; ++j) {
            const int e = -((j - c) * (j - c) + (i - c) * (i - c));
            k[static_cast<size_t>(i * size + j)] =
                static_cast<uint16_t>(std::exp(static_cast<double>(e) / ((sigma + sigma) * sigma)) * 4096 + 0.5);
        }
    return k;
}

// The library's plain reference of the normalised kernel smoothing.
Frame RefBlur(const Frame& src, const std::vector<uint16_t>& kernel, int w, int h, int size) {
    Frame out(src.size());
    irproc::KernelSmoothReference(src.data(), out.data(), kernel.data(), w, h, size);
    return out;
}

// The unsharp steps with a given blur sigma and gain g.
Image RefUnsharp(Frame& src, int w, int h, int size, double sigma, float g, const TiaoGuangParam& p) {
    const size_t n = src.size();
    const Frame blurred = RefBlur(src, RefGaussKernel(size, sigma), w, h, size);
    std::vector<int32_t> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<int32_t>(src[i]) - static_cast<int32_t>(blurred[i]);
    Image base8(n);
    MixTiaoGuangDll(src.data(), base8.data(), w, h, p);
    Image dst(n);
    for (size_t i = 0; i < n; ++i) {
        const int32_t c = d[i] < -32 ? -32 : (d[i] > 32 ? 32 : d[i]);
        const int v = static_cast<int>(static_cast<float>(c) * (g + g) + static_cast<float>(base8[i]));
        dst[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return dst;
}

int RefSpan(const Frame& src, int w, int h) {
    std::vector<int> hist(65536, 0);
    for (uint16_t s : src) ++hist[s / 2];
    const int t = static_cast<int>(w * h * 0.01);
    int low = 0, high = 0, run = 0;
    for (int b = 0; b < 65536; ++b)
        if ((run += hist[static_cast<size_t>(b)]) >= t) {
            low = b;
            break;
        }
    run = 0;
    for (int b = 65535; b >= 0; --b)
        if ((run += hist[static_cast<size_t>(b)]) >= t) {
            high = b;
            break;
        }
    return std::abs(static_cast<uint16_t>(2 * high) - static_cast<uint16_t>(2 * low));
}

Image RefIDEnhance(Frame& src, int w, int h, int size, const TiaoGuangParam& p) {
    const int range = RefSpan(src, w, h);
    double g;
    if (p.detailGain > 0) {
        g = p.detailGain;
    } else if (p.dataMode == 0) {
        g = range < 300 ? 0.4 + 0.002 * range
            : range < 700   ? 1.0
            : range <= 1200 ? 1.7 - 0.001 * range
            : range < 3000  ? 0.5 - (range - 1200) * 0.0055 / 100
                            : 0.4;
    } else {
        g = range < 1000 ? 1.0 : range < 2000 ? 1.0 - (range - 1000) * 0.05 / 100 : 0.5;
    }
    return RefUnsharp(src, w, h, size, g, static_cast<float>(g), p);
}

Image RefGauss(Frame& src, int w, int h, int size, const TiaoGuangParam& p, int sigmaTenths) {
    return RefUnsharp(src, w, h, size, sigmaTenths / 10.0, p.detailGain, p);
}

// The tone-mapped frame alone, from a fresh stream.
Image FreshBase(Frame src, int w, int h, const TiaoGuangParam& p) {
    ResetAgc();
    Image base(src.size());
    MixTiaoGuangDll(src.data(), base.data(), w, h, p);
    return base;
}

Image RunIDEnhance(Frame src, int w, int h, int kernelSize, const TiaoGuangParam& p) {
    ResetAgc();
    Image dst(src.size(), 0xAB);
    IDEnhanceDll(src.data(), dst.data(), w, h, kernelSize, p, nullptr);
    return dst;
}

Image RunGauss(Frame src, int w, int h, int kernelSize, const TiaoGuangParam& p, int sigmaTenths) {
    ResetAgc();
    Image dst(src.size(), 0xAB);
    IDEnhanceDll_GaussDll(src.data(), dst.data(), w, h, kernelSize, p, nullptr, sigmaTenths);
    return dst;
}

void ExpectSameMixState(const AgcMixStateRecord& a, const AgcMixStateRecord& b) {
    EXPECT_EQ(a.frameCount, b.frameCount);
    EXPECT_EQ(a.prevLowerBound, b.prevLowerBound);
    EXPECT_EQ(a.prevUpperBound, b.prevUpperBound);
    EXPECT_EQ(a.prevMean, b.prevMean);
    EXPECT_EQ(std::memcmp(a.prevCdf, b.prevCdf, sizeof(a.prevCdf)), 0);
}

// Values in [lo, hi] with at least 2 % of the pixels at each end, so that
// the 1 % points are exactly lo / 2 and hi / 2 and the span is hi - lo (even).
Frame SpanFrame(int w, int h, uint32_t seed, int lo, int hi) {
    Frame f = RandomFrame(w, h, seed, lo, hi);
    const size_t ends = f.size() / 50 + 1;
    for (size_t i = 0; i < ends; ++i) {
        f[(i * 37) % f.size()] = static_cast<uint16_t>(lo);
        f[(i * 37 + 11) % f.size()] = static_cast<uint16_t>(hi);
    }
    return f;
}

}  // namespace

// Sequences of calls with the stream state in play: outputs, the caller's
// (possibly re-centred) frame and MixTiaoGuangDll's state all match.
TEST(UnsharpEnhance, MatchesDirectTranscriptionOverCallSequences) {
    struct Case {
        int w, h, kernelSize, dataMode;
        float gain;
        int sigmaTenths, lo, hi;  // lo > hi: a thermal scene
    } cases[] = {
        {32, 24, 3, 1, 0.0f, 10, 1, 0},        {32, 24, 5, 0, 0.0f, 15, 20000, 21000},
        {33, 17, 9, 0, 0.0f, 25, 1000, 5000},  {20, 20, 7, 1, 0.0f, 7, 3000, 4500},
        {20, 20, 3, 1, 0.0f, 30, 3000, 5500},  {16, 12, 5, 1, 0.0f, 12, 30000, 34000},
        {40, 30, 3, 0, 1.5f, 10, 0, 65535},    {9, 9, 3, 0, 0.0f, 10, 100, 40000},
        {25, 13, 1, 1, 0.7f, 10, 1, 0},        {50, 3, 5, 0, 0.0f, 20, 500, 1100},
        {12, 10, 3, 1, -0.5f, 10, 1, 0},
        // The command-line tool's kernel 7, sigma 2.0 and gain 0.1; odd,
        // tiny and full-range frames.
        {65, 41, 7, 1, 0.1f, 20, 1, 0},        {31, 29, 7, 0, 0.1f, 20, 0, 65535},
        {8, 9, 9, 1, 0.1f, 100, 1, 0},         {1, 1, 7, 1, 0.1f, 20, 1, 0},
        {1, 19, 5, 1, 8.0f, 20, 1, 0},         {23, 1, 5, 1, 8.0f, 20, 1, 0},
        {47, 33, 9, 1, 8.0f, 1, 0, 16383},     {47, 33, 7, 1, 0.1f, 20, 16000, 16400},
    };
    uint32_t seed = 100;
    for (const Case& c : cases) {
        TiaoGuangParam p = DefaultParam();
        p.dataMode = c.dataMode;
        p.detailGain = c.gain;
        p.usePrevStats = 1;
        std::vector<Frame> frames;
        for (int k = 0; k < 3; ++k)
            frames.push_back(c.lo > c.hi ? ThermalScene(c.w, c.h, seed++, k) : SpanFrame(c.w, c.h, seed++, c.lo, c.hi));

        for (int which = 0; which < 2; ++which) {
            ResetAgc();
            std::vector<Frame> srcs = frames;
            std::vector<Image> outs;
            for (Frame& s : srcs) {
                Image dst(s.size(), 0xAB);
                if (which == 0)
                    IDEnhanceDll(s.data(), dst.data(), c.w, c.h, c.kernelSize, p, nullptr);
                else
                    IDEnhanceDll_GaussDll(s.data(), dst.data(), c.w, c.h, c.kernelSize, p, nullptr, c.sigmaTenths);
                outs.push_back(dst);
            }
            const AgcMixStateRecord state = AgcMixState;

            ResetAgc();
            std::vector<Frame> refSrcs = frames;
            for (size_t k = 0; k < refSrcs.size(); ++k) {
                const Image ref = which == 0 ? RefIDEnhance(refSrcs[k], c.w, c.h, c.kernelSize, p)
                                             : RefGauss(refSrcs[k], c.w, c.h, c.kernelSize, p, c.sigmaTenths);
                ASSERT_EQ(outs[k], ref) << (which ? "Gauss " : "IDEnhance ") << c.w << "x" << c.h << " k"
                                        << c.kernelSize << " mode " << c.dataMode << " frame " << k;
                ASSERT_EQ(srcs[k], refSrcs[k]);
            }
            ExpectSameMixState(state, AgcMixState);
        }
    }
}

TEST(UnsharpEnhance, FlatFrameGivesTheToneMappedFrame) {
    for (int dataMode : {0, 1}) {
        TiaoGuangParam p = DefaultParam();
        p.dataMode = dataMode;
        p.detailGain = dataMode == 0 ? 0.0f : 3.0f;
        const Frame flat(15 * 11, 7000);
        const Image base = FreshBase(flat, 15, 11, p);
        EXPECT_EQ(RunIDEnhance(flat, 15, 11, 5, p), base);
        EXPECT_EQ(RunGauss(flat, 15, 11, 9, p, 20), base);
    }
}

TEST(HalvedSampleSpan, OnePercentPointsAndTinyFrames) {
    // 1000 samples, t = 10: nine at 0 and the tenth at 200 (bin 100); nine
    // at 60000 and the tenth at 9000 (bin 4500).
    Frame f(1000, 5000);
    for (int i = 0; i < 9; ++i) {
        f[static_cast<size_t>(i)] = 0;
        f[static_cast<size_t>(500 + i)] = 60000;
    }
    f[9] = 200;
    f[509] = 9000;
    EXPECT_EQ(HalvedSampleSpan(f.data(), 1000), 9000 - 200);
    // Halving drops the lowest bit: the span is always even.
    f[9] = 201;
    f[509] = 9001;
    EXPECT_EQ(HalvedSampleSpan(f.data(), 1000), 9000 - 200);
    // Under 100 pixels t = 0: low bin 0, high bin 65535, whose doubled value
    // wraps to 65534.
    EXPECT_EQ(HalvedSampleSpan(f.data(), 99), 65534);
    EXPECT_EQ(HalvedSampleSpan(f.data(), 1), 65534);
    const Frame span500 = SpanFrame(40, 25, 3, 1000, 1500);
    EXPECT_EQ(HalvedSampleSpan(span500.data(), 1000), 500);
}

// The histogram cut at the largest halved sample gives the bins of the full
// one, on every instruction set: counts around t = 0 and 1, odd counts,
// frames of zeros, of 65535, 14-bit and full-range ones, and a lone outlier.
TEST(HalvedSampleSpan, FastPathMatchesTheReferenceOnEveryTarget) {
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 40;
        for (int n : {1, 2, 3, 99, 100, 101, 199, 200, 1001, 4097, 65537}) {
            for (int form = 0; form < 5; ++form) {
                Frame f = form == 0   ? Frame(static_cast<size_t>(n), 0)
                          : form == 1 ? Frame(static_cast<size_t>(n), 65535)
                          : form == 2 || form == 4 ? ThermalScene(n, 1, seed++)
                                      : RandomFrame(n, 1, seed++, 0, 65535);
                if (form == 4) f[static_cast<size_t>(n) / 2] = 65535;
                ASSERT_EQ(HalvedSampleSpan(f.data(), n), HalvedSampleSpanReference(f.data(), n))
                    << n << " form " << form;
            }
        }
    });
}

TEST(UnsharpSigmaAndGain, BothDataModeCurvesAndTheCallersGain) {
    struct Case {
        float detailGain;
        int32_t dataMode, span;
        double g;
    } cases[] = {
        {0.0f, 0, 500, 1.0},   {0.0f, 0, 4000, 0.4},  {0.0f, 0, 100, 0.4 + 0.002 * 100},
        {0.0f, 1, 1500, 0.75}, {0.0f, 1, 2500, 0.5},  {0.0f, 1, 999, 1.0},
        {0.0f, 1, 1000, 1.0},  {0.0f, 1, 1999, 1.0 - 999 * 0.05 / 100},
        {0.0f, 1, 2000, 0.5},  {1.5f, 0, 500, 1.5},   {0.3f, 7, 500, static_cast<double>(0.3f)},
        {-2.0f, 0, 500, 1.0},  {0.0f, 2, 500, 0.0},   {-1.0f, -1, 500, 0.0},
        {std::numeric_limits<float>::quiet_NaN(), 1, 2500, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnsharpSigmaAndGain(c.detailGain, c.dataMode, c.span), c.g)
            << c.detailGain << " " << c.dataMode << " " << c.span;
}

// The span sets both the blur and the gain: spans of 500 and 4000 in 16-bit
// mode behave as a caller's sigma 1.0 / gain 1.0 and sigma 0.4 / gain 0.4;
// 14-bit spans of 1500 and 2500 as sigma and gain 0.75 and 0.5.
TEST(IDEnhanceDll, DynamicRangeSetsBlurAndGain) {
    const int w = 30, h = 20;
    TiaoGuangParam p = DefaultParam();
    p.detailGain = 0.0f;
    p.dataMode = 0;
    const Frame f500 = SpanFrame(w, h, 7, 1000, 1500), f4000 = SpanFrame(w, h, 8, 1000, 5000);
    TiaoGuangParam caller = p;
    caller.detailGain = 1.0f;
    const Image e500 = RunIDEnhance(f500, w, h, 3, p);
    EXPECT_EQ(e500, RunGauss(f500, w, h, 3, caller, 10));
    EXPECT_NE(e500, FreshBase(f500, w, h, p));
    caller.detailGain = 0.4f;
    EXPECT_EQ(RunIDEnhance(f4000, w, h, 5, p), RunGauss(f4000, w, h, 5, caller, 4));

    p.dataMode = 1;
    for (auto [hi, g] : {std::pair{4500, 0.75}, std::pair{5500, 0.5}}) {
        const Frame f = SpanFrame(w, h, 9, 3000, hi);
        Frame ref = f;
        ResetAgc();
        const Image expected = RefUnsharp(ref, w, h, 5, g, static_cast<float>(g), p);
        EXPECT_EQ(RunIDEnhance(f, w, h, 5, p), expected) << hi;
    }
}

TEST(UnsharpEnhance, DetailIsBoundedBy64AndTheBorderCarriesNone) {
    // A checkerboard clips every interior detail at +/-32, doubled to 64;
    // contrast 25 keeps the base clear of the output limits.
    const int w = 12, h = 10;
    TiaoGuangParam p = DefaultParam();
    p.mixMode = 0;
    p.contrast = 25;
    p.detailGain = 1.0f;
    Frame board(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) board[static_cast<size_t>(y * w + x)] = (x + y) % 2 ? 3000 : 1000;
    const Image base = FreshBase(board, w, h, p);
    for (int size : {3, 5, 9}) {
        const Image dst = RunGauss(board, w, h, size, p, 10);
        const int r = size / 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const size_t i = static_cast<size_t>(y * w + x);
                const int moved = dst[i] - base[i];
                if (y < r || y >= h - r || x < r || x >= w - r)
                    ASSERT_EQ(moved, 0) << "border " << x << "," << y;
                else
                    ASSERT_EQ(moved, board[i] == 3000 ? 64 : -64) << x << "," << y;
            }
    }
    // Random frames never move a pixel by more than 64.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        const Frame f = RandomFrame(23, 19, seed, 2000, 2600);
        const Image b = FreshBase(f, 23, 19, p);
        const Image dst = RunGauss(f, 23, 19, 7, p, 30);
        for (size_t i = 0; i < f.size(); ++i) ASSERT_LE(std::abs(dst[i] - b[i]), 64);
    }
}

TEST(UnsharpEnhance, EmptyFramesChangeNothing) {
    TiaoGuangParam p = DefaultParam();
    p.dataMode = 1;
    Frame src(16, 30000);  // would be re-centred if mapped
    for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-4, 4}, std::pair{65536, 65536}}) {
        ResetAgc();
        Image dst(16, 0xAB);
        IDEnhanceDll(src.data(), dst.data(), w, h, 3, p, nullptr);
        IDEnhanceDll_GaussDll(src.data(), dst.data(), w, h, 3, p, nullptr, 10);
        EXPECT_EQ(dst, Image(16, 0xAB));
        EXPECT_EQ(src, Frame(16, 30000));
        EXPECT_EQ(AgcMixState.frameCount, 0u);
    }
}

TEST(UnsharpEnhance, OutOfContractKernelSizesUseTheNearestValidOddSize) {
    EXPECT_EQ(UnsharpKernelSize(INT32_MIN), 1);
    const int w = 21, h = 17;
    const Frame f = ThermalScene(w, h, 4);
    TiaoGuangParam p = DefaultParam();
    p.detailGain = 1.2f;
    struct Case {
        int given, used;
    } cases[] = {{0, 1}, {-5, 1}, {2, 3}, {4, 5}, {8, 9}, {10, 9}, {100, 9}, {INT32_MAX, 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(UnsharpKernelSize(c.given), c.used);
        EXPECT_EQ(RunGauss(f, w, h, c.given, p, 15), RunGauss(f, w, h, c.used, p, 15)) << c.given;
        EXPECT_EQ(RunIDEnhance(f, w, h, c.given, p), RunIDEnhance(f, w, h, c.used, p)) << c.given;
    }
    // Size 1 gives no detail.
    EXPECT_EQ(RunGauss(f, w, h, 1, p, 15), FreshBase(f, w, h, p));
}

TEST(UnsharpEnhance, DegenerateSigmaOrGainGivesTheBaseAndMapsOnce) {
    const int w = 19, h = 14;
    const Frame f = ThermalScene(w, h, 5);
    TiaoGuangParam p = DefaultParam();
    const Image base = FreshBase(f, w, h, p);
    for (int sigmaTenths : {0, -10, INT32_MIN}) {
        EXPECT_EQ(RunGauss(f, w, h, 5, p, sigmaTenths), base) << sigmaTenths;
        EXPECT_EQ(AgcMixState.frameCount, 1u);
    }
    // No positive detailGain and an unknown dataMode: g = 0, no detail.
    TiaoGuangParam q = p;
    q.detailGain = 0.0f;
    q.dataMode = 2;
    EXPECT_EQ(RunIDEnhance(f, w, h, 5, q), FreshBase(f, w, h, q));
    EXPECT_EQ(AgcMixState.frameCount, 1u);

    // A NaN gain adds nothing; an infinite one leaves zero detail alone and
    // drives every other pixel to an output limit.
    q = p;
    q.detailGain = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(RunGauss(f, w, h, 3, q, 10), base);
    q.detailGain = std::numeric_limits<float>::infinity();
    const Image inf = RunGauss(f, w, h, 3, q, 10);
    Frame frame = f;
    uint16_t kernel[100] = {};
    GaussKernel(kernel, 3, 1.0);
    Frame blurred(f.size());
    KernelSmooth(frame.data(), blurred.data(), kernel, w, h, 3);
    for (size_t i = 0; i < f.size(); ++i) {
        const int d = f[i] - blurred[i];
        ASSERT_EQ(inf[i], d == 0 ? base[i] : (d > 0 ? 255 : 0)) << i;
    }
    EXPECT_EQ(DoubledDetailGain(3e38f), std::numeric_limits<float>::max());
    EXPECT_EQ(DoubledDetailGain(-std::numeric_limits<float>::infinity()), -std::numeric_limits<float>::max());
    EXPECT_EQ(DoubledDetailGain(0.75f), 1.5f);
}

// In 14-bit mode the detail comes from the frame as given; the tone mapping
// then re-centres the caller's frame.
TEST(UnsharpEnhance, DetailIsTakenBeforeTheFrameIsRecentred) {
    const int w = 16, h = 12;
    TiaoGuangParam p = DefaultParam();
    p.dataMode = 1;
    Frame f = SpanFrame(w, h, 6, 30000, 31000);
    Frame src = f;
    ResetAgc();
    Image dst(f.size());
    IDEnhanceDll_GaussDll(src.data(), dst.data(), w, h, 3, p, nullptr, 10);
    for (size_t i = 0; i < f.size(); ++i) ASSERT_EQ(src[i], f[i] - 24576);
    Frame ref = f;
    ResetAgc();
    EXPECT_EQ(dst, RefGauss(ref, w, h, 3, p, 10));
}

// The fast path against UnsharpEnhanceReference on every instruction set,
// from the same stream state: output, the caller's (possibly re-centred)
// frame, AgcStats and MixTiaoGuangDll's state, and the clipped detail plane
// against the reference blur. Widths 1..70 and 127..131, one row and one
// column, a large frame; the tool's parameters, gains from tiny to infinite
// and NaN, kernels whose sample limit the frame passes (the blur falls back
// to the row buffers, from the first row or from the last), 16-bit data and
// frames the tone mapping re-centres.
TEST(UnsharpEnhance, FastPathMatchesTheReferenceOnEveryTarget) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int size;
        double sigma;
        float gain;
        int dataMode, lo, hi;  // lo > hi: a thermal scene
        bool addDetail;
    } cases[] = {
        {7, 2.0, 0.1f, 1, 1, 0, true},         {3, 1.0, 1.0f, 1, 0, 16383, true},
        {5, 0.1, 8.0f, 1, 1, 0, true},         {9, 1e6, 0.5f, 1, 0, 16383, true},  // flat 9 x 9: limit 6472
        {9, 10.0, -3.0f, 0, 0, 65535, true},   {7, 2.0, inf, 1, 1, 0, true},
        {7, 2.0, nan, 1, 1, 0, true},          {7, 2.0, 3e38f, 0, 0, 16383, true},
        {1, 2.0, 1.0f, 1, 1, 0, true},         {7, 1.5, 1.0f, 1, 30000, 31000, true},
        {5, 1.5, 1.0f, 1, 16000, 16383, true}, {7, 2.0, 0.1f, 1, 1, 0, false},
    };
    std::vector<std::pair<int, int>> sizes = {{1, 40}, {40, 1}, {1, 1}, {257, 203}};
    for (int w = 1; w <= 70; ++w) sizes.push_back({w, 1 + w % 11});
    for (int w = 127; w <= 131; ++w) sizes.push_back({w, 9});
    irproc_test::ForEachSimdTarget([&](const char*) {
        uint32_t seed = 7000;
        for (const Case& c : cases) {
            TiaoGuangParam p = DefaultParam();
            p.dataMode = c.dataMode;
            for (auto [w, h] : sizes) {
                Frame frame = c.lo > c.hi ? ThermalScene(w, h, seed++) : RandomFrame(w, h, seed++, c.lo, c.hi);
                if (c.sigma > 1e5 && frame.size() > 1) frame.back() = 16383;  // above the limit in the last row
                const size_t n = frame.size();

                ResetAgc();
                Frame fastSrc = frame;
                Image fast(n, 0xAB);
                UnsharpEnhance(fastSrc.data(), fast.data(), w, h, c.size, c.sigma, c.addDetail, c.gain, p);
                const AgcStatsRecord fastStats = AgcStats;
                const AgcMixStateRecord fastState = AgcMixState;

                ResetAgc();
                Frame refSrc = frame;
                Image ref(n, 0xCD);
                UnsharpEnhanceReference(refSrc.data(), ref.data(), w, h, c.size, c.sigma, c.addDetail, c.gain, p);
                ASSERT_EQ(fast, ref) << w << "x" << h << " size " << c.size << " sigma " << c.sigma << " gain "
                                     << c.gain;
                ASSERT_EQ(fastSrc, refSrc);
                ASSERT_EQ(std::memcmp(&fastStats, &AgcStats, sizeof(AgcStats)), 0);
                ExpectSameMixState(fastState, AgcMixState);

                uint16_t kernel[DetailKernelCapacity] = {};
                GaussKernel(kernel, c.size, c.sigma);
                std::vector<int8_t> detail(n, 99), refDetail(n);
                UnsharpDetail(frame.data(), detail.data(), kernel, w, h, c.size);
                const Frame blurred = RefBlur(frame, std::vector<uint16_t>(kernel, kernel + c.size * c.size), w, h,
                                              c.size);
                for (size_t i = 0; i < n; ++i) refDetail[i] = ClippedUnsharpDetail(frame[i], blurred[i]);
                ASSERT_EQ(detail, refDetail) << w << "x" << h << " size " << c.size << " sigma " << c.sigma;
            }
        }
    });
}

// The tool's parameters on a full sensor frame over a short stream.
TEST(UnsharpEnhance, FastPathMatchesTheReferenceOnASensorFrameStream) {
    const int w = 640, h = 512;
    TiaoGuangParam p = DefaultParam();
    p.usePrevStats = 1;
    irproc_test::ForEachSimdTarget([&](const char*) {
        std::vector<Image> fast, ref;
        for (int form = 0; form < 2; ++form) {
            ResetAgc();
            for (int k = 0; k < 2; ++k) {
                Frame src = ThermalScene(w, h, 11, k);
                Image dst(src.size());
                if (form == 0)
                    UnsharpEnhance(src.data(), dst.data(), w, h, 7, 2.0, true, 0.1f, p);
                else
                    UnsharpEnhanceReference(src.data(), dst.data(), w, h, 7, 2.0, true, 0.1f, p);
                (form == 0 ? fast : ref).push_back(dst);
            }
        }
        EXPECT_EQ(fast, ref);
    });
}
