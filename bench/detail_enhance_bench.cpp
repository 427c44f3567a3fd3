/*
 * Times eight detail enhancement routines through one shared runner, which builds the scene and
 * parameters, restores the source before each call and reports throughput. Each benchmark supplies
 * only a lambda that adapts its routine's argument list to the common signature of source,
 * destination, size and parameters. The restore runs inside the timed loop, so its cost is part of
 * every figure. The last benchmark also prepares its input within the lambda, which adds to its
 * time.
 */
#include <functional>
#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"

// The range-filter, Laplacian and multi-scale detail enhancements of a
// realistic 14-bit scene at the command-line tool's defaults. Each iteration
// works on a fresh copy of the scene (the multi-scale routine smooths it in
// place), so every call sees the same frame.

namespace {

using Enhance = std::function<void(uint16_t*, uint8_t*, int32_t, int32_t, const TiaoGuangParam&)>;

void RunEnhance(benchmark::State& state, const Enhance& enhance) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 7);
    TiaoGuangParam p = irproc_test::DefaultParam();
    // These two overrides of the defaults reach every routine, so changing them shifts all the
    // results of this group.
    p.claheTileGrid = 4;
    p.rangeSigma = 20;
    // Starts empty: the first iteration allocates it and later assignments reuse the storage.
    std::vector<uint16_t> src;
    std::vector<uint8_t> dst(scene.size());
    for (auto _ : state) {
        // This copy moves 655360 bytes per iteration at 640 x 512.
        src = scene;
        enhance(src.data(), dst.data(), w, h, p);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}

}  // namespace

static void BM_IDE_Enhancement_BFDll(benchmark::State& state) {
    RunEnhance(state, [](uint16_t* s, uint8_t* d, int32_t w, int32_t h, const TiaoGuangParam& p) {
        IDE_Enhancement_BFDll(s, d, w, h, 5, p, nullptr, 50, 0);
    });
}
BENCHMARK(BM_IDE_Enhancement_BFDll)->Apply(irproc_bench::FrameSizes);

static void BM_IDE_Kestin_BFDll(benchmark::State& state) {
    RunEnhance(state, [](uint16_t* s, uint8_t* d, int32_t w, int32_t h, const TiaoGuangParam& p) {
        IDE_Kestin_BFDll(s, d, w, h, 0, p, nullptr, 2, 0);
    });
}
BENCHMARK(BM_IDE_Kestin_BFDll)->Apply(irproc_bench::FrameSizes);

static void BM_IDE_MSR_BFDll(benchmark::State& state) {
    RunEnhance(state, [](uint16_t* s, uint8_t* d, int32_t w, int32_t h, const TiaoGuangParam& p) {
        // A local set afresh on each call, so a value written through the pointer cannot carry
        // over into the next iteration.
        int32_t ref = 1024;
        IDE_MSR_BFDll(s, d, w, h, 5, p, &ref);
    });
}
BENCHMARK(BM_IDE_MSR_BFDll)->Apply(irproc_bench::FrameSizes);

static void BM_IDE_Enhance_BiFilterDll(benchmark::State& state) {
    RunEnhance(state, [](uint16_t* s, uint8_t* d, int32_t w, int32_t h, const TiaoGuangParam& p) {
        int32_t ref = 500;
        IDE_Enhance_BiFilterDll(s, d, w, h, 0, p, &ref, 5);
    });
}
BENCHMARK(BM_IDE_Enhance_BiFilterDll)->Apply(irproc_bench::FrameSizes);

static void BM_IDE_Enhance_LaplasDll(benchmark::State& state) {
    RunEnhance(state, [](uint16_t* s, uint8_t* d, int32_t w, int32_t h, const TiaoGuangParam& p) {
        int32_t ref = 500;
        IDE_Enhance_LaplasDll(s, d, w, h, 0, p, &ref, 1);
    });
}
BENCHMARK(BM_IDE_Enhance_LaplasDll)->Apply(irproc_bench::FrameSizes);

static void BM_IDE_Enhancement_SobelDll(benchmark::State& state) {
    RunEnhance(state, [](uint16_t* s, uint8_t* d, int32_t w, int32_t h, const TiaoGuangParam& p) {
        IDE_Enhancement_SobelDll(s, d, w, h, p, nullptr, 0, 0);
    });
}
BENCHMARK(BM_IDE_Enhancement_SobelDll)->Apply(irproc_bench::FrameSizes);

static void BM_IDE_MultiScaleEnhanceDll(benchmark::State& state) {
    RunEnhance(state, [](uint16_t* s, uint8_t* d, int32_t w, int32_t h, const TiaoGuangParam& p) {
        IDE_MultiScaleEnhanceDll(s, d, w, h, 3, 1.5f, 1.5f, 1.0f, p, nullptr, 0, 2, 0);
    });
}
BENCHMARK(BM_IDE_MultiScaleEnhanceDll)->Apply(irproc_bench::FrameSizes);

static void BM_IDE_MSR_BFDll_Y8(benchmark::State& state) {
    // The destination stays unnamed because the image is handed over in s alone.
    RunEnhance(state, [](uint16_t* s, uint8_t*, int32_t w, int32_t h, const TiaoGuangParam& p) {
        // An 8-bit image in 16-bit words with a uniform flatness map.
        static std::vector<int32_t> map;
        // Being static, the map keeps its storage between calls, while assign resizes it to the
        // current frame and resets every entry to 2048. The refill is timed.
        map.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 2048);
        // Dropping six bits takes 14-bit samples to 8 bits: 16383 becomes 255 and 8000 becomes
        // 125. It rewrites s in place, which works only because the runner restores the scene each
        // time; otherwise the samples would shrink again with every iteration.
        for (size_t i = 0; i < map.size(); ++i) s[i] = static_cast<uint16_t>(s[i] >> 6);
        IDE_MSR_BFDll_Y8(s, 0, w, h, 0, 0, 1.0f, 0, p, 0, map.data(), 0, 0, 0, 0);
    });
}
BENCHMARK(BM_IDE_MSR_BFDll_Y8)->Apply(irproc_bench::FrameSizes);
