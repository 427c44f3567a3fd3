#include "denoise/strength_map.h"

#include <cstdlib>
#include <vector>

#include "frame/conventions.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
StrengthMapStateRecord StrengthMapState = {0, 0, StrengthInitialFlatThreshold};
// ---------------------------------------------------------------------------

void ResetStrengthMapState() { StrengthMapState = StrengthMapStateRecord{0, 0, StrengthInitialFlatThreshold}; }

void StrengthEdgeMap(const uint16_t* frame, int32_t width, int32_t height, uint16_t* edge) {
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* up = frame + static_cast<size_t>(y > 0 ? y - 1 : 0) * w;
        const uint16_t* mid = frame + static_cast<size_t>(y) * w;
        const uint16_t* down = frame + static_cast<size_t>(y + 1 < height ? y + 1 : y) * w;
        for (int32_t x = 0; x < width; ++x) {
            const size_t l = static_cast<size_t>(x > 0 ? x - 1 : 0), c = static_cast<size_t>(x);
            const size_t r = static_cast<size_t>(x + 1 < width ? x + 1 : x);
            // Rows (1, 2, 1), (0, 0, 0), (-1, -2, -1) and columns (1, 0, -1),
            // (2, 0, -2), (1, 0, -1), applied as correlations.
            const int32_t gy = (up[l] + 2 * up[c] + up[r]) - (down[l] + 2 * down[c] + down[r]);
            const int32_t gx = (up[l] + 2 * mid[l] + down[l]) - (up[r] + 2 * mid[r] + down[r]);
            const int32_t e = std::abs(gy) + std::abs(gx);
            edge[static_cast<size_t>(y) * w + c] = static_cast<uint16_t>(e < StrengthEdgeLevels - 1 ? e : StrengthEdgeLevels - 1);
        }
    }
}

namespace {

// First level at which the running count reaches t; level 0 counts as 1.
int32_t Percentile(const std::vector<int32_t>& hist, int64_t t) {
    int64_t count = 0;
    int32_t level = StrengthEdgeLevels - 1;
    for (int32_t g = 0; g < StrengthEdgeLevels; ++g) {
        count += hist[static_cast<size_t>(g)];
        if (count >= t) {
            level = g;
            break;
        }
    }
    return level == 0 ? 1 : level;
}

}  // namespace

StrengthMapStats BuildStrengthMap(const uint16_t* frame, int32_t width, int32_t height, int32_t strengthGain,
                                  int32_t* strength) {
    const size_t w = static_cast<size_t>(width);
    const size_t n = w * static_cast<size_t>(height);
    std::vector<uint16_t> edge(n);
    std::vector<int32_t> hist(StrengthEdgeLevels, 0);
    StrengthEdgeMap(frame, width, height, edge.data());
    for (size_t i = 0; i < n; ++i) hist[edge[i]] += 1;

    StrengthMapStats st{};
    const double count = static_cast<double>(n);
    const int64_t t1 = static_cast<int64_t>(0.01 * count);
    const int64_t t70 = static_cast<int64_t>(0.7 * count);
    const int64_t t99 = static_cast<int64_t>(n) - t1;
    st.p1 = Percentile(hist, t1);
    st.p70 = Percentile(hist, t70);
    st.p99 = Percentile(hist, t99);

    // Noise: mean absolute response of the second-difference mask (-1, 2, -1),
    // (2, -4, 2), (-1, 2, -1) over the flat interior pixels. The sum is kept
    // in 64 bits: a 32-bit one could overflow on large noisy frames.
    st.flat = StrengthMapState.flatThreshold;
    int64_t sum = 0, flatPixels = 0;
    for (int32_t y = 1; y + 1 < height; ++y) {
        const uint16_t* up = frame + static_cast<size_t>(y - 1) * w;
        const uint16_t* mid = frame + static_cast<size_t>(y) * w;
        const uint16_t* down = frame + static_cast<size_t>(y + 1) * w;
        const uint16_t* e = edge.data() + static_cast<size_t>(y) * w;
        for (int32_t x = 1; x + 1 < width; ++x) {
            if (e[x] >= st.flat) continue;
            const int32_t response = -up[x - 1] + 2 * up[x] - up[x + 1] + 2 * mid[x - 1] - 4 * mid[x] +
                                     2 * mid[x + 1] - down[x - 1] + 2 * down[x] - down[x + 1];
            sum += std::abs(response);
            flatPixels += 1;
        }
    }
    // A mean of responses of at most 16 x 65535 in magnitude fits 32 bits.
    st.noise = flatPixels == 0 ? 0 : static_cast<int32_t>(sum / flatPixels);

    st.lo = StrengthMapState.lowerBound;
    st.hi = StrengthMapState.upperBound;
    StrengthMapState = StrengthMapStateRecord{st.p1, st.p99, st.p70};

    const double scale = static_cast<double>(strengthGain) * static_cast<double>(st.noise);
    // hi and lo are percentiles of one frame (or both 0), so hi - lo + 1 >= 1.
    const double spread = static_cast<double>(st.hi - st.lo + 1);
    const double noise = static_cast<double>(st.noise);
    for (size_t i = 0; i < n; ++i) {
        double v = (static_cast<double>(edge[i] - st.lo) / spread) * scale;
        if (v != v) v = noise;  // only a hand-set state with hi < lo could give 0 / 0
        if (v > StrengthCap) v = StrengthCap;
        if (v < noise) v = noise;
        strength[i] = static_cast<int32_t>(v);  // within [noise, max(100, noise)]
    }
    return st;
}

}  // namespace irproc
