// Spatial denoising: the range-weighted smoothing, the self-guided filter and
// the three non-local means filters, and (when OpenCV is found) OpenCV's
// counterparts on the same frames, single-threaded: fastNlMeansDenoising with
// the same 21 x 21 search and 7 x 7 patches (8-bit, and 16-bit with the L1
// norm), bilateralFilter, and a guided filter of box filters.
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "irproc.h"
#include "support/frames.h"

#if defined(IRPROC_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#endif

namespace {

// A full side, not a radius: 21 reaches 10 pixels to either side of the centre.
constexpr int32_t SearchSide = 21;
// OpenCV takes the full patch side instead, so its calls pass 2 * 3 + 1 = 7. Deriving both from
// this constant keeps the patches equal.
constexpr int32_t PatchRadius = 3;  // 7 x 7 patches

// Maps 5000 to 0, 8000 to 125 and 11120 to 255 with truncating division. The cast wraps rather
// than saturates, so 11143 is the last sample that still gives 255; 11144 would give 0.
std::vector<uint8_t> EightBit(const std::vector<uint16_t>& f) {
    std::vector<uint8_t> e(f.size());
    for (size_t i = 0; i < f.size(); ++i) e[i] = static_cast<uint8_t>((f[i] - 5000) / 24);
    return e;
}

// Runs apply(frame) on a fresh copy of the scene in every iteration.
template <class Frame, class Apply>
void Run(benchmark::State& state, const Frame& scene, int64_t bytesPerPixel, Apply apply) {
    // Copying once up front gives the frame its storage, so the assignments inside the loop reuse
    // it instead of allocating.
    Frame frame = scene;
    for (auto _ : state) {
        // The filters overwrite their input, so without the restore later iterations would smooth
        // an already smoothed frame. The clock is stopped meanwhile, which keeps the copy out of
        // the result.
        state.PauseTiming();
        frame = scene;
        state.ResumeTiming();
        apply(frame);
        benchmark::DoNotOptimize(frame.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(scene.size()), bytesPerPixel);
}

}  // namespace

static void BM_BilateralFilterDll(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    Run(state, irproc_test::ThermalScene(w, h, 7), 2,
        [&](std::vector<uint16_t>& f) { BilateralFilterDll(f.data(), w, h, 30, 5, 5); });
}
BENCHMARK(BM_BilateralFilterDll)->Apply(irproc_bench::FrameSizes);

static void BM_GuideFilter(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    Run(state, irproc_test::ThermalScene(w, h, 7), 2,
        [&](std::vector<uint16_t>& f) { GuideFilter(f.data(), w, h, 4, 0.001f); });
}
BENCHMARK(BM_GuideFilter)->Apply(irproc_bench::FrameSizes);

static void BM_NlMeansDll_Y16(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    Run(state, irproc_test::ThermalScene(w, h, 7), 2, [&](std::vector<uint16_t>& f) {
        // Mode 0 goes with the 16-bit pointer and leaves the 8-bit one null; the Y8 benchmark
        // passes 8 and swaps the two.
        NlMeansDll(0, f.data(), nullptr, w, h, SearchSide, SearchSide, PatchRadius, 30);
    });
}
BENCHMARK(BM_NlMeansDll_Y16)->Apply(irproc_bench::FrameSizes);

static void BM_NlMeansDll_Y8(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    Run(state, EightBit(irproc_test::ThermalScene(w, h, 7)), 1, [&](std::vector<uint8_t>& f) {
        NlMeansDll(8, nullptr, f.data(), w, h, SearchSide, SearchSide, PatchRadius, 10);
    });
}
BENCHMARK(BM_NlMeansDll_Y8)->Apply(irproc_bench::FrameSizes);

static void BM_NlMeansDll_newest(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    Run(state, irproc_test::ThermalScene(w, h, 7), 2, [&](std::vector<uint16_t>& f) {
        NlMeansDll_newest(0, f.data(), nullptr, w, h, SearchSide, SearchSide, PatchRadius, 2, 0);
    });
}
BENCHMARK(BM_NlMeansDll_newest)->Apply(irproc_bench::FrameSizes);

static void BM_NlMeans_EstNoiseDll(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    // A uniform map with one entry per pixel, each 6 * 4096 = 24576. It is built before the timed
    // loop, and the cast keeps the size product out of 32-bit arithmetic.
    const std::vector<int32_t> noise(static_cast<size_t>(w) * h, 6 * 4096);
    Run(state, irproc_test::ThermalScene(w, h, 7), 2, [&](std::vector<uint16_t>& f) {
        NlMeans_EstNoiseDll(0, f.data(), nullptr, w, h, SearchSide, SearchSide, PatchRadius, 3, 0, noise.data());
    });
}
BENCHMARK(BM_NlMeans_EstNoiseDll)->Apply(irproc_bench::FrameSizes);

#if defined(IRPROC_BENCH_OPENCV)

namespace {

// The thread count is a process-wide OpenCV setting, so constructing one of these affects every
// later OpenCV call.
struct OneThread {
    OneThread() { cv::setNumThreads(1); }
};

// Unlike Run, this needs no restoring copy or paused clock, because the input is const and the
// result goes to a separate matrix. The matrix outlives the iterations so that OpenCV can reuse
// its buffer.
template <class Apply>
void RunCv(benchmark::State& state, const cv::Mat& scene, Apply apply) {
    // Each lambda type instantiates the template anew and so gets its own static; repeating the
    // call sets the same value again and changes nothing.
    static OneThread once;
    cv::Mat out;
    for (auto _ : state) {
        apply(scene, out);
        benchmark::DoNotOptimize(out.data);
    }
    // The element size follows the input depth: 1 byte for CV_8U, 2 for CV_16U, 4 for CV_32F and 8
    // for CV_64F. Compare filters of different depths by pixels per second, not by bytes.
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(scene.total()), static_cast<int64_t>(scene.elemSize()));
}

// The returned matrix only points into keep and does not own the samples. The caller must keep
// that vector alive and unresized for as long as the matrix is used.
cv::Mat Scene16(int32_t w, int32_t h, std::vector<uint16_t>& keep) {
    keep = irproc_test::ThermalScene(w, h, 7);
    return cv::Mat(h, w, CV_16U, keep.data());
}

}  // namespace

static void BM_OpenCV_fastNlMeansDenoising_8U(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint8_t> keep = EightBit(irproc_test::ThermalScene(w, h, 7));
    const cv::Mat scene(h, w, CV_8U, keep.data());
    RunCv(state, scene, [](const cv::Mat& in, cv::Mat& out) {
        cv::fastNlMeansDenoising(in, out, 3.0f, 2 * PatchRadius + 1, SearchSide);
    });
}
BENCHMARK(BM_OpenCV_fastNlMeansDenoising_8U)->Apply(irproc_bench::FrameSizes);

static void BM_OpenCV_fastNlMeansDenoising_16U_L1(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> keep;
    const cv::Mat scene = Scene16(w, h, keep);
    // The overload that accepts a norm takes the strengths as a vector; a single entry serves the
    // one channel here.
    const std::vector<float> strength = {30.0f};
    RunCv(state, scene, [&](const cv::Mat& in, cv::Mat& out) {
        cv::fastNlMeansDenoising(in, out, strength, 2 * PatchRadius + 1, SearchSide, cv::NORM_L1);
    });
}
BENCHMARK(BM_OpenCV_fastNlMeansDenoising_16U_L1)->Apply(irproc_bench::FrameSizes);

// bilateralFilter takes 8-bit or float frames: the float form of the scene,
// a 5 x 5 window.
static void BM_OpenCV_bilateralFilter(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> keep;
    cv::Mat scene;
    // The conversion allocates storage of its own and applies no scale, so the range sigma of 30
    // is in raw sample units.
    Scene16(w, h, keep).convertTo(scene, CV_32F);
    // With a spatial sigma of 1000 the distance hardly counts: two pixels from the centre the
    // weight is exp(-4 / 2000000), about 0.999998. The filter is in effect weighted by range
    // alone.
    RunCv(state, scene, [](const cv::Mat& in, cv::Mat& out) { cv::bilateralFilter(in, out, 5, 30.0, 1000.0); });
}
BENCHMARK(BM_OpenCV_bilateralFilter)->Apply(irproc_bench::FrameSizes);

// The self-guided filter of normalised box filters in double precision,
// radius 4: mean, mean of squares, variance, a and b per pixel.
static void BM_OpenCV_boxGuidedFilter(benchmark::State& state) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    std::vector<uint16_t> keep;
    cv::Mat scene;
    // Scaling by 1 / 16383 brings 14-bit samples to 0..1, the range in which the constant 0.001
    // added to the variance below has its effect.
    Scene16(w, h, keep).convertTo(scene, CV_64F, 1.0 / 16383.0);
    RunCv(state, scene, [](const cv::Mat& in, cv::Mat& out) {
        // Radius 4 gives a side of 2 * 4 + 1 = 9.
        const cv::Size window(9, 9);
        cv::Mat mean, meanSq, sq;
        cv::boxFilter(in, mean, CV_64F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        cv::multiply(in, in, sq);
        cv::boxFilter(sq, meanSq, CV_64F, window, cv::Point(-1, -1), true, cv::BORDER_REFLECT);
        const cv::Mat var = meanSq - mean.mul(mean);
        // The added 0.001 avoids 0 / 0 on flat areas and sets what counts as detail: variance 0
        // gives a = 0, 0.001 gives 0.5 and 0.009 gives 0.9.
        const cv::Mat a = var / (var + 0.001);
        const cv::Mat b = mean - a.mul(mean);
        // Equals mean + a * (in - mean), so a flat area becomes its local mean while a strong edge
        // stays close to the input.
        out = a.mul(in) + b;
    });
}
BENCHMARK(BM_OpenCV_boxGuidedFilter)->Apply(irproc_bench::FrameSizes);

#endif
