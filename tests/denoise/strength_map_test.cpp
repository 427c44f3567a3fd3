#include "denoise/strength_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "irproc.h"
#include "support/frames.h"

using namespace irproc;
using Frame = std::vector<uint16_t>;

namespace {

struct Expected {
    std::vector<int32_t> strength;
    int32_t p1, p70, p99, noise;
};

// Plain transcription of the map for a given previous state (lo, hi, flat).
Expected Reference(const Frame& f, int32_t w, int32_t h, int32_t gain, int32_t lo, int32_t hi, int32_t flat) {
    auto at = [&](int32_t x, int32_t y) -> int32_t {
        x = std::min(std::max(x, 0), w - 1);
        y = std::min(std::max(y, 0), h - 1);
        return f[static_cast<size_t>(y) * w + x];
    };
    const int32_t sobelRows[3][3] = {{1, 2, 1}, {0, 0, 0}, {-1, -2, -1}};
    const int32_t sobelCols[3][3] = {{1, 0, -1}, {2, 0, -2}, {1, 0, -1}};
    const int32_t second[3][3] = {{-1, 2, -1}, {2, -4, 2}, {-1, 2, -1}};
    std::vector<int32_t> e(f.size()), hist(4096, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t a = 0, b = 0;
            for (int32_t i = 0; i < 3; ++i)
                for (int32_t j = 0; j < 3; ++j) {
                    a += sobelRows[i][j] * at(x - 1 + j, y - 1 + i);
                    b += sobelCols[i][j] * at(x - 1 + j, y - 1 + i);
                }
            e[static_cast<size_t>(y) * w + x] = std::min(std::abs(a) + std::abs(b), 4095);
            hist[e[static_cast<size_t>(y) * w + x]] += 1;
        }
    const int32_t n = w * h;
    const int32_t t1 = static_cast<int32_t>(0.01 * n), t70 = static_cast<int32_t>(0.7 * n), t99 = n - t1;
    auto pct = [&](int32_t t) {
        int32_t run = 0;
        for (int32_t g = 0; g < 4096; ++g)
            if ((run += hist[g]) >= t) return g == 0 ? 1 : g;
        return 4095;
    };
    Expected out;
    out.p1 = pct(t1);
    out.p70 = pct(t70);
    out.p99 = pct(t99);
    int32_t sum = 0, count = 0;
    for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t x = 1; x < w - 1; ++x) {
            if (e[static_cast<size_t>(y) * w + x] >= flat) continue;
            int32_t r = 0;
            for (int32_t i = 0; i < 3; ++i)
                for (int32_t j = 0; j < 3; ++j) r += second[i][j] * at(x - 1 + j, y - 1 + i);
            sum += std::abs(r);
            count += 1;
        }
    out.noise = count == 0 ? 0 : sum / count;
    for (int32_t v : e) {
        double s = static_cast<double>(v - lo) / static_cast<double>(hi - lo + 1) *
                   (static_cast<double>(gain) * static_cast<double>(out.noise));
        if (s > 100) s = 100;
        if (s < out.noise) s = out.noise;
        out.strength.push_back(static_cast<int32_t>(s));
    }
    return out;
}

// A faint checker (second-difference response 8 everywhere, Sobel 0) beside
// a steep ramp.
Frame CheckerAndRamp(int32_t w, int32_t h) {
    Frame f(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            f[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(x < w / 2 ? 1000 + (x + y) % 2 : 1000 + 40 * x);
    return f;
}

}  // namespace

// A constant frame: every edge level 0, all three percentiles 1, noise 0,
// every strength 0, and the filter leaves the frame as it was.
TEST(StrengthMap, FlatFrame) {
    ResetStrengthMapState();
    const Frame flat(16 * 12, 3000);
    std::vector<int32_t> s(flat.size(), -1);
    const StrengthMapStats st = BuildStrengthMap(flat.data(), 16, 12, 7, s.data());
    EXPECT_EQ(st.p1, 1);
    EXPECT_EQ(st.p70, 1);
    EXPECT_EQ(st.p99, 1);
    EXPECT_EQ(st.noise, 0);
    EXPECT_EQ(s, std::vector<int32_t>(flat.size(), 0));
    EXPECT_EQ(StrengthMapState.flatThreshold, 1);
    Frame f = flat;
    NlMeansDll_newest(0, f.data(), nullptr, 16, 12, 7, 7, 1, 7, 0);
    EXPECT_EQ(f, flat);
}

// The first call counts pixels below the flat threshold 10 at load: only the
// checker half (edge level 0), whose response is 8. With lo = hi = 0 every
// strength is e x gain x noise capped at 100, raised to at least 8.
TEST(StrengthMap, FirstCallFlatThresholdTen) {
    ResetStrengthMapState();
    const int32_t w = 20, h = 10;
    const Frame f = CheckerAndRamp(w, h);
    std::vector<int32_t> s(f.size());
    const StrengthMapStats st = BuildStrengthMap(f.data(), w, h, 1, s.data());
    EXPECT_EQ(st.flat, 10);
    EXPECT_EQ(st.lo, 0);
    EXPECT_EQ(st.hi, 0);
    EXPECT_EQ(st.noise, 8);
    EXPECT_EQ(s[static_cast<size_t>(5) * w + 3], 8);    // e = 0: the noise floor
    EXPECT_EQ(s[static_cast<size_t>(5) * w + 15], 100); // the ramp: capped
    const Expected ref = Reference(f, w, h, 1, 0, 0, 10);
    EXPECT_EQ(s, ref.strength);
}

// Each call maps with the bounds and threshold of the call before: state
// read before it is replaced.
TEST(StrengthMap, OneCallLagAgainstTranscription) {
    ResetStrengthMapState();
    std::mt19937 rng(21);
    int32_t lo = 0, hi = 0, flat = 10;
    for (int call = 0; call < 6; ++call) {
        const int32_t w = 9 + call * 5, h = 10 + call;  // 90 pixels on the first call
        Frame f = call % 2 ? irproc_test::ThermalScene(w, h, rng()) : irproc_test::RandomFrame(w, h, rng(), 500, 540);
        const int32_t gain = 1 + call;
        std::vector<int32_t> s(f.size());
        const StrengthMapStats st = BuildStrengthMap(f.data(), w, h, gain, s.data());
        const Expected ref = Reference(f, w, h, gain, lo, hi, flat);
        EXPECT_EQ(st.lo, lo);
        EXPECT_EQ(st.hi, hi);
        EXPECT_EQ(st.flat, flat);
        EXPECT_EQ(st.noise, ref.noise) << "call " << call;
        EXPECT_EQ(s, ref.strength) << "call " << call;
        EXPECT_EQ(StrengthMapState.lowerBound, ref.p1);
        EXPECT_EQ(StrengthMapState.upperBound, ref.p99);
        EXPECT_EQ(StrengthMapState.flatThreshold, ref.p70);
        lo = ref.p1;
        hi = ref.p99;
        flat = ref.p70;
    }
}

// Out of contract: no flat interior pixel (or no interior at all) gives
// noise 0 and strength 0, so the frame passes unchanged; noise above 100
// lifts strengths beyond the cap.
TEST(StrengthMap, NoFlatPixelsAndStrengthsAboveTheCap) {
    ResetStrengthMapState();
    const Frame ramp = irproc_test::RandomFrame(2, 30, 1);
    std::vector<int32_t> s(ramp.size(), -1);
    EXPECT_EQ(BuildStrengthMap(ramp.data(), 2, 30, 5, s.data()).noise, 0);
    EXPECT_EQ(s, std::vector<int32_t>(ramp.size(), 0));

    ResetStrengthMapState();
    // Checker of amplitude 20: Sobel 0, response 160 everywhere.
    Frame loud(12 * 12);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = static_cast<uint16_t>(5000 + 20 * (((i % 12) + (i / 12)) % 2));
    std::vector<int32_t> t(loud.size());
    EXPECT_EQ(BuildStrengthMap(loud.data(), 12, 12, 3, t.data()).noise, 160);
    EXPECT_EQ(t, std::vector<int32_t>(loud.size(), 160));
    // A strength of 160 uses the line of 100 with the cut-off 480: the
    // checker's own patches differ by up to 9 x 20, so it is smoothed.
    ResetStrengthMapState();
    Frame f = loud;
    NlMeansDll_newest(0, f.data(), nullptr, 12, 12, 3, 3, 1, 3, 0);
    EXPECT_NE(f, loud);
}

// The noise sum is kept in 64 bits: a 130 x 130 checker of amplitude 20000
// (Sobel 0, response 160000 at each of 16384 interior pixels) sums to
// 2.6e9, beyond a signed 32-bit sum, and its mean is still 160000.
TEST(StrengthMap, NoiseSumBeyond32Bits) {
    ResetStrengthMapState();
    const int32_t w = 130, h = 130;
    Frame f(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(20000 * (((i % w) + (i / w)) % 2) + 1000);
    std::vector<int32_t> s(f.size());
    EXPECT_EQ(BuildStrengthMap(f.data(), w, h, 1, s.data()).noise, 160000);
    EXPECT_EQ(s[static_cast<size_t>(60) * w + 60], 160000);
}
