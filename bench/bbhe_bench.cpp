// The bi-histogram tone mappers: BBHE_Y8, the BBHE mixed AGC and CLAHE.
#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"

static void BM_BBHE_Y8(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint8_t> dst(src.size());
    const TiaoGuangParam p = irproc_test::DefaultParam();
    for (auto _ : state) {
        BBHE_Y8(src.data(), dst.data(), w, h, p);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}
BENCHMARK(BM_BBHE_Y8)->Apply(irproc_bench::FrameSizes);

static void BM_BBHE_MixTiaoGuangDll(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint8_t> dst(src.size());
    TiaoGuangParam p = irproc_test::DefaultParam();
    p.upperDiscard = p.lowerDiscard = 5.0f;  // per mille
    p.adaptiveSplit = 1;
    for (auto _ : state) {
        BBHE_MixTiaoGuangDll(src.data(), dst.data(), w, h, p, nullptr);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}
BENCHMARK(BM_BBHE_MixTiaoGuangDll)->Apply(irproc_bench::FrameSizes);
