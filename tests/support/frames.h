// Shared fixtures of the test programs: synthetic frames and parameter sets.
#ifndef IRPROC_TESTS_SUPPORT_FRAMES_H
#define IRPROC_TESTS_SUPPORT_FRAMES_H

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "irproc.h"

namespace irproc_test {

// Uniform random samples in [lo, hi].
inline std::vector<uint16_t> RandomFrame(int32_t width, int32_t height, uint32_t seed, int lo = 0, int hi = 16383) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    std::vector<uint16_t> f(static_cast<size_t>(width) * height);
    for (auto& v : f) v = static_cast<uint16_t>(dist(rng));
    return f;
}

// A realistic 14-bit thermal scene: a warm gradient, a few blobs, fine
// texture and detector noise.
inline std::vector<uint16_t> ThermalScene(int32_t width, int32_t height, uint32_t seed, int frame = 0) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    std::vector<uint16_t> f(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            double v = 6000.0 + 1500.0 * y / height + 400.0 * x / width;
            const double cx = width * (0.3 + 0.01 * frame), cy = height * 0.5;
            const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (0.02 * width * height);
            v += 2500.0 * std::exp(-r2);
            v += 60.0 * std::sin(x * 0.7) * std::cos(y * 0.45);
            v += noise(rng);
            f[static_cast<size_t>(y) * width + x] = static_cast<uint16_t>(std::lround(std::fmin(std::fmax(v, 0.0), 16383.0)));
        }
    }
    return f;
}

// The parameter set of the worked tone-mapping examples: 14-bit data, 1 %
// discards, full-range output, mid brightness and contrast, automatic mix.
inline TiaoGuangParam DefaultParam() {
    TiaoGuangParam p{};
    p.dataMode = 1;
    p.upperDiscard = 1.0f;
    p.lowerDiscard = 1.0f;
    p.linearAnchor = 1;
    p.mixMode = 2;
    p.usePrevStats = 0;
    p.outLevels = 256;
    p.hePlateau = 100;
    p.brightness = 50;
    p.contrast = 50;
    p.maxGain = 100;
    p.detailGain = 1.0f;
    p.claheClip = 20;
    p.rangeSigma = 50;
    p.adaptiveSplit = 0;
    p.claheTileGrid = 8;
    p.splitLevel = 128;
    p.lowerPlateau = 100;
    p.upperPlateau = 100;
    return p;
}

}  // namespace irproc_test

#endif
