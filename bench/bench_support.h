// Shared helpers of the benchmarks: frame sizes and throughput counters.
#ifndef IRPROC_BENCH_SUPPORT_H
#define IRPROC_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdint>

namespace irproc_bench {

// The two sensor formats every routine is measured on.
inline void FrameSizes(benchmark::internal::Benchmark* b) {
    b->Args({640, 512})->Args({1280, 1024})->Unit(benchmark::kMillisecond);
}

// Reports pixels per second and the bytes of the frames a call touches.
inline void SetPixelCounters(benchmark::State& state, int64_t pixels, int64_t bytesPerPixel) {
    state.SetItemsProcessed(state.iterations() * pixels);
    state.SetBytesProcessed(state.iterations() * pixels * bytesPerPixel);
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pixels), benchmark::Counter::kIsRate);
}

}  // namespace irproc_bench

#endif
