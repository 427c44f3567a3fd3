// Shading removal: the worked cases (no template, a frame of 1000 plus a
// scaled deviation, outlier blocks, the averaged strength from call 82 on),
// the outlier rule, the ring and its counter, the output clamp, byte equality
// with a plain transcription, and out-of-contract sizes and templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "defect/shading_removal.h"
#include "irproc.h"
#include "support/frames.h"
#include "support/simd_targets.h"

namespace {

using irproc::ShadingDeviation;
using irproc::ShadingStrength;

using Frame = std::vector<uint16_t>;

// A smooth bowl-shaped shading template around 8000, deviations within
// about +-300. Its samples are all even, so the deviations share one parity
// and 1.5 x deviation rounds by the same half level everywhere.
Frame BowlTemplate(int32_t w, int32_t h) {
    Frame t(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double dx = (x - 0.45 * w) / w, dy = (y - 0.55 * h) / h;
            t[static_cast<size_t>(y) * w + x] =
                static_cast<uint16_t>(8000 + 2 * std::lround(600.0 * (dx * dx + dy * dy) + 40.0 * dx));
        }
    return t;
}

// 1000 + strength x deviation of the loaded template, rounded.
Frame ShadedFlat(int32_t w, int32_t h, double strength) {
    Frame f(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(std::lround(1000.0 + strength * ShadingDeviation[i]));
    return f;
}

// ---- plain transcription, with its own state ---------------------------------

struct ShadingReference {
    std::vector<int16_t> dev;
    double ring[80] = {};
    int32_t count = 0;

    void Load(const Frame& t) {
        double sum = 0.0;
        for (uint16_t v : t) sum += v;
        const int32_t mean = static_cast<int32_t>(sum / static_cast<double>(t.size()));
        dev.resize(t.size());
        for (size_t i = 0; i < t.size(); ++i) dev[i] = static_cast<int16_t>(t[i] - mean);
    }

    double Estimate(const Frame& img, int32_t w, int32_t h) const {
        const int32_t b = w / 20, across = w / b, down = h / b;
        std::vector<double> product(img.size());
        for (size_t i = 0; i < img.size(); ++i) product[i] = static_cast<double>(dev[i] * img[i]);
        std::vector<double> cov;
        std::vector<float> var;
        for (int32_t by = 0; by < down; ++by) {
            for (int32_t bx = 0; bx < across; ++bx) {
                double sx = 0, sxx = 0, sy = 0, sxy = 0;
                for (int32_t y = by * b; y < (by + 1) * b; ++y)
                    for (int32_t x = bx * b; x < (bx + 1) * b; ++x) {
                        const size_t i = static_cast<size_t>(y) * w + x;
                        sx += dev[i];
                        sxx += static_cast<double>(dev[i] * dev[i]);
                        sy += img[i];
                        sxy += product[i];
                    }
                const double area = b * b;
                const double mx = sx / area, mxx = sxx / area, my = sy / area, mxy = sxy / area;
                var.push_back(static_cast<float>(mxx - mx * mx));
                cov.push_back(mxy - my * static_cast<float>(mx));
            }
        }
        double covSum = 0, varSum = 0;
        for (size_t k = 0; k < cov.size(); ++k) {
            covSum += cov[k];
            varSum += var[k];
        }
        float varTotal = static_cast<float>(varSum);
        for (size_t k = 0; k < cov.size(); ++k) {
            const bool out = var[k] == 0.0f ? cov[k] != 0.0 : std::fabs(cov[k] / var[k]) > 2.0f;
            if (!out) continue;
            covSum = static_cast<float>(covSum) - static_cast<float>(cov[k]);
            varTotal -= var[k];
        }
        return varTotal == 0.0f ? 0.0 : covSum / varTotal;
    }

    void Call(Frame& img, int32_t w, int32_t h, const Frame* tmpl) {
        if (tmpl) Load(*tmpl);
        if (dev.size() != img.size()) dev.assign(img.size(), 0);
        const double est = Estimate(img, w, h);
        ring[count % 80] = est;
        double k = est;
        if (count > 80) {
            double s = 0;
            for (double r : ring) s += r;
            k = s / 80;
        }
        ++count;
        for (size_t i = 0; i < img.size(); ++i) {
            const double v = img[i] - dev[i] * k;
            img[i] = v < 0 ? 0 : (v > 65535 ? 65535 : static_cast<uint16_t>(v));
        }
    }
};

// ---- worked cases ----------------------------------------------------------------

TEST(ShadingWorkedCases, WithoutATemplateFramesComeBackUnchanged) {
    const int32_t w = 64, h = 48;
    for (int32_t t = 0; t < 3; ++t) {
        Frame f = irproc_test::RandomFrame(w, h, 30 + t, 0, 65535);
        const Frame before = f;
        DeGuoGai(f.data(), w, h, 0, nullptr);
        EXPECT_EQ(f, before);
    }
    EXPECT_EQ(ShadingStrength.callCount, 3) << "calls count with or without a template";
}

TEST(ShadingWorkedCases, ScaledDeviationComesBackFlatAndEdgeBlocksAreLeftOut) {
    const int32_t w = 200, h = 160;  // blocks of 10, 20 x 16 of them
    const Frame tmpl = BowlTemplate(w, h);
    irproc::ShadingLoadTemplate(tmpl.data(), w * h);
    const Frame flat = ShadedFlat(w, h, 1.5);

    const std::vector<irproc::ShadingBlock> blocks = irproc::ShadingBlockStatistics(flat.data(), w, h);
    ASSERT_EQ(blocks.size(), 320u);
    for (const auto& b : blocks) {
        ASSERT_FALSE(b.outlier);
        ASSERT_NEAR(b.cov / b.var, 1.5, 0.01);  // var and mx are rounded to single
    }
    const double clean = irproc::ShadingFrameEstimate(blocks);
    EXPECT_NEAR(clean, 1.5, 1e-3);

    // A strong scene edge across one block (the deviation rises to the right
    // there) gives that block a slope far beyond 2: it is left out, and the
    // estimate stays where the other blocks put it.
    Frame edged = flat;
    const int32_t bx = 18, by = 8;
    for (int32_t y = by * 10; y < by * 10 + 10; ++y)
        for (int32_t x = bx * 10 + 5; x < bx * 10 + 10; ++x) edged[static_cast<size_t>(y) * w + x] += 3000;
    const std::vector<irproc::ShadingBlock> withEdge = irproc::ShadingBlockStatistics(edged.data(), w, h);
    EXPECT_TRUE(withEdge[by * 20 + bx].outlier);
    double covAll = 0, varAll = 0;
    for (const auto& b : withEdge) {
        covAll += b.cov;
        varAll += b.var;
    }
    ASSERT_GT(std::fabs(covAll / varAll - clean), 0.1) << "the edge would move an unguarded estimate";
    EXPECT_NEAR(irproc::ShadingFrameEstimate(withEdge), clean, 1e-3);

    // Through the export, within the first 81 calls: flat at 1000 to within
    // one level, the loaded template kept as well.
    Frame f = flat;
    DeGuoGai(f.data(), w, h, 1, tmpl.data());
    EXPECT_TRUE(std::equal(tmpl.begin(), tmpl.end(), irproc::ShadingTemplate.begin()));
    for (size_t i = 0; i < f.size(); ++i) ASSERT_LE(std::abs(f[i] - 1000), 1) << i;
    f = edged;
    DeGuoGai(f.data(), w, h, 0, nullptr);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool inEdge = y / 10 == by && x >= bx * 10 + 5 && x < bx * 10 + 10;
            ASSERT_LE(std::abs(f[static_cast<size_t>(y) * w + x] - (inEdge ? 4000 : 1000)), 1) << x << "," << y;
        }
}

TEST(ShadingWorkedCases, AveragedStrengthFromCall82On) {
    const int32_t w = 40, h = 30;  // blocks of 2
    const Frame tmpl = BowlTemplate(w, h);
    irproc::ShadingLoadTemplate(tmpl.data(), w * h);
    const Frame strong = ShadedFlat(w, h, 1.5), weak = ShadedFlat(w, h, 0.5);

    // 81 calls at strength 1.5 (the last one overwrites the first estimate),
    // then the shading drops to 0.5.
    for (int32_t t = 0; t < 81; ++t) {
        Frame f = strong;
        DeGuoGai(f.data(), w, h, 0, nullptr);
    }
    Frame f = weak;
    const double ownEstimate = irproc::ShadingFrameEstimate(irproc::ShadingBlockStatistics(weak.data(), w, h));
    ASSERT_NEAR(ownEstimate, 0.5, 0.01);
    DeGuoGai(f.data(), w, h, 0, nullptr);
    // Call 82 applies the mean of 79 estimates near 1.5 and its own near 0.5.
    const double k = (79 * 1.5 + 0.5) / 80;
    size_t extreme = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        ASSERT_LE(std::fabs(f[i] - (weak[i] - ShadingDeviation[i] * k)), 1.5) << i;
        if (std::abs(ShadingDeviation[i]) > std::abs(ShadingDeviation[extreme])) extreme = i;
    }
    EXPECT_GT(std::abs(f[extreme] - 1000), 100) << "not yet flat";
}

// ---- internal stages ------------------------------------------------------------

TEST(ShadingStages, OutlierRule) {
    struct Case {
        double cov;
        float var;
        bool outlier;
    } cases[] = {
        {0.0, 0.0f, false},   // no slope: stays in
        {1e-12, 0.0f, true},  // a rounding leftover over var 0: infinite slope
        {-3.0, 0.0f, true},
        {2.0, 1.0f, false},   // exactly 2 stays in
        {-2.0, 1.0f, false},
        {2.000001, 1.0f, true},
        {2.0000001, 1.0f, true},  // the slope is a double: in single it would round to 2
        {-5.0, 2.0f, true},
        {1.0, -0.5f, false},  // a negative rounding variance with a slope of -2
        {0.0, 3.0f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(irproc::ShadingOutlierBlock(c.cov, c.var), c.outlier) << c.cov << " / " << c.var;
}

TEST(ShadingStages, RingAveragesFromCall82AndItsCounterWrapsSafely) {
    ShadingStrength = {};
    // Estimate t on call t: calls 1..81 use their own, call 82 the mean of
    // the ring, which then holds calls 3..82.
    for (int32_t t = 1; t <= 83; ++t) {
        const double k = irproc::ShadingStrengthUpdate(t);
        const double expected = t <= 81 ? t : (t == 82 ? 42.5 : 43.5);
        EXPECT_EQ(k, expected) << t;
    }
    EXPECT_EQ(ShadingStrength.callCount, 83);

    // Past INT32_MAX calls the counter continues at the next ring position
    // instead of overflowing.
    ShadingStrength = {};
    ShadingStrength.callCount = std::numeric_limits<int32_t>::max();  // position 47
    EXPECT_EQ(irproc::ShadingStrengthUpdate(80.0), 1.0);
    EXPECT_EQ(ShadingStrength.ring[47], 80.0);
    EXPECT_EQ(ShadingStrength.callCount, irproc::ShadingCounterWrap);
    EXPECT_EQ(irproc::ShadingStrengthUpdate(160.0), 3.0);
    EXPECT_EQ(ShadingStrength.ring[48], 160.0);
}

TEST(ShadingStages, SubtractionTruncatesAndClamps) {
    struct Case {
        uint16_t sample;
        int16_t dev;
        double k;
        uint16_t out;
    } cases[] = {
        {1000, 3, 0.5, 998},      // 998.5
        {1000, -3, 0.5, 1001},    // 1001.5
        {10, 100, 1.0, 0},        // below 0
        {65530, -100, 1.0, 65535},
        {65535, 0, 1e300, 65535},
        {0, 32767, -3.0, 65535},
    };
    Frame img;
    for (size_t i = 0; i < std::size(cases); ++i) {
        img.assign(1, cases[i].sample);
        ShadingDeviation[0] = cases[i].dev;
        irproc::ShadingSubtract(img.data(), 1, cases[i].k);
        EXPECT_EQ(img[0], cases[i].out) << i;
    }
}

// ---- byte equality with the plain transcription ------------------------------------

TEST(ShadingExactness, MatchesPlainTranscription) {
    struct Size {
        int32_t w, h;
    } sizes[] = {{640, 512}, {256, 192}, {64, 48}, {45, 33}, {20, 7}, {39, 1}};
    for (const Size& s : sizes) {
        ShadingDeviation.fill(0);
        ShadingStrength = {};
        ShadingReference ref;
        // Templates: random, realistic shading, and one flat over its left
        // half (blocks of variance 0).
        Frame flatLeft = BowlTemplate(s.w, s.h);
        for (int32_t y = 0; y < s.h; ++y)
            for (int32_t x = 0; x < s.w / 2; ++x) flatLeft[static_cast<size_t>(y) * s.w + x] = 7999;
        const Frame templates[] = {irproc_test::RandomFrame(s.w, s.h, 40), BowlTemplate(s.w, s.h), flatLeft};
        const int32_t calls = s.w * s.h <= 4096 ? 90 : 6;
        for (int32_t t = 0; t < calls; ++t) {
            const Frame* load = t % 30 == 0 ? &templates[(t / 30) % 3] : (t == 3 ? &templates[2] : nullptr);
            Frame f = irproc_test::ThermalScene(s.w, s.h, 50 + t, t);
            if (t % 4 == 1) f = irproc_test::RandomFrame(s.w, s.h, 60 + t, 0, 65535);
            if (load == nullptr && t % 4 == 2) {
                for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(std::clamp(f[i] + 2 * ref.dev[i], 0, 65535));
            }
            if (load) ref.Load(*load);
            Frame mine = f;
            if (load) irproc::ShadingLoadTemplate(load->data(), s.w * s.h);
            ASSERT_TRUE(std::equal(ref.dev.begin(), ref.dev.end(), ShadingDeviation.begin()));
            const double expected = ref.Estimate(f, s.w, s.h);
            const double got = irproc::ShadingFrameEstimate(irproc::ShadingBlockStatistics(f.data(), s.w, s.h));
            ASSERT_EQ(got, expected) << s.w << "x" << s.h << " call " << t;

            DeGuoGai(mine.data(), s.w, s.h, load ? 1 : 0, load ? load->data() : nullptr);
            ref.Call(f, s.w, s.h, nullptr);
            ASSERT_EQ(mine, f) << s.w << "x" << s.h << " call " << t;
        }
    }
}

// The vector block sums and subtraction against their plain references, on
// every instruction set the dispatch may pick: block sides that are whole
// vectors for some or all of them (32, 64, 96) and others (1 to 6, 19, 65),
// deviations small, at the ends of the 16-bit range (where the 32-bit lanes
// must be emptied after every step) and saturated to -32768 (which the
// vector sums leave to the plain ones), samples over the whole 16-bit range;
// then strengths of both signs, tiny, huge and not finite, over lengths that
// leave every possible tail.
TEST(ShadingExactness, VectorStagesMatchReferencesOnEveryTarget) {
    struct Size {
        int32_t w, h;
    } sizes[] = {{640, 512}, {1280, 1024}, {1920, 200}, {384, 288}, {1300, 140}, {20, 21}, {45, 33}, {131, 40}};
    std::mt19937 rng(5);
    irproc_test::ForEachSimdTarget([&](const char*) {
        for (const Size& s : sizes) {
            const int32_t n = s.w * s.h;
            for (int kind = 0; kind < 4; ++kind) {
                Frame t = kind == 0 ? BowlTemplate(s.w, s.h) : irproc_test::RandomFrame(s.w, s.h, rng(), 0, 65535);
                if (kind == 2)
                    for (uint16_t& v : t) v = rng() % 2 == 0 ? 0 : 65535;
                if (kind == 3) {
                    t.assign(t.size(), 65535);  // one deviation of -32768 in the first row of blocks
                    t[7] = 0;
                }
                irproc::ShadingLoadTemplate(t.data(), n);
                const Frame f = kind == 0 ? irproc_test::ThermalScene(s.w, s.h, rng())
                                          : irproc_test::RandomFrame(s.w, s.h, rng(), 0, 65535);
                const auto fast = irproc::ShadingBlockStatistics(f.data(), s.w, s.h);
                const auto plain = irproc::ShadingBlockStatisticsReference(f.data(), s.w, s.h);
                ASSERT_EQ(fast.size(), plain.size());
                for (size_t b = 0; b < fast.size(); ++b) {
                    ASSERT_EQ(fast[b].cov, plain[b].cov) << s.w << "x" << s.h << " kind " << kind << " block " << b;
                    ASSERT_EQ(fast[b].var, plain[b].var) << s.w << "x" << s.h << " kind " << kind << " block " << b;
                    ASSERT_EQ(fast[b].outlier, plain[b].outlier);
                }
            }
        }
        const double strengths[] = {0.0, 1.5, -2.75, 1e-300, 0.3333333333333333, 1e12, -1e12,
                                    std::numeric_limits<double>::infinity(), std::nan("")};
        for (int32_t len = 1; len <= 300; len += len < 70 ? 1 : 37) {
            for (double k : strengths) {
                for (int32_t i = 0; i < len; ++i) ShadingDeviation[static_cast<size_t>(i)] = static_cast<int16_t>(rng());
                const Frame f = irproc_test::RandomFrame(len, 1, rng(), 0, 65535);
                Frame fast = f, plain = f;
                irproc::ShadingSubtract(fast.data(), len, k);
                irproc::ShadingSubtractReference(plain.data(), len, k);
                ASSERT_EQ(fast, plain) << "length " << len << " strength " << k;
            }
        }
    });
    ShadingDeviation.fill(0);
}

// ---- out of contract -------------------------------------------------------------------

TEST(ShadingOutOfContract, RejectedSizesChangeNothingAndLoadNothing) {
    const int32_t w = 64, h = 48;
    const Frame tmpl = BowlTemplate(w, h);
    Frame f = irproc_test::RandomFrame(w, h, 70);
    DeGuoGai(f.data(), w, h, 1, tmpl.data());
    const std::vector<int16_t> dev(ShadingDeviation.begin(), ShadingDeviation.end());
    const std::vector<uint16_t> kept(irproc::ShadingTemplate.begin(), irproc::ShadingTemplate.end());
    const irproc::ShadingStrengthRecord strength = ShadingStrength;

    struct Case {
        int32_t w, h;
    } cases[] = {{19, 100}, {0, 10}, {64, 0}, {-20, -5}, {1281, 1280}, {65536, 65536}};
    for (const Case& c : cases) {
        const int64_t n = static_cast<int64_t>(c.w) * c.h;
        const bool real = n > 0 && n < 2000000;
        Frame img = irproc_test::RandomFrame(real ? c.w : 8, real ? c.h : 8, 71, 0, 65535);
        const Frame other = irproc_test::RandomFrame(real ? c.w : 8, real ? c.h : 8, 72);
        const Frame before = img;
        DeGuoGai(img.data(), c.w, c.h, 1, other.data());
        EXPECT_EQ(img, before) << c.w << "x" << c.h;
        EXPECT_TRUE(std::equal(dev.begin(), dev.end(), ShadingDeviation.begin())) << c.w << "x" << c.h;
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), irproc::ShadingTemplate.begin())) << c.w << "x" << c.h;
        EXPECT_EQ(ShadingStrength.callCount, strength.callCount);
        EXPECT_TRUE(std::equal(std::begin(strength.ring), std::end(strength.ring), std::begin(ShadingStrength.ring)));
    }
}

// A template sample further than 32767 from the template's mean keeps the
// sign of its deviation instead of wrapping: one far sample on a background
// of the other extreme.
TEST(ShadingOutOfContract, FarTemplateSamplesSaturateTheDeviation) {
    struct Case {
        uint16_t far, background;
        int16_t farDev, backgroundDev;
    };
    const Case cases[] = {
        {65535, 0, 32767, -81},   // mean 81: 65454 above it
        {0, 65535, -32768, 82},   // mean 65453: 65453 below it
    };
    const int32_t w = 40, h = 20;
    for (const Case& c : cases) {
        Frame tmpl(static_cast<size_t>(w) * h, c.background);
        tmpl[5] = c.far;
        irproc::ShadingLoadTemplate(tmpl.data(), w * h);
        EXPECT_EQ(ShadingDeviation[5], c.farDev) << c.far;
        EXPECT_EQ(ShadingDeviation[0], c.backgroundDev) << c.far;
        EXPECT_EQ(ShadingDeviation[static_cast<size_t>(w * h - 1)], c.backgroundDev) << c.far;
    }
}

}  // namespace
