#include <cstring>
#include <vector>

#include "bench_support.h"
#include "defect/defect_mask.h"
#include "defect/temporal_bad_pixels.h"
#include "irproc.h"
#include "support/frames.h"

namespace {

// A thermal scene with one stuck pixel in about every thousand.
std::vector<uint16_t> SceneWithDefects(int32_t w, int32_t h, uint32_t seed, int frame) {
    std::vector<uint16_t> f = irproc_test::ThermalScene(w, h, seed, frame);
    for (size_t i = 7; i < f.size(); i += 997) f[i] = i % 2 == 0 ? 16000 : 0;
    return f;
}

}  // namespace

// Detection and replacement; the mask keeps the first call's marks, so the
// later calls replace about a thousandth of the pixels each. The copy that
// restores the frame is part of the measured time.
static void RunBadPixelDeTect(benchmark::State& state, int32_t diffThreshold) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scene = SceneWithDefects(w, h, 3, 0);
    std::vector<uint16_t> frame(scene.size());
    irproc::DefectMask = {};
    int32_t count = 0;
    for (auto _ : state) {
        std::memcpy(frame.data(), scene.data(), scene.size() * sizeof(uint16_t));
        BadPixelDeTect(frame.data(), nullptr, w, h, nullptr, diffThreshold, &count);
        benchmark::DoNotOptimize(frame.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 4);
}

static void BM_BadPixelDeTect(benchmark::State& state) { RunBadPixelDeTect(state, 200); }
// The command-line tool's threshold.
static void BM_BadPixelDeTect_Tool(benchmark::State& state) { RunBadPixelDeTect(state, 2000); }
BENCHMARK(BM_BadPixelDeTect)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_BadPixelDeTect_Tool)->Apply(irproc_bench::FrameSizes);

// The temporal routine (5 x 5 window) on a moving sequence of two
// alternating frames, measured separately on its three kinds of frame:
// scan (every pixel's ring), scoring (the candidates only) and plain
// (replacement and motion test only, the scene standing still).
enum class TemporalFrame { Scan, Scoring, Plain };

static void RunTemporal(benchmark::State& state, TemporalFrame kind) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint16_t> scenes[2] = {SceneWithDefects(w, h, 5, 0), SceneWithDefects(w, h, 6, 9)};
    std::vector<uint16_t> moved = scenes[1];
    for (auto& s : moved) s = static_cast<uint16_t>(s + 60);
    std::vector<uint16_t> frame(scenes[0].size());
    irproc::DefectMask = {};
    irproc::TemporalDetector = {};
    int32_t total = 0;
    // Learn a cycle's worth so the mask holds marks to replace and a scan
    // has filled the candidate list.
    for (int k = 0; k < 11; ++k) {
        frame = k % 2 == 0 ? scenes[0] : moved;
        BtmRemoveBadPixel(frame.data(), w, h, 5, 30, &total);
    }
    int k = 0;
    for (auto _ : state) {
        const std::vector<uint16_t>& next = kind == TemporalFrame::Plain ? scenes[0] : (k++ % 2 == 0 ? scenes[0] : moved);
        std::memcpy(frame.data(), next.data(), next.size() * sizeof(uint16_t));
        if (kind == TemporalFrame::Scan) irproc::TemporalDetector.cyclePosition = irproc::TemporalCycleLength;
        if (kind == TemporalFrame::Scoring) irproc::TemporalDetector.cyclePosition = 1;
        BtmRemoveBadPixel(frame.data(), w, h, 5, 30, &total);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["candidates"] = irproc::TemporalDetector.candidateCount;
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 4);
}

static void BM_BtmRemoveBadPixel_Scan(benchmark::State& state) { RunTemporal(state, TemporalFrame::Scan); }
static void BM_BtmRemoveBadPixel_Scoring(benchmark::State& state) { RunTemporal(state, TemporalFrame::Scoring); }
static void BM_BtmRemoveBadPixel_Plain(benchmark::State& state) { RunTemporal(state, TemporalFrame::Plain); }
BENCHMARK(BM_BtmRemoveBadPixel_Scan)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_BtmRemoveBadPixel_Scoring)->Apply(irproc_bench::FrameSizes);
BENCHMARK(BM_BtmRemoveBadPixel_Plain)->Apply(irproc_bench::FrameSizes);

// The command-line tool's settings (3 x 3 window, score 30) on a moving
// stream: two scenes alternate, so every call moves and the detector runs
// its own cycle (a scan, seven scoring frames, a decision) over the calls.
static void BM_BtmRemoveBadPixel_Moving3(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> scenes[2] = {SceneWithDefects(w, h, 5, 0), SceneWithDefects(w, h, 6, 9)};
    for (auto& s : scenes[1]) s = static_cast<uint16_t>(s + 60);
    std::vector<uint16_t> frame(scenes[0].size());
    irproc::DefectMask = {};
    irproc::TemporalDetector = {};
    int32_t total = 0;
    int k = 0;
    for (auto _ : state) {
        const std::vector<uint16_t>& next = scenes[k++ % 2];
        std::memcpy(frame.data(), next.data(), next.size() * sizeof(uint16_t));
        BtmRemoveBadPixel(frame.data(), w, h, 3, 30, &total);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["marked"] = total;
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 4);
}
BENCHMARK(BM_BtmRemoveBadPixel_Moving3)->Apply(irproc_bench::FrameSizes);
