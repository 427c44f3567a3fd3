#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"

static void BM_MixTiaoGuangDll(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint16_t> src = scene;
    std::vector<uint8_t> dst(scene.size());
    const TiaoGuangParam p = irproc_test::DefaultParam();
    for (auto _ : state) {
        MixTiaoGuangDll(src.data(), dst.data(), w, h, p);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}
BENCHMARK(BM_MixTiaoGuangDll)->Apply(irproc_bench::FrameSizes);
