/*
 * Times the temporal noise filter and the stripe routines on synthetic thermal frames whose size
 * comes from the benchmark arguments. The temporal cases share one runner, which loads an input
 * frame with the clock paused, times one call, and relies on state the filter carries over from
 * the preceding call. The stripe cases restart from one scene at every iteration, so their
 * repetitions do the same work. Fast paths and plain references get equal inputs and parameters,
 * which keeps their times comparable.
 */
#include <vector>

#include "bench_support.h"
#include "frame/gauss_table.h"
#include "irproc.h"
#include "stripe/horizontal_stripes.h"
#include "stripe/temporal_noise_filter.h"
#include "support/frames.h"

// Each iteration filters the next of two alternating frames of a moving
// scene, so the filter blends with a real previous output rather than an
// identical one. step(frame, w, h, sigma) is the export, or one filtering
// step of its fast path or of its reference.
template <class Step>
static void RunTimeNoiseFilter(benchmark::State& state, int32_t sigma, Step step) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> a = irproc_test::ThermalScene(w, h, 7, 0), b = irproc_test::ThermalScene(w, h, 8, 1);
    std::vector<uint16_t> frame = a;
    // Untimed call that gives the filter a previous output before the first measured step. It goes
    // through the export in the reference runs too, so both variants are primed the same way.
    TimeNoiseFliterDll(frame.data(), w, h, sigma, 0);
    bool odd = false;
    for (auto _ : state) {
        state.PauseTiming();
        // The first pass takes b because the priming call consumed a; after that the two swap, so
        // no step gets the same input as the step before it. The sizes match, so the assignment
        // reuses the storage.
        frame = odd ? a : b;
        odd = !odd;
        state.ResumeTiming();
        step(frame.data(), w, h, sigma);
        benchmark::DoNotOptimize(frame.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 2);
}

static void BM_TimeNoiseFliterDll(benchmark::State& state, int32_t sigma) {
    RunTimeNoiseFilter(state, sigma,
                       [](uint16_t* f, int32_t w, int32_t h, int32_t s) { TimeNoiseFliterDll(f, w, h, s, 0); });
}
BENCHMARK_CAPTURE(BM_TimeNoiseFliterDll, sigma20, 20)->Apply(irproc_bench::FrameSizes);
BENCHMARK_CAPTURE(BM_TimeNoiseFliterDll, sigma30, 30)->Apply(irproc_bench::FrameSizes);

// The filtering step alone, fast path against reference.
template <bool Reference>
static void BM_TimeNoiseFilterStep(benchmark::State& state) {
    // Reference is a template constant, so the lambda needs no capture and the choice costs no
    // run-time flag in the measured step.
    RunTimeNoiseFilter(state, 30, [](uint16_t* f, int32_t w, int32_t h, int32_t s) {
        if (Reference)
            irproc::TimeNoiseFilterStepReference(f, w, h, s);
        else
            irproc::TimeNoiseFilterStep(f, w, h, s);
    });
}
BENCHMARK(BM_TimeNoiseFilterStep<false>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_TimeNoiseFilterStep<true>)->Apply(irproc_bench::FrameSizes);

static void BM_RemoveHorStripeNoise(benchmark::State& state, int32_t sigma, int32_t windowHeight,
                                    int32_t weightThreshold, int32_t limit) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint16_t> frame = scene;
    for (auto _ : state) {
        state.PauseTiming();
        // The routine overwrites the frame, so without this copy the second iteration would filter
        // an already corrected image.
        frame = scene;
        state.ResumeTiming();
        RemoveHorStripeNoise(frame.data(), w, h, sigma, windowHeight, weightThreshold, limit);
        benchmark::DoNotOptimize(frame.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 2);
}
BENCHMARK_CAPTURE(BM_RemoveHorStripeNoise, window9, 20, 9, 2000, 30)->Apply(irproc_bench::FrameSizes);
// The command-line tool's defaults: sigma 40, a window of 21 rows; the
// demo's other two windows and the window of OpenCV's 7 x 1 counterpart.
BENCHMARK_CAPTURE(BM_RemoveHorStripeNoise, tool_defaults, 40, 21, 2048, 60)->Apply(irproc_bench::FrameSizes);
BENCHMARK_CAPTURE(BM_RemoveHorStripeNoise, sigma40_window9, 40, 9, 2048, 60)->Apply(irproc_bench::FrameSizes);
BENCHMARK_CAPTURE(BM_RemoveHorStripeNoise, sigma40_window7, 40, 7, 2048, 60)->Apply(irproc_bench::FrameSizes);
BENCHMARK_CAPTURE(BM_RemoveHorStripeNoise, sigma40_window5, 40, 5, 2048, 60)->Apply(irproc_bench::FrameSizes);

// The same steps through the plain references (smoothing, row offsets,
// correction), for the fast path's gain in the same run.
static void BM_RemoveHorStripeNoiseReference(benchmark::State& state, int32_t sigma, int32_t windowHeight,
                                             int32_t weightThreshold, int32_t limit) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint16_t> frame = scene, table(irproc::HorStripeGaussTableSize);
    // The table takes nothing from the frame, so it is built once before the loop and stays out of
    // the measured time, whereas the export is handed sigma on each call.
    irproc::BuildStripeGaussTable(table.data(), irproc::HorStripeGaussTableSize, sigma);
    for (auto _ : state) {
        state.PauseTiming();
        frame = scene;
        state.ResumeTiming();
        const size_t n = frame.size();
        // These buffers are allocated and zero-filled with the clock running, so their cost counts
        // towards the reference time at every iteration.
        std::vector<uint16_t> smoothed(n), meanWeight(n);
        std::vector<int32_t> offsets(static_cast<size_t>(h));
        // The data fixes the order: smoothing fills smoothed and meanWeight, the next step turns
        // them into one offset per row, and the correction comes last because it rewrites the
        // frame the other two take as input.
        irproc::HorStripeSmoothReference(frame.data(), smoothed.data(), meanWeight.data(), w, h, windowHeight,
                                         table.data());
        irproc::HorStripeRowOffsetsReference(frame.data(), smoothed.data(), meanWeight.data(), w, h,
                                             weightThreshold, limit, offsets.data());
        irproc::HorStripeCorrectReference(frame.data(), w, h, offsets.data());
        benchmark::DoNotOptimize(frame.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 2);
}
// The values are sigma, windowHeight, weightThreshold and limit, equal to those of the
// BM_RemoveHorStripeNoise case of the same name; changing one side only would make the two times
// incomparable.
BENCHMARK_CAPTURE(BM_RemoveHorStripeNoiseReference, tool_defaults, 40, 21, 2048, 60)
    ->Apply(irproc_bench::FrameSizes);
BENCHMARK_CAPTURE(BM_RemoveHorStripeNoiseReference, sigma40_window9, 40, 9, 2048, 60)
    ->Apply(irproc_bench::FrameSizes);
BENCHMARK_CAPTURE(BM_RemoveHorStripeNoiseReference, sigma40_window7, 40, 7, 2048, 60)
    ->Apply(irproc_bench::FrameSizes);
BENCHMARK_CAPTURE(BM_RemoveHorStripeNoiseReference, sigma40_window5, 40, 5, 2048, 60)
    ->Apply(irproc_bench::FrameSizes);

static void BM_VexaDeStripe(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint16_t> frame = scene;
    for (auto _ : state) {
        state.PauseTiming();
        frame = scene;
        state.ResumeTiming();
        VexaDeStripe(frame.data(), w, h, 20, 30);
        benchmark::DoNotOptimize(frame.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 2);
}
BENCHMARK(BM_VexaDeStripe)->Apply(irproc_bench::FrameSizes);
