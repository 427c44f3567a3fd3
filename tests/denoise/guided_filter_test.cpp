#include "denoise/guided_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "irproc.h"
#include "support/frames.h"

using namespace irproc;
using Frame = std::vector<uint16_t>;

namespace {

// The running-sum box filter as stated, with its three row ranges: rows
// 0..r take C at y + r, rows r + 1 .. h - r - 1 take C(y + r) - C(y - r - 1),
// the last r rows C(h - 1) - C(y - r - 1); then the same along the rows.
// Needs w, h >= 2r + 1.
std::vector<double> StatedBoxSum(const std::vector<double>& f, int32_t w, int32_t h, int32_t r) {
    auto axis = [r](std::vector<double> v, int32_t lines, int32_t len, auto index) {
        std::vector<double> c(v.size()), out(v.size());
        for (int32_t l = 0; l < lines; ++l) {
            double run = 0.0;
            for (int32_t k = 0; k < len; ++k) c[index(l, k)] = run += v[index(l, k)];
            for (int32_t k = 0; k < len; ++k) {
                if (k <= r)
                    out[index(l, k)] = c[index(l, k + r)];
                else if (k <= len - r - 1)
                    out[index(l, k)] = c[index(l, k + r)] - c[index(l, k - r - 1)];
                else
                    out[index(l, k)] = c[index(l, len - 1)] - c[index(l, k - r - 1)];
            }
        }
        return out;
    };
    const auto cols = axis(f, w, h, [w](int32_t l, int32_t k) { return static_cast<size_t>(k) * w + l; });
    return axis(cols, h, w, [w](int32_t l, int32_t k) { return static_cast<size_t>(l) * w + k; });
}

Frame Reference(const Frame& in, int32_t w, int32_t h, int32_t r, float eps) {
    const int32_t n = w * h;
    std::vector<int32_t> hist(16384, 0);
    for (uint16_t s : in) hist[s] += 1;
    const int32_t t = (2 * n) / 100;
    int32_t lo = 0, hi = 16383, run = 0;
    for (int32_t g = 0; g < 16384; ++g)
        if ((run += hist[g]) >= t) {
            lo = g;
            break;
        }
    run = 0;
    for (int32_t g = 16383; g >= 0; --g)
        if ((run += hist[g]) >= t) {
            hi = g;
            break;
        }
    std::vector<double> I(in.size()), I2(in.size()), ones(in.size(), 1.0);
    for (size_t i = 0; i < in.size(); ++i) {
        I[i] = static_cast<double>(std::min<int32_t>(std::max<int32_t>(in[i], lo), hi) - lo) / (hi - lo);
        I2[i] = I[i] * I[i];
    }
    const auto N = StatedBoxSum(ones, w, h, r), S1 = StatedBoxSum(I, w, h, r), S2 = StatedBoxSum(I2, w, h, r);
    Frame out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        const double m = S1[i] / N[i], mm = S2[i] / N[i];
        const double var = mm - m * m;
        const double a = var / (var + eps);
        const double b = m - m * a;
        const double q = I[i] * a + b;
        const int32_t v = static_cast<int32_t>((hi - lo) * q + lo);
        out[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
    }
    return out;
}

}  // namespace

TEST(GuideFilter, MatchesStatedRunningSums) {
    struct Case {
        int32_t w, h, r;
        float eps;
    } cases[] = {{3, 3, 1, 0.01f}, {7, 5, 2, 0.001f}, {40, 30, 4, 0.0001f}, {33, 9, 3, 0.05f}, {12, 12, 0, 0.01f}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        const Frame in = irproc_test::ThermalScene(c.w, c.h, rng());
        Frame f = in;
        GuideFilter(f.data(), c.w, c.h, c.r, c.eps);
        EXPECT_EQ(f, Reference(in, c.w, c.h, c.r, c.eps)) << c.w << "x" << c.h << " r " << c.r;
    }
}

// A corner's window is clipped to (r + 1)^2 pixels; the box sum of ones
// counts them.
TEST(GuideFilter, ClippedWindowCounts) {
    const int32_t w = 9, h = 7, r = 2;
    std::vector<double> out(static_cast<size_t>(w) * h);
    GuideBoxSum(std::vector<double>(out.size(), 1.0).data(), out.data(), w, h, r);
    EXPECT_EQ(out[0], 9.0);
    EXPECT_EQ(out[static_cast<size_t>(w) - 1], 9.0);
    EXPECT_EQ(out[static_cast<size_t>(3) * w + 4], 25.0);
    EXPECT_EQ(out[static_cast<size_t>(3) * w], 15.0);
    // Windows larger than the frame are clipped just the same.
    std::vector<double> wide(3);
    GuideBoxSum(std::vector<double>{1.0, 2.0, 4.0}.data(), wide.data(), 3, 1, 10);
    EXPECT_EQ(wide, (std::vector<double>{7.0, 7.0, 7.0}));
}

// Flat windows (variance far below epsilon) take their mean; a strong edge
// keeps its values; samples beyond the 2 % bounds come out as the bounds;
// a tiny epsilon keeps every textured pixel close to its clamped value.
TEST(GuideFilter, FlatEdgeClampedAndTinyEpsilonWindows) {
    const int32_t w = 50, h = 50;
    Frame f(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) f[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(x < 25 ? 4000 : 9000);
    // A faint ripple on the left half, and extremes in two corners (under 2 %).
    for (int32_t y = 10; y < 20; ++y)
        for (int32_t x = 5; x < 15; ++x) f[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(4000 + (x + y) % 2);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x) f[static_cast<size_t>(y) * w + x] = 10;
    for (int32_t y = 47; y < 50; ++y)
        for (int32_t x = 47; x < 50; ++x) f[static_cast<size_t>(y) * w + x] = 16000;
    const Frame in = f;
    GuideFilter(f.data(), w, h, 1, 0.001f);
    // Bounds 4000 and 9000: the dark corner is clamped to 4000, the bright one
    // to 9000 (within one grey level, from the final truncation).
    EXPECT_NEAR(f[0], 4000, 1);
    EXPECT_NEAR(f[static_cast<size_t>(49) * w + 49], 9000, 1);
    // The ripple (variance ~ 1e-8) is smoothed to its window's mean.
    for (int32_t y = 12; y < 18; ++y)
        for (int32_t x = 7; x < 13; ++x) EXPECT_NEAR(f[static_cast<size_t>(y) * w + x], 4000, 1);
    // Across the step the variance dwarfs epsilon: values stay close.
    for (int32_t y = 20; y < 40; ++y) {
        EXPECT_NEAR(f[static_cast<size_t>(y) * w + 24], 4000, 10);
        EXPECT_NEAR(f[static_cast<size_t>(y) * w + 25], 9000, 10);
    }

    Frame g = in;
    GuideFilter(g.data(), w, h, 1, 1e-12f);
    for (int32_t y = 10; y < 20; ++y)
        for (int32_t x = 5; x < 15; ++x)
            EXPECT_NEAR(g[static_cast<size_t>(y) * w + x], in[static_cast<size_t>(y) * w + x], 1);
}

// Out of contract: equal bounds (a flat frame) give the bound everywhere;
// a NaN result (epsilon 0 on a flat window) the lower bound; samples above
// 16383 count in the last bin.
TEST(GuideFilter, DegenerateInput) {
    Frame flat(30 * 20, 5000);
    GuideFilter(flat.data(), 30, 20, 2, 0.01f);
    EXPECT_EQ(flat, Frame(30 * 20, 5000));

    Frame step(20 * 20);
    for (size_t i = 0; i < step.size(); ++i) step[i] = (i % 20) < 10 ? 100 : 200;
    GuideFilter(step.data(), 20, 20, 1, 0.0f);
    EXPECT_EQ(step[0], 100);                  // a flat window: 0 / 0
    EXPECT_EQ(step[20 * 10 + 15], 100);
    EXPECT_EQ(step[20 * 10 + 9], 100);        // at the step: a = 1 exactly
    EXPECT_EQ(step[20 * 10 + 10], 200);

    Frame high = irproc_test::RandomFrame(10, 10, 5, 60000, 65535);
    GuideFilter(high.data(), 10, 10, 1, std::numeric_limits<float>::quiet_NaN());
    for (uint16_t v : high) EXPECT_EQ(v, 16383);
}
