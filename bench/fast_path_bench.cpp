// Each fast path of the library against its plain reference, at the command
// line tool's defaults where it has them: what the fast path buys.
#include <algorithm>
#include <vector>

#include "bench_support.h"
#include "defect/defect_mask.h"
#include "defect/shading_removal.h"
#include "defect/spatial_bad_pixels.h"
#include "defect/temporal_bad_pixels.h"
#include "enhance/detail_filters.h"
#include "frame/gauss_table.h"
#include "frame/range_weights.h"
#include "nuc/scene_nuc.h"
#include "stripe/horizontal_stripes.h"
#include "support/frames.h"

namespace {

// Runs call(frame, output, w, h) on a thermal scene of the benchmark's size;
// the scene is not changed by any call.
template <class Call>
void RunOnScene(benchmark::State& state, Call call) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = irproc_test::ThermalScene(w, h, 21);
    std::vector<uint16_t> out(scene.size()), out2(scene.size());
    for (auto _ : state) {
        call(scene.data(), out.data(), out2.data(), w, h);
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(out2.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 6);
}

// The vertical stripe smoothing (strength 100, window 15).
template <bool Reference>
void BM_StripeSmoothLinear(benchmark::State& state) {
    RunOnScene(state, [](const uint16_t* f, uint16_t* s, uint16_t* m, int32_t w, int32_t h) {
        if (Reference)
            irproc::StripeSmoothLinearReference(f, s, m, w, h, 15, 1, 100);
        else
            irproc::StripeSmoothLinear(f, s, m, w, h, 15, 1, 100);
    });
}

// The horizontal stripe smoothing (sigma 40, window 21): the reference, the
// scalar pairs form (no sigma hint) and the vector form (the export's path).
enum class HorPath { Reference, ScalarPairs, Vector };
template <HorPath Path>
void BM_HorStripeSmooth(benchmark::State& state) {
    static std::vector<uint16_t> table(irproc::HorStripeGaussTableSize);
    irproc::BuildStripeGaussTable(table.data(), irproc::HorStripeGaussTableSize, 40);
    RunOnScene(state, [](const uint16_t* f, uint16_t* s, uint16_t* m, int32_t w, int32_t h) {
        if (Path == HorPath::Reference)
            irproc::HorStripeSmoothReference(f, s, m, w, h, 21, table.data());
        else
            irproc::HorStripeSmooth(f, s, m, w, h, 21, table.data(), irproc::HorStripeRingBudget,
                                    Path == HorPath::Vector ? 40 : 0);
    });
}

// The unsharp blur (7 x 7 Gaussian of sigma 1.5).
template <bool Reference>
void BM_KernelSmooth(benchmark::State& state) {
    static uint16_t kernel[irproc::DetailKernelCapacity];
    irproc::GaussKernel(kernel, 7, 1.5);
    RunOnScene(state, [](const uint16_t* f, uint16_t* s, uint16_t*, int32_t w, int32_t h) {
        if (Reference)
            irproc::KernelSmoothReference(f, s, kernel, w, h, 7);
        else
            irproc::KernelSmooth(f, s, kernel, w, h, 7);
    });
}

// The spatial defect detection (threshold 2000) from an empty mask; the
// scene has no defect, so the mask stays empty from call to call.
template <bool Reference>
void BM_SpatialDetectDefects(benchmark::State& state) {
    irproc::DefectMask = {};
    RunOnScene(state, [](const uint16_t* f, uint16_t*, uint16_t*, int32_t w, int32_t h) {
        benchmark::DoNotOptimize(Reference ? irproc::SpatialDetectDefectsReference(f, w, h, 2000)
                                           : irproc::SpatialDetectDefects(f, w, h, 2000));
    });
}

// One learning pass of the scene-based NUC.
template <bool Reference>
void BM_NucUpdateOffsets(benchmark::State& state) {
    RunOnScene(state, [](const uint16_t* f, uint16_t*, uint16_t*, int32_t w, int32_t h) {
        std::copy(f + 1, f + static_cast<size_t>(w) * h, irproc::NucCorrectedFrame.begin());
        if (Reference)
            irproc::NucUpdateOffsetsReference(f, irproc::NucCorrectedFrame.data(), irproc::NucOffsetMap.data(), w,
                                              h - 1);
        else
            irproc::NucUpdateOffsets(f, w, h - 1);
    });
}

// The spatial replacement of a mask with one mark in about every thousand
// pixels (the marks' samples are replaced in the scene copy each call).
template <bool Reference>
void BM_SpatialReplaceDefects(benchmark::State& state) {
    irproc::DefectMask = {};
    for (int32_t i = 7; i < static_cast<int32_t>(state.range(0) * state.range(1)); i += 997) irproc::DefectMask.entry[i] = 1;
    RunOnScene(state, [](const uint16_t* f, uint16_t* out, uint16_t*, int32_t w, int32_t h) {
        std::copy(f, f + static_cast<size_t>(w) * h, out);
        if (Reference)
            irproc::SpatialReplaceDefectsReference(out, w, h);
        else
            irproc::SpatialReplaceDefects(out, w, h);
    });
    irproc::DefectMask = {};
}

// The temporal detector's scan frame (3 x 3 window) over the scene's padded
// frame.
template <bool Reference>
void BM_TemporalScanCandidates(benchmark::State& state) {
    RunOnScene(state, [](const uint16_t* f, uint16_t*, uint16_t*, int32_t w, int32_t h) {
        static std::vector<uint16_t> padded;
        padded.resize(static_cast<size_t>(w + 2) * (h + 2));
        irproc::BuildPaddedFrame(f, w, h, 1, padded.data());
        if (Reference)
            irproc::ScanCandidatesReference(padded.data(), w, h, 3);
        else
            irproc::ScanCandidates(padded.data(), w, h, 3);
    });
    state.counters["candidates"] = irproc::TemporalDetector.candidateCount;
}

// The shading removal's two passes: the block statistics against a smooth
// loaded template, and the subtraction of the scaled deviation.
template <bool Reference>
void BM_ShadingBlockStatistics(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> shading = irproc_test::ThermalScene(w, h, 22);
    irproc::ShadingLoadTemplate(shading.data(), w * h);
    RunOnScene(state, [](const uint16_t* f, uint16_t*, uint16_t*, int32_t w, int32_t h) {
        benchmark::DoNotOptimize(Reference ? irproc::ShadingBlockStatisticsReference(f, w, h)
                                           : irproc::ShadingBlockStatistics(f, w, h));
    });
}

template <bool Reference>
void BM_ShadingSubtract(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> shading = irproc_test::ThermalScene(w, h, 22);
    irproc::ShadingLoadTemplate(shading.data(), w * h);
    RunOnScene(state, [](const uint16_t* f, uint16_t* out, uint16_t*, int32_t w, int32_t h) {
        std::copy(f, f + static_cast<size_t>(w) * h, out);
        if (Reference)
            irproc::ShadingSubtractReference(out, w * h, 1.3);
        else
            irproc::ShadingSubtract(out, w * h, 1.3);
    });
}

}  // namespace

BENCHMARK(BM_StripeSmoothLinear<false>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_StripeSmoothLinear<true>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_HorStripeSmooth<HorPath::Vector>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_HorStripeSmooth<HorPath::ScalarPairs>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_HorStripeSmooth<HorPath::Reference>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_KernelSmooth<false>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_KernelSmooth<true>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_SpatialDetectDefects<false>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_SpatialDetectDefects<true>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_NucUpdateOffsets<false>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_NucUpdateOffsets<true>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_SpatialReplaceDefects<false>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_SpatialReplaceDefects<true>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_TemporalScanCandidates<false>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_TemporalScanCandidates<true>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_ShadingBlockStatistics<false>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_ShadingBlockStatistics<true>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_ShadingSubtract<false>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_ShadingSubtract<true>)->Apply(irproc_bench::FrameSizes);
