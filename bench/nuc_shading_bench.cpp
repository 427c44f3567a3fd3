// Scene-based non-uniformity correction and shading removal. Both work in
// place, so every iteration first copies its input frame (included in the
// timings).
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"

namespace {

// moving = 1: two scenes alternate, so every call learns; moving = 0: the
// same frame repeats, so after the first call only the map is applied.
void NucBilIntensityBench(benchmark::State& state, bool moving) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scenes[2] = {irproc_test::ThermalScene(w, h, 7, 0), irproc_test::ThermalScene(w, h, 8, 20)};
    std::vector<uint16_t> frame(scenes[0].size());
    std::memcpy(frame.data(), scenes[0].data(), frame.size() * sizeof(uint16_t));
    NucBilIntensity(frame.data(), w, h, 0);
    int k = 0;
    for (auto _ : state) {
        k = moving ? 1 - k : 0;
        std::memcpy(frame.data(), scenes[k].data(), frame.size() * sizeof(uint16_t));
        NucBilIntensity(frame.data(), w, h, 1);
        benchmark::DoNotOptimize(frame.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 4);
}

void BM_NucBilIntensityMoving(benchmark::State& state) { NucBilIntensityBench(state, true); }
void BM_NucBilIntensityStill(benchmark::State& state) { NucBilIntensityBench(state, false); }

void BM_DeGuoGai(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    // A smooth shading shape, and a scene carrying 1.3 times it.
    std::vector<uint16_t> shading(static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const double dx = (x - 0.5 * w) / w, dy = (y - 0.5 * h) / h;
            shading[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(8000.0 + 1200.0 * (dx * dx + dy * dy));
        }
    std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 9);
    for (size_t i = 0; i < scene.size(); ++i) scene[i] = static_cast<uint16_t>(scene[i] + 1.3 * (shading[i] - 8000.0));
    std::vector<uint16_t> frame = scene;
    DeGuoGai(frame.data(), w, h, 1, shading.data());
    for (auto _ : state) {
        std::memcpy(frame.data(), scene.data(), frame.size() * sizeof(uint16_t));
        DeGuoGai(frame.data(), w, h, 0, nullptr);
        benchmark::DoNotOptimize(frame.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 6);
}

}  // namespace

BENCHMARK(BM_NucBilIntensityMoving)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_NucBilIntensityStill)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_DeGuoGai)->Apply(irproc_bench::FrameSizes);
