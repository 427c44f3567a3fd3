/*
 * Times three sharpening routines by two paths. The two that overwrite their frame share one
 * template, which receives the call as a lambda holding the fixed parameters. The third writes its
 * result to a separate 32-bit buffer, so it has a loop of its own and needs no copy of the scene.
 */
#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"

// Laplace sharpening of a realistic 14-bit scene: each iteration sharpens a
// fresh copy, so every call sees the same frame.

namespace {

template <class Sharpen>
void RunSharpen(benchmark::State& state, Sharpen sharpen) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint16_t> f;
    for (auto _ : state) {
        // Inside the timed span, so the copy counts in the result. The size never changes, so
        // after the first iteration the vector reuses its storage.
        f = scene;
        sharpen(f.data(), w, h);
        benchmark::DoNotOptimize(f.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 4);
}

}  // namespace

static void BM_LaplaceSharpenDll(benchmark::State& state) {
    RunSharpen(state, [](uint16_t* f, int32_t w, int32_t h) { LaplaceSharpenDll(f, w, h, 1, 2, 3); });
}
BENCHMARK(BM_LaplaceSharpenDll)->Apply(irproc_bench::FrameSizes);

static void BM_LaplaceSharpenOrgDll(benchmark::State& state) {
    RunSharpen(state, [](uint16_t* f, int32_t w, int32_t h) { LaplaceSharpenOrgDll(f, w, h, 2); });
}
BENCHMARK(BM_LaplaceSharpenOrgDll)->Apply(irproc_bench::FrameSizes);

static void BM_LaplaceSharpenHighDll(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 7);
    // One 32-bit value per pixel, allocated before the loop and overwritten by each call.
    std::vector<int32_t> detail(scene.size());
    for (auto _ : state) {
        LaplaceSharpenHighDll(scene.data(), detail.data(), w, h, 1, 1);
        benchmark::DoNotOptimize(detail.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 6);
}
BENCHMARK(BM_LaplaceSharpenHighDll)->Apply(irproc_bench::FrameSizes);
