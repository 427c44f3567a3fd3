// The zooms at factors 2 and 0.5 on both sensor formats and, when OpenCV is
// found, the same zoom done with cv::resize (INTER_LINEAR / INTER_CUBIC) plus
// the crop or the centring in black, on one thread. The Y16 canvas routine
// at factors 2 (a copy) and 3.
#include <random>
#include <vector>

#include "bench_support.h"
#include "irproc.h"

#if defined(IRPROC_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Builds a diagonal ramp that wraps at 200, plus noise of 0 to 39. The largest sum is 199 + 39 =
// 238, so the cast to 8 bits loses nothing. At x = 30, y = 10 the ramp part is 10 + 5 = 15.
std::vector<uint8_t> Scene8(int32_t w, int32_t h) {
    // The fixed seed gives every run the same pixels, so the timings of separate runs stay
    // comparable.
    std::mt19937 rng(21);
    std::vector<uint8_t> f(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            f[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x / 3 + y / 2) % 200 + rng() % 40);
    return f;
}

// Each iteration zooms the same frame.
template <class Zoom>
void RunZoom(benchmark::State& state, Zoom zoom) {
    const int32_t w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t> scene = Scene8(w, h);
    std::vector<uint8_t> image(scene.size());
    for (auto _ : state) {
        // The zoom overwrites its frame, so the scene is restored with the clock stopped. Stopping
        // and restarting the clock has a small cost of its own, which weighs most on small frames.
        state.PauseTiming();
        image = scene;
        state.ResumeTiming();
        zoom(image.data(), w, h);
        benchmark::DoNotOptimize(image.data());
    }
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(w) * h, 1);
}

}  // namespace

static void BM_bilinearResizeY8_x2(benchmark::State& state) {
    RunZoom(state, [](uint8_t* f, int32_t w, int32_t h) { bilinearResizeY8(f, w, h, 2.0f, 2.0f); });
}
BENCHMARK(BM_bilinearResizeY8_x2)->Apply(irproc_bench::FrameSizes);

static void BM_bilinearResizeY8_x0_5(benchmark::State& state) {
    RunZoom(state, [](uint8_t* f, int32_t w, int32_t h) { bilinearResizeY8(f, w, h, 0.5f, 0.5f); });
}
BENCHMARK(BM_bilinearResizeY8_x0_5)->Apply(irproc_bench::FrameSizes);

static void BM_cubicResize_x2(benchmark::State& state) {
    RunZoom(state, [](uint8_t* f, int32_t w, int32_t h) { cubicResize(f, w, h, 2.0f, 2.0f); });
}
BENCHMARK(BM_cubicResize_x2)->Apply(irproc_bench::FrameSizes);

static void BM_cubicResize_x0_5(benchmark::State& state) {
    RunZoom(state, [](uint8_t* f, int32_t w, int32_t h) { cubicResize(f, w, h, 0.5f, 0.5f); });
}
BENCHMARK(BM_cubicResize_x0_5)->Apply(irproc_bench::FrameSizes);

#if defined(IRPROC_BENCH_OPENCV)

namespace {

// The same zoom with OpenCV: resize to newW x newH, then the centre crop
// (factor >= 1) or the image centred in black (factor < 1), into the frame.
void OpenCvZoom(uint8_t* f, int32_t w, int32_t h, double factor, int interpolation) {
    // Wraps the caller's buffer without copying it, so whatever is written to this matrix lands in
    // f. OpenCV takes rows before columns, hence h first.
    cv::Mat frame(h, w, CV_8UC1, f);
    // The casts truncate: a width of 641 at factor 0.5 gives 320.
    const int newW = static_cast<int>(w * factor), newH = static_cast<int>(h * factor);
    cv::Mat resized;
    cv::resize(frame, resized, cv::Size(newW, newH), 0, 0, interpolation);
    if (factor >= 1.0) {
        // At factor 2 a width of 640 becomes 1280 and the crop starts at column 320. The crop has
        // the size and type of the frame, so copyTo fills the existing buffer instead of
        // allocating a new one.
        resized(cv::Rect((newW - w) / 2, (newH - h) / 2, w, h)).copyTo(frame);
    } else {
        // The frame still holds the input here, and the smaller image covers only its middle, so
        // the border must be cleared first. This has to come after the resize, which reads the
        // same buffer.
        frame.setTo(0);
        // At factor 0.5 a width of 640 becomes 320, placed at columns 160 to 479.
        resized.copyTo(frame(cv::Rect((w - newW) / 2, (h - newH) / 2, newW, newH)));
    }
}

// The thread count is a setting of the whole process, not of one benchmark. Each OpenCV benchmark
// sets it before its loop, so the result does not depend on which others were selected to run.
void OneThread(benchmark::State&) { cv::setNumThreads(1); }

}  // namespace

static void BM_OpenCV_resize_linear_x2(benchmark::State& state) {
    OneThread(state);
    RunZoom(state, [](uint8_t* f, int32_t w, int32_t h) { OpenCvZoom(f, w, h, 2.0, cv::INTER_LINEAR); });
}
BENCHMARK(BM_OpenCV_resize_linear_x2)->Apply(irproc_bench::FrameSizes);

static void BM_OpenCV_resize_linear_x0_5(benchmark::State& state) {
    OneThread(state);
    RunZoom(state, [](uint8_t* f, int32_t w, int32_t h) { OpenCvZoom(f, w, h, 0.5, cv::INTER_LINEAR); });
}
BENCHMARK(BM_OpenCV_resize_linear_x0_5)->Apply(irproc_bench::FrameSizes);

static void BM_OpenCV_resize_cubic_x2(benchmark::State& state) {
    OneThread(state);
    RunZoom(state, [](uint8_t* f, int32_t w, int32_t h) { OpenCvZoom(f, w, h, 2.0, cv::INTER_CUBIC); });
}
BENCHMARK(BM_OpenCV_resize_cubic_x2)->Apply(irproc_bench::FrameSizes);

static void BM_OpenCV_resize_cubic_x0_5(benchmark::State& state) {
    OneThread(state);
    RunZoom(state, [](uint8_t* f, int32_t w, int32_t h) { OpenCvZoom(f, w, h, 0.5, cv::INTER_CUBIC); });
}
BENCHMARK(BM_OpenCV_resize_cubic_x0_5)->Apply(irproc_bench::FrameSizes);

#endif

// The Y16 canvas routine; the sizes are those of the canvas.
template <class Call>
void RunCanvas(benchmark::State& state, Call call) {
    const int32_t cw = static_cast<int32_t>(state.range(0)), ch = static_cast<int32_t>(state.range(1));
    std::mt19937 rng(5);
    std::vector<uint16_t> scene(static_cast<size_t>(cw) * static_cast<size_t>(ch));
    // The mask keeps the low 14 bits, giving samples from 0 to 16383.
    for (auto& v : scene) v = static_cast<uint16_t>(rng() & 0x3FFF);
    std::vector<uint16_t> image(scene.size());
    for (auto _ : state) {
        state.PauseTiming();
        image = scene;
        state.ResumeTiming();
        // The buffer holds the whole canvas, but the call is given half of each side: a 640 x 512
        // canvas passes 320 x 256.
        call(image.data(), cw / 2, ch / 2);
        benchmark::DoNotOptimize(image.data());
    }
    // Counts the pixels of the canvas, not of the halved size passed to the call: 327680 for 640 x
    // 512, rather than 81920.
    irproc_bench::SetPixelCounters(state, static_cast<int64_t>(cw) * ch, 4);
}

static void BM_bilinearResizeY16_x2(benchmark::State& state) {
    RunCanvas(state, [](uint16_t* f, int32_t w, int32_t h) { bilinearResizeY16(f, w, h, 2.0f, 2.0f); });
}
BENCHMARK(BM_bilinearResizeY16_x2)->Apply(irproc_bench::FrameSizes);

static void BM_bilinearResizeY16_x3(benchmark::State& state) {
    // With a 640-wide canvas the call gets a width of 320, which times 3 is 960, more than the
    // canvas holds; at factor 2 the product is exactly 640.
    RunCanvas(state, [](uint16_t* f, int32_t w, int32_t h) { bilinearResizeY16(f, w, h, 3.0f, 3.0f); });
}
BENCHMARK(BM_bilinearResizeY16_x3)->Apply(irproc_bench::FrameSizes);
