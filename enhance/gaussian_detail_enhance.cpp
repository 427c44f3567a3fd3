#include "enhance/gaussian_detail_enhance.h"

#include <cfloat>
#include <cstring>
#include <memory>
#include <vector>

#include "enhance/detail_filters.h"
#include "enhance/detail_filters_simd.h"
#include "enhance/gaussian_detail_enhance_simd.h"
#include "frame/conventions.h"
#include "frame/histogram_scan.h"

namespace irproc {

int32_t UnsharpKernelSize(int32_t kernelSize) {
    return NearestOddSize(Clamp<int32_t>(kernelSize, 1, DetailKernelMaxSize));
}

namespace {

// |2 high - 2 low| with the doubled high bin taken modulo 65536. low is a
// bin that holds a sample (at most 32767) or 0, so 2 low needs no wrap; high
// is 65535 when t = 0, which the wrap turns into 65534.
int32_t SpanOfHalvedBins(int32_t low, int32_t high) {
    const int32_t low2 = 2 * low;
    const int32_t high2 = (2 * high) % HalvedSampleBins;
    return high2 > low2 ? high2 - low2 : low2 - high2;
}

}  // namespace

int32_t HalvedSampleSpanReference(const uint16_t* src, int32_t n) {
    std::vector<uint32_t> hist(HalvedSampleBins, 0);
    for (int32_t i = 0; i < n; ++i) ++hist[src[i] / 2];
    const int64_t t = TruncToInt32(static_cast<double>(n) * 0.01);
    return SpanOfHalvedBins(FirstBinFromBelow(hist.data(), HalvedSampleBins, t, 0),
                            FirstBinFromAbove(hist.data(), HalvedSampleBins, t, 0));
}

int32_t HalvedSampleSpan(const uint16_t* src, int32_t n) {
    if (!FastPathsEnabled) return HalvedSampleSpanReference(src, n);
    // The bins above the largest halved sample are empty. The scan from
    // below meets its count t <= n at or below that bin; the scan from above
    // passes the empty bins with a running count of 0, which reaches t only
    // when t = 0, and then at bin 65535. So the bins 0 .. max / 2 alone give
    // the same two bins, in a histogram that a 14-bit frame keeps at 32 KiB.
    // Four histograms, one for each pixel of four in a row, break up the
    // chains of increments of one bin that neighbouring equal samples make.
    const size_t count = static_cast<size_t>(n);
    const size_t bins = static_cast<size_t>(MaxSampleSimd(src, count) / 2) + 1;
    std::vector<uint32_t> hist(4 * bins, 0);
    uint32_t* h0 = hist.data();
    uint32_t* h1 = h0 + bins;
    uint32_t* h2 = h1 + bins;
    uint32_t* h3 = h2 + bins;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        ++h0[src[i] / 2];
        ++h1[src[i + 1] / 2];
        ++h2[src[i + 2] / 2];
        ++h3[src[i + 3] / 2];
    }
    for (; i < count; ++i) ++h0[src[i] / 2];
    for (size_t b = 0; b < bins; ++b) h0[b] += h1[b] + h2[b] + h3[b];
    const int64_t t = TruncToInt32(static_cast<double>(n) * 0.01);
    const int32_t bins32 = static_cast<int32_t>(bins);
    return SpanOfHalvedBins(FirstBinFromBelow(h0, bins32, t, 0),
                            t <= 0 ? HalvedSampleBins - 1 : FirstBinFromAbove(h0, bins32, t, 0));
}

double UnsharpSigmaAndGain(float detailGain, int32_t dataMode, int32_t span) {
    if (detailGain > 0.0f) return detailGain;
    if (dataMode == 0) return AutoDetailGainCurve(span);
    if (dataMode == 1) {
        if (span < 1000) return 1.0;
        if (span < 2000) return 1.0 - (span - 1000) * 0.05 / 100;
        return 0.5;
    }
    return 0.0;
}

float DoubledDetailGain(float gain) {
    const float doubled = gain + gain;
    if (doubled != doubled) return 0.0f;
    return Clamp(doubled, -FLT_MAX, FLT_MAX);
}

void UnsharpEnhanceReference(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t size,
                             double sigma, bool addDetail, float gain, const TiaoGuangParam& param) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The clipped detail fits a byte; it is taken before the tone mapping,
    // which may re-centre src in place.
    std::vector<int8_t> detail(addDetail ? n : 0);
    if (addDetail) {
        uint16_t kernel[DetailKernelCapacity] = {};
        GaussKernel(kernel, size, sigma);
        std::vector<uint16_t> blurred(n);
        KernelSmoothReference(src, blurred.data(), kernel, width, height, size);
        for (size_t i = 0; i < n; ++i) detail[i] = ClippedUnsharpDetail(src[i], blurred[i]);
    }

    std::vector<uint8_t> base8(n);
    MixTiaoGuangDll(src, base8.data(), width, height, param);
    if (!addDetail) {
        std::memcpy(dst, base8.data(), n);
        return;
    }
    const float doubled = DoubledDetailGain(gain);
    for (size_t i = 0; i < n; ++i) dst[i] = UnsharpPixel(detail[i], base8[i], doubled);
}

void UnsharpDetail(const uint16_t* src, int8_t* detail, const uint16_t* kernel, int32_t width, int32_t height,
                   int32_t size) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    const int32_t r = size / 2;
    if (r < height - r && r < width - r) {
        if (const uint32_t k = FoldedBlurSum(kernel, r))
            if (FoldedUnsharpDetailSimd(src, detail, kernel, width, height, r, k, FoldedBlurSampleLimit(k),
                                        UnsharpDetailLimit))
                return;
    }
    std::vector<uint16_t> blurred(n);
    KernelSmooth(src, blurred.data(), kernel, width, height, size);
    for (size_t i = 0; i < n; ++i) detail[i] = ClippedUnsharpDetail(src[i], blurred[i]);
}

void UnsharpEnhance(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t size, double sigma,
                    bool addDetail, float gain, const TiaoGuangParam& param) {
    if (!FastPathsEnabled) {
        UnsharpEnhanceReference(src, dst, width, height, size, sigma, addDetail, gain, param);
        return;
    }
    // MixTiaoGuangDll writes every byte of dst, which then holds the base
    // the detail is added to. The detail plane is written in full before it
    // is read, so it is left uninitialised.
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::unique_ptr<int8_t[]> detail;
    if (addDetail) {
        detail.reset(new int8_t[n]);
        uint16_t kernel[DetailKernelCapacity] = {};
        GaussKernel(kernel, size, sigma);
        UnsharpDetail(src, detail.get(), kernel, width, height, size);
    }
    MixTiaoGuangDll(src, dst, width, height, param);
    if (addDetail) AddUnsharpDetailSimd(detail.get(), dst, n, DoubledDetailGain(gain));
}

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void IDEnhanceDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                        int32_t kernelSize, TiaoGuangParam param, int32_t* /*autoGainRef*/) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const double g = UnsharpSigmaAndGain(param.detailGain, param.dataMode, HalvedSampleSpan(src, n));
    // g is both the blur's standard deviation and the gain; g = 0 (an
    // unknown dataMode with no positive detailGain) has no kernel to
    // normalise, so the frame gets no detail.
    UnsharpEnhance(src, dst, width, height, UnsharpKernelSize(kernelSize), g, g > 0.0, static_cast<float>(g),
                   param);
}

extern "C" IRPROC_API void IDEnhanceDll_GaussDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                                 int32_t kernelSize, TiaoGuangParam param,
                                                 int32_t* /*autoGainRef*/, int32_t sigmaTenths) {
    if (FramePixels(width, height) == 0) return;
    // A standard deviation of 0 or below has no meaningful kernel: no detail.
    UnsharpEnhance(src, dst, width, height, UnsharpKernelSize(kernelSize), sigmaTenths / 10.0, sigmaTenths > 0,
                   param.detailGain, param);
}
