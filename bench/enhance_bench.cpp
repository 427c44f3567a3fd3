#include <vector>

#include "bench_support.h"
#include "enhance/detail_filters.h"
#include "enhance/gaussian_detail_enhance.h"
#include "enhance/gaussian_detail_enhance_simd.h"
#include "irproc.h"
#include "support/frames.h"

// Gaussian unsharp enhancement of a realistic 14-bit scene. Every call maps
// the same frame: the tone mapping rewrites a 14-bit frame in place only when
// its mean exceeds 24576, and this scene's mean lies far below that, so src
// is never changed and needs no fresh copy per call.

static void BM_IDEnhanceDll(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint8_t> dst(src.size());
    TiaoGuangParam p = irproc_test::DefaultParam();
    p.detailGain = 0.0f;  // blur and gain from the scene's dynamic range
    for (auto _ : state) {
        IDEnhanceDll(src.data(), dst.data(), w, h, 5, p, nullptr);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}
BENCHMARK(BM_IDEnhanceDll)->Apply(irproc_bench::FrameSizes);

static void BM_IDEnhanceDll_GaussDll(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint8_t> dst(src.size());
    const TiaoGuangParam p = irproc_test::DefaultParam();
    for (auto _ : state) {
        IDEnhanceDll_GaussDll(src.data(), dst.data(), w, h, 9, p, nullptr, 15);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}
BENCHMARK(BM_IDEnhanceDll_GaussDll)->Apply(irproc_bench::FrameSizes);

// The command-line tool's parameters: kernel 7, sigma 2.0, detail gain 0.1,
// on the 14-bit scene and on the same scene scaled to 16 bits (dataMode 0,
// which never rewrites the frame).
static void RunGaussTool(benchmark::State& state, bool sixteenBit) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 7);
    TiaoGuangParam p = irproc_test::DefaultParam();
    p.detailGain = 0.1f;
    if (sixteenBit) {
        for (uint16_t& v : src) v = static_cast<uint16_t>(v * 4);
        p.dataMode = 0;
    }
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        IDEnhanceDll_GaussDll(src.data(), dst.data(), w, h, 7, p, nullptr, 20);
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}
static void BM_IDEnhanceDll_GaussDll_Tool(benchmark::State& state) { RunGaussTool(state, false); }
static void BM_IDEnhanceDll_GaussDll_Tool16(benchmark::State& state) { RunGaussTool(state, true); }
BENCHMARK(BM_IDEnhanceDll_GaussDll_Tool)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_IDEnhanceDll_GaussDll_Tool16)->Apply(irproc_bench::FrameSizes);

// The tool's Gaussian enhancement (kernel 7, sigma 2.0, gain 0.1) through its
// plain reference and its fast path, and the tone mapping it calls alone, in
// one run: what the enhancement adds to the tone mapping is the difference.
// fast_without_tone_mapping times the fast path's own work (GaussKernel, the
// clipped detail, the detail added to a base) without the tone mapping.
template <int Form>  // 0 fast path, 1 reference, 2 MixTiaoGuangDll alone, 3 fast path without it
static void BM_UnsharpEnhanceTool(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 7);
    std::vector<uint8_t> dst(src.size());
    std::vector<int8_t> detail(src.size());
    TiaoGuangParam p = irproc_test::DefaultParam();
    p.detailGain = 0.1f;
    MixTiaoGuangDll(src.data(), dst.data(), w, h, p);
    for (auto _ : state) {
        if (Form == 0) irproc::UnsharpEnhance(src.data(), dst.data(), w, h, 7, 2.0, true, 0.1f, p);
        if (Form == 1) irproc::UnsharpEnhanceReference(src.data(), dst.data(), w, h, 7, 2.0, true, 0.1f, p);
        if (Form == 2) MixTiaoGuangDll(src.data(), dst.data(), w, h, p);
        if (Form == 3) {
            uint16_t kernel[irproc::DetailKernelCapacity] = {};
            irproc::GaussKernel(kernel, 7, 2.0);
            irproc::UnsharpDetail(src.data(), detail.data(), kernel, w, h, 7);
            irproc::AddUnsharpDetailSimd(detail.data(), dst.data(), dst.size(), irproc::DoubledDetailGain(0.1f));
        }
        benchmark::DoNotOptimize(dst.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 3);
}
BENCHMARK(BM_UnsharpEnhanceTool<0>)->Name("BM_UnsharpEnhanceTool/fast")->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_UnsharpEnhanceTool<1>)->Name("BM_UnsharpEnhanceTool/reference")->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_UnsharpEnhanceTool<2>)->Name("BM_UnsharpEnhanceTool/tone_mapping_alone")->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_UnsharpEnhanceTool<3>)->Name("BM_UnsharpEnhanceTool/fast_without_tone_mapping")->Apply(irproc_bench::FrameSizes);

// The dynamic range of IDEnhanceDll (histogram of the halved samples) on the
// 14-bit scene: fast path and reference.
template <bool Reference>
static void BM_HalvedSampleSpan(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> src = irproc_test::ThermalScene(w, h, 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(Reference ? irproc::HalvedSampleSpanReference(src.data(), w * h)
                                           : irproc::HalvedSampleSpan(src.data(), w * h));
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 2);
}
BENCHMARK(BM_HalvedSampleSpan<false>)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_HalvedSampleSpan<true>)->Apply(irproc_bench::FrameSizes);
