#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"
#include "tonemap/mixed_agc.h"

// map(src, dst, w, h, param) is the export or the plain reference of it.
template <class Map>
static void RunMixedAgc(benchmark::State& state, const TiaoGuangParam& p, Map map) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint16_t> src = scene;
    std::vector<uint8_t> dst(scene.size());
    for (auto _ : state) {
        map(src.data(), dst.data(), w, h, p);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}

static void BM_MixTiaoGuangDll(benchmark::State& state) {
    RunMixedAgc(state, irproc_test::DefaultParam(), MixTiaoGuangDll);
}
BENCHMARK(BM_MixTiaoGuangDll)->Apply(irproc_bench::FrameSizes);

// At the library's default parameters (those of the tool's agc stage: 0.5 %
// discards, plateau 20), fast path against reference.
template <bool Reference>
static void BM_MixTiaoGuangAgcStage(benchmark::State& state) {
    RunMixedAgc(state, irproc_default_param(),
                [](uint16_t* src, uint8_t* dst, int32_t w, int32_t h, const TiaoGuangParam& p) {
                    if (Reference)
                        irproc::MixTiaoGuangReference(src, dst, w, h, p);
                    else
                        MixTiaoGuangDll(src, dst, w, h, p);
                });
}
BENCHMARK(BM_MixTiaoGuangAgcStage<false>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_MixTiaoGuangAgcStage<true>)->Apply(irproc_bench::FrameSizes);
