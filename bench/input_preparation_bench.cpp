/*
 * Times three conversions that read one frame and write another. Each benchmark builds its source
 * once before the loop and never writes to it, so every iteration sees the same input with no
 * restoring copy in the timings. The destination is allocated up front and reused.
 */
#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"

static void BM_ImgPreProcess(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::RandomFrame(w, h, 3, 0, 65535);
    // Reads the same 16 bits as signed samples, so a word of 40000 arrives as -25536 and both
    // signs occur in the input.
    const std::vector<int16_t> src(reinterpret_cast<const int16_t*>(scene.data()),
                                   reinterpret_cast<const int16_t*>(scene.data()) + scene.size());
    std::vector<uint16_t> dst(scene.size());
    for (auto _ : state) {
        ImgPreProcess(src.data(), dst.data(), w, h);
        benchmark::DoNotOptimize(dst.data());
    }
    // The cast comes before the multiplication, so the pixel count is computed in 64 bits.
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 4);
}
BENCHMARK(BM_ImgPreProcess)->Apply(irproc_bench::FrameSizes);

static void BM_ImgDeMean(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 3);
    std::vector<uint16_t> dst(src.size());
    for (auto _ : state) {
        ImgDeMean(src.data(), dst.data(), w, h);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 4);
}
BENCHMARK(BM_ImgDeMean)->Apply(irproc_bench::FrameSizes);

static void BM_Mapping14to12(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 3);
    std::vector<uint16_t> dst(src.size());
    TiaoGuangParam p = irproc_test::DefaultParam();
    // One value for both ends; 5 per mille is 0.5 %.
    p.upperDiscard = p.lowerDiscard = 5.0f;  // per mille
    for (auto _ : state) {
        Mapping14to12(src.data(), dst.data(), w, h, p);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 4);
}
BENCHMARK(BM_Mapping14to12)->Apply(irproc_bench::FrameSizes);
