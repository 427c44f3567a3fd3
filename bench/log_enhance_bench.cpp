#include <cstring>
#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"

// LogEnhanceLinear re-centres its input in place, so every iteration maps a
// fresh copy of a scene centred on 32768 (the copy is part of the time).
static void BM_LogEnhanceLinear(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 7);
    for (uint16_t& s : scene) s = static_cast<uint16_t>(s + 24576);
    std::vector<uint16_t> src(scene.size());
    std::vector<uint8_t> dst(scene.size());
    for (auto _ : state) {
        std::memcpy(src.data(), scene.data(), scene.size() * sizeof(uint16_t));
        LogEnhanceLinear(src.data(), dst.data(), w, h);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}
BENCHMARK(BM_LogEnhanceLinear)->Apply(irproc_bench::FrameSizes);
