// Flat-field (two-point) correction, with and without a gain map. It works
// in place, so every iteration first copies its input frame (included in
// the timings).
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"

namespace {

void FlatFieldBench(benchmark::State& state, bool withGain) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 5);
    const std::vector<uint16_t> offset = irproc_test::RandomFrame(w, h, 6, 5800, 6200);
    const std::vector<uint16_t> gain = irproc_test::RandomFrame(w, h, 7, 7800, 8600);
    std::vector<uint16_t> frame(scene.size());
    for (auto _ : state) {
        std::memcpy(frame.data(), scene.data(), frame.size() * sizeof(uint16_t));
        irproc_flat_field(frame.data(), w, h, offset.data(), withGain ? gain.data() : nullptr, 6000, IRPROC_14BIT_MAX);
        benchmark::DoNotOptimize(frame.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, withGain ? 8 : 6);
}

void BM_FlatFieldOffsetGain(benchmark::State& state) { FlatFieldBench(state, true); }
void BM_FlatFieldOffsetOnly(benchmark::State& state) { FlatFieldBench(state, false); }

}  // namespace

BENCHMARK(BM_FlatFieldOffsetGain)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_FlatFieldOffsetOnly)->Apply(irproc_bench::FrameSizes);
