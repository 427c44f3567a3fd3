#include <random>
#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"

namespace {

// A thermal scene with a fixed offset per column, the input these routines
// are made for. Each iteration starts from the same striped frame.
std::vector<uint16_t> StripedScene(int32_t w, int32_t h) {
    std::vector<uint16_t> f = irproc_test::ThermalScene(w, h, 11);
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> stripe(0, 24);
    for (int32_t x = 0; x < w; ++x) {
        const int o = stripe(rng);
        for (int32_t y = 0; y < h; ++y) f[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(f[static_cast<size_t>(y) * w + x] + o);
    }
    return f;
}

template <class Call>
void RunStripeBench(benchmark::State& state, Call call) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = StripedScene(w, h);
    std::vector<uint16_t> image(scene.size());
    for (auto _ : state) {
        state.PauseTiming();
        image = scene;
        state.ResumeTiming();
        call(image.data(), w, h);
        benchmark::DoNotOptimize(image.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 4);
}

}  // namespace

static void BM_RemoveVecStripeNoise(benchmark::State& state) {
    RunStripeBench(state, [](uint16_t* f, int32_t w, int32_t h) { RemoveVecStripeNoise(f, w, h, 20, 9, 3000, 20); });
}
BENCHMARK(BM_RemoveVecStripeNoise)->Apply(irproc_bench::FrameSizes);

// The command-line tool's defaults (strength 100, window 15), and strength 60.
static void BM_RemoveVecStripeNoiseToolDefaults(benchmark::State& state) {
    RunStripeBench(state,
                   [](uint16_t* f, int32_t w, int32_t h) { RemoveVecStripeNoise(f, w, h, 100, 15, 2048, 250); });
}
BENCHMARK(BM_RemoveVecStripeNoiseToolDefaults)->Apply(irproc_bench::FrameSizes);

static void BM_RemoveVecStripeNoiseStrength60(benchmark::State& state) {
    RunStripeBench(state,
                   [](uint16_t* f, int32_t w, int32_t h) { RemoveVecStripeNoise(f, w, h, 60, 15, 2048, 250); });
}
BENCHMARK(BM_RemoveVecStripeNoiseStrength60)->Apply(irproc_bench::FrameSizes);

static void BM_RemoveVecStripeNoise10bit(benchmark::State& state) {
    RunStripeBench(state,
                   [](uint16_t* f, int32_t w, int32_t h) { RemoveVecStripeNoise10bit(f, w, h, 20, 9, 3000, 20, 14); });
}
BENCHMARK(BM_RemoveVecStripeNoise10bit)->Apply(irproc_bench::FrameSizes);

static void BM_RemoveVecStripeNoiseByFourPart(benchmark::State& state) {
    RunStripeBench(state, [](uint16_t* f, int32_t w, int32_t h) {
        RemoveVecStripeNoiseByFourPart(f, w, h, 20, 9, 3000, 20);
    });
}
BENCHMARK(BM_RemoveVecStripeNoiseByFourPart)->Apply(irproc_bench::FrameSizes);

static void BM_RemoveVecStripeNoiseByFourPart10bit(benchmark::State& state) {
    RunStripeBench(state, [](uint16_t* f, int32_t w, int32_t h) {
        RemoveVecStripeNoiseByFourPart10bit(f, w, h, 20, 9, 3000, 20, 14);
    });
}
BENCHMARK(BM_RemoveVecStripeNoiseByFourPart10bit)->Apply(irproc_bench::FrameSizes);

static void BM_RemoveVecStripeNoiseOneByOne(benchmark::State& state) {
    RunStripeBench(state, [](uint16_t* f, int32_t w, int32_t h) {
        RemoveVecStripeNoiseOneByOne(f, w, h, 10, 9, 2000, 20);
    });
}
BENCHMARK(BM_RemoveVecStripeNoiseOneByOne)->Apply(irproc_bench::FrameSizes);
