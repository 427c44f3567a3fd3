// The bi-histogram tone mappers: BBHE_Y8, the BBHE mixed AGC and CLAHE.
#include <algorithm>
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
    // Three bytes per pixel are the 16-bit source sample plus the 8-bit result: 640 x 512 gives
    // 327680 pixels and 983040 bytes per iteration. Widening w first makes the product a 64-bit
    // one.
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}
BENCHMARK(BM_BBHE_Y8)->Apply(irproc_bench::FrameSizes);

static void BM_BBHE_MixTiaoGuangDll(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint8_t> dst(src.size());
    TiaoGuangParam p = irproc_test::DefaultParam();
    // At 5 per mille, 640 x 512 = 327680 pixels correspond to about 1638 pixels per end.
    p.upperDiscard = p.lowerDiscard = 5.0f;  // per mille
    p.adaptiveSplit = 1;
    for (auto _ : state) {
        BBHE_MixTiaoGuangDll(src.data(), dst.data(), w, h, p, nullptr);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}
BENCHMARK(BM_BBHE_MixTiaoGuangDll)->Apply(irproc_bench::FrameSizes);

// The fixed measuring window needs frames of at least 895 x 845.
static void BM_BBHE_MixTiaoGuangDll5286(benchmark::State& state) {
    // The size is fixed because FrameSizes would also ask for 640 x 512, which is below the
    // measuring window. The registration therefore passes no arguments, and state.range must not
    // be read here.
    const int32_t w = 1280, h = 1024;
    std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint8_t> dst(src.size());
    TiaoGuangParam p = irproc_test::DefaultParam();
    p.upperDiscard = p.lowerDiscard = 5.0f;  // per mille
    p.adaptiveSplit = 1;
    int32_t frameStats[5];
    for (auto _ : state) {
        BBHE_MixTiaoGuangDll5286(src.data(), dst.data(), w, h, p, frameStats);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}
BENCHMARK(BM_BBHE_MixTiaoGuangDll5286)->Unit(benchmark::kMillisecond);

// CLAHE over the mixed AGC's mapping, with the 2 x 2 grid and 1 % clip of
// the detail enhancement, and over a given base with an 8 x 8 grid.
static void BM_ClaheMappingDll(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const int32_t grid = static_cast<int32_t>(state.range(2));
    const uint8_t useDst = static_cast<uint8_t>(state.range(3));
    std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint8_t> base(src.size()), dst(src.size());
    const TiaoGuangParam p = irproc_test::DefaultParam();
    // The base is mapped once, outside the timed loop, so the AGC's own cost is not measured.
    MixTiaoGuangDll(src.data(), base.data(), w, h, p);
    for (auto _ : state) {
        // The CLAHE call leaves its result in dst, so the base has to be put back before the next
        // one; otherwise each iteration would equalise the previous output. This copy is part of
        // the measured time.
        if (useDst) std::copy(base.begin(), base.end(), dst.begin());
        ClaheMappingDll(src.data(), dst.data(), w, h, useDst, grid, 10, p);
        benchmark::DoNotOptimize(dst.data());
    }
    // Four bytes count the source, the base and the result. Both useDst settings report the same
    // figure, so their byte rates compare like their pixel rates.
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 4);
}
// The arguments are width, height, grid and useDst, in the order the function reads them: {640,
// 512, 8, 1} is an 8 x 8 grid over the copied base.
BENCHMARK(BM_ClaheMappingDll)
    ->Args({640, 512, 2, 0})
    ->Args({1280, 1024, 2, 0})
    ->Args({640, 512, 8, 1})
    ->Args({1280, 1024, 8, 1})
    ->Unit(benchmark::kMillisecond);
