#include <cstring>
#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"

// Both reductions work in place: every iteration reduces a fresh copy of the
// scene (the copy is part of the time). Parameters of the tool's nbit stage
// with statistics on every second pixel of every second row.
static void BM_NbitDeStripe(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 5);
    std::vector<uint16_t> image(scene.size());
    for (auto _ : state) {
        std::memcpy(image.data(), scene.data(), scene.size() * sizeof(uint16_t));
        NbitDeStripe(image.data(), w, h, 10, 2, 5, 5, 50, 50, 100, 15, 2048, 250);
        benchmark::DoNotOptimize(image.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 4);
}
BENCHMARK(BM_NbitDeStripe)->Apply(irproc_bench::FrameSizes);

static void BM_NUCto10bitDeStripe(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 5);
    const std::vector<uint16_t> offset = irproc_test::RandomFrame(w, h, 6, 0, 40);
    const std::vector<uint16_t> gain = irproc_test::RandomFrame(w, h, 7, 7800, 8600);
    std::vector<uint16_t> image(scene.size());
    for (auto _ : state) {
        std::memcpy(image.data(), scene.data(), scene.size() * sizeof(uint16_t));
        NUCto10bitDeStripe(image.data(), w, h, offset.data(), gain.data(), 0, 10, 2, 5, 5, 50, 50, 100, 15, 2048,
                           250);
        benchmark::DoNotOptimize(image.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 8);
}
BENCHMARK(BM_NUCto10bitDeStripe)->Apply(irproc_bench::FrameSizes);
