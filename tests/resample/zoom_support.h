// Shared pieces of the zoom tests: random Y8 frames, pixel access, and the
// sweep that holds a zoom's shown-part form to its reference.
#ifndef IRPROC_TESTS_RESAMPLE_ZOOM_SUPPORT_H
#define IRPROC_TESTS_RESAMPLE_ZOOM_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace irproc_zoom_test {

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes f(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (auto& v : f) v = static_cast<uint8_t>(rng());
    return f;
}

inline uint8_t At(const Bytes& f, int32_t w, int32_t x, int32_t y) { return f[static_cast<size_t>(y) * w + x]; }

using Zoom = void (*)(uint8_t*, int32_t, int32_t, float, float);

// Both forms give the same bytes: every pair of a table of factors (whole
// and fractional, enlarging and reducing, near 1) on sizes with one row, one
// column, odd and even sides from minSide up, then random factors on random
// sizes.
inline void ExpectShownEqualsReference(Zoom reference, Zoom shown, int32_t minSide, uint32_t seed) {
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 5}, {4, 4}, {4, 9}, {9, 4},
                          {5, 7}, {17, 13}, {64, 48}, {101, 37}, {160, 3}, {160, 5}};
    const float factors[] = {2.0f, 0.5f, 1.1f, 3.7f, 0.33f, 1.0f, 0.999f, 1.001f, 1.5f, 4.0f, 0.25f, 7.3f, 0.9f};
    std::mt19937 rng(seed);
    auto compare = [&](int32_t w, int32_t h, float fx, float fy) {
        const Bytes src = RandomBytes(w, h, static_cast<uint32_t>(rng()));
        Bytes a = src, b = src;
        reference(a.data(), w, h, fx, fy);
        shown(b.data(), w, h, fx, fy);
        return ::testing::AssertionResult(a == b) << w << "x" << h << " at " << fx << " x " << fy;
    };
    for (const Size& s : sizes) {
        if (s.w < minSide || s.h < minSide) continue;
        for (float fx : factors)
            for (float fy : factors) ASSERT_TRUE(compare(s.w, s.h, fx, fy));
    }
    std::uniform_real_distribution<float> factor(0.05f, 6.0f);
    std::uniform_int_distribution<int32_t> side(minSide, 90);
    for (int k = 0; k < 300; ++k) {
        const int32_t w = side(rng), h = side(rng);
        const float fx = factor(rng), fy = factor(rng);
        ASSERT_TRUE(compare(w, h, fx, fy));
    }
}

}  // namespace irproc_zoom_test

#endif
