/*
 * Times the vertical stripe routines on a thermal scene with an artificial offset added to each
 * column. StripedScene builds that input, RunStripeBench restores it before each timed call, and
 * the benchmark functions supply the call and its settings. The first group measures the exported
 * entry points with fixed parameters. The second sends a rule through RunMember, which picks
 * either the plain reference or the matching export, so both are timed on equal input.
 */
#include <random>
#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "stripe/vertical_stripes.h"
#include "support/frames.h"

namespace {

// A thermal scene with a fixed offset per column, the input these routines
// are made for. Each iteration starts from the same striped frame.
std::vector<uint16_t> StripedScene(int32_t w, int32_t h) {
    std::vector<uint16_t> f = irproc_test::ThermalScene(w, h, 11);
    // The fixed seed gives repeated runs, and the fast and reference variants, identical stripes.
    // One number is drawn per column, outside the row loop, so the offsets do not depend on the
    // height: 640 x 512 and 640 x 480 would get the same ones.
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> stripe(0, 24);
    for (int32_t x = 0; x < w; ++x) {
        const int o = stripe(rng);
        // The sum is narrowed back to 16 bits and wraps past 65535, so a sample must be at most
        // 65511 to take the largest offset, 24.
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
        // The call works in place; without the restore, the second iteration would get a frame
        // whose stripes were already treated. The image has the scene's size from the start, so
        // the copy needs no allocation.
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

// The five members at the stage defaults (strength 100, threshold 2048,
// limit 250, window 7; the per-pixel member sigma 20, limit 100) and the
// demo's three calls (window 15, strengths 104, 70, 40) on a 14-bit thermal
// scene: the fast path against the plain reference in one run.
namespace {

template <bool Reference>
void RunMember(benchmark::State& state, const irproc::VecStripeRule& rule, int32_t tuning, int32_t window,
               int32_t limit) {
    // The rule is captured by reference, which the address tests below rely on: they identify the
    // rule object itself, so a copy of a rule would fall through to the last branch and time
    // RemoveVecStripeNoiseOneByOne.
    RunStripeBench(state, [&](uint16_t* f, int32_t w, int32_t h) {
        if (Reference)
            irproc::RemoveVecStripeReference(rule, f, w, h, tuning, window, 2048, limit, 14);
        else if (&rule == &irproc::VecStripePlainRule)
            RemoveVecStripeNoise(f, w, h, tuning, window, 2048, static_cast<int16_t>(limit));
        else if (&rule == &irproc::VecStripeNBitRule)
            RemoveVecStripeNoise10bit(f, w, h, tuning, window, 2048, static_cast<int16_t>(limit), 14);
        else if (&rule == &irproc::VecStripeFourPartRule)
            RemoveVecStripeNoiseByFourPart(f, w, h, tuning, window, 2048, limit);
        else if (&rule == &irproc::VecStripeFourPartNBitRule)
            RemoveVecStripeNoiseByFourPart10bit(f, w, h, tuning, window, 2048, limit, 14);
        else
            RemoveVecStripeNoiseOneByOne(f, w, h, tuning, window, 2048, limit);
    });
}

template <bool Reference>
void BM_VecStripeDefaults(benchmark::State& state) {
    // The position in this table is the member number registered by MemberArgs, 0 to 4, so the two
    // must change together. Entry 4 gets tuning 20 and limit 100 below, the others 100 and 250.
    static const irproc::VecStripeRule* rules[] = {&irproc::VecStripePlainRule, &irproc::VecStripeNBitRule,
                                                   &irproc::VecStripeFourPartRule, &irproc::VecStripeFourPartNBitRule,
                                                   &irproc::VecStripeOneByOneRule};
    const int member = static_cast<int>(state.range(2));
    RunMember<Reference>(state, *rules[member], member == 4 ? 20 : 100, 7, member == 4 ? 100 : 250);
}

template <bool Reference>
void BM_VecStripeDemo(benchmark::State& state) {
    RunMember<Reference>(state, irproc::VecStripePlainRule, static_cast<int32_t>(state.range(2)), 15, 250);
}

void MemberArgs(benchmark::internal::Benchmark* b) {
    // Heights follow from a 5:4 ratio: 640 gives 512 and 1280 gives 1024. Five members times two
    // widths make ten cases per instantiation.
    for (int member = 0; member < 5; ++member)
        for (int w : {640, 1280}) b->Args({w, w * 4 / 5, member});
    b->ArgNames({"w", "h", "member"})->Unit(benchmark::kMillisecond);
}

void DemoArgs(benchmark::internal::Benchmark* b) {
    // The third argument reaches RunMember as the tuning value, so its position must match
    // range(2) in BM_VecStripeDemo.
    for (int strength : {104, 70, 40}) b->Args({640, 512, strength});
    b->ArgNames({"w", "h", "strength"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_VecStripeDefaults<false>)->Apply(MemberArgs);
BENCHMARK(BM_VecStripeDefaults<true>)->Apply(MemberArgs);
BENCHMARK(BM_VecStripeDemo<false>)->Apply(DemoArgs);
BENCHMARK(BM_VecStripeDemo<true>)->Apply(DemoArgs);
