#include "tonemap/log_enhance.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "frame/conventions.h"
#include "irproc.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
LogEnhanceStateRecord LogEnhanceState = {};
// ---------------------------------------------------------------------------

void ResetLogEnhanceState() { LogEnhanceState = {}; }

void BuildLogLut(float a, float b, uint8_t* lut) {
    float L[LogLutSide], P[LogLutSide];
    for (int32_t k = 0; k < LogLutSide; ++k) {
        const float arg = static_cast<float>(k) / 255.0f + 1.0f;
        L[k] = static_cast<float>(std::log(static_cast<double>(arg)));
        P[k] = std::pow(L[k], (L[k] + 1.0f) * a);  // the single-precision power
    }
    for (int32_t r = 0; r < LogLutSide; ++r) {
        for (int32_t c = 0; c < LogLutSide; ++c) {
            const float x = (L[r] - L[c]) * b;
            const float e = static_cast<float>(std::exp(static_cast<double>(-x)));
            const float g = 2.0f / (e + 1.0f) - 1.0f + P[c];
            float h = static_cast<float>(std::exp(static_cast<double>(g)) - 1.0) * 255.0f;
            h = h < 0.0f ? 0.0f : (h > 255.0f ? 255.0f : h);
            lut[r * LogLutSide + c] = static_cast<uint8_t>(h);
        }
    }
}

std::vector<float> BoxMeanReference(const float* plane, int32_t width, int32_t height, int32_t window) {
    const int32_t n = FramePixels(width, height);
    std::vector<float> out(static_cast<size_t>(n));
    if (n == 0) return out;
    window = NearestOddSize(window);
    const int64_t r = window / 2;
    const int64_t area = static_cast<int64_t>(window) * window;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int64_t sum = 0;
            for (int64_t dy = -r; dy <= r; ++dy) {
                const int64_t yy = Clamp<int64_t>(y + dy, 0, height - 1);
                for (int64_t dx = -r; dx <= r; ++dx) {
                    const int64_t xx = Clamp<int64_t>(x + dx, 0, width - 1);
                    sum += TruncToInt32(plane[yy * width + xx]);
                }
            }
            out[static_cast<size_t>(y) * width + x] = static_cast<float>(sum / area);
        }
    }
    return out;
}

namespace {

// Separable form of the box mean on the truncated values: per row the sums
// of window neighbours (edges repeated), then per column the sums of window
// of those rows, all in int32 (the caller checks that window^2 values of the
// largest magnitude fit), divided by divide.
template <class Divide>
void BoxMeanSeparable(const int32_t* whole, int32_t width, int32_t height, int32_t window, Divide divide,
                      float* out) {
    const int32_t r = window / 2;
    std::vector<int32_t> rows(static_cast<size_t>(width) * height);
    std::vector<int32_t> padded(static_cast<size_t>(width) + 2 * static_cast<size_t>(r));
    for (int32_t y = 0; y < height; ++y) {
        const int32_t* src = whole + static_cast<size_t>(y) * width;
        for (int32_t j = 0; j < r; ++j) {
            padded[static_cast<size_t>(j)] = src[0];
            padded[static_cast<size_t>(width + r + j)] = src[width - 1];
        }
        std::memcpy(padded.data() + r, src, static_cast<size_t>(width) * sizeof(int32_t));
        int32_t* dst = rows.data() + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) dst[x] = padded[static_cast<size_t>(x)];
        for (int32_t t = 1; t < window; ++t) {
            const int32_t* p = padded.data() + t;
            for (int32_t x = 0; x < width; ++x) dst[x] += p[x];
        }
    }
    std::vector<int32_t> acc(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        const int32_t* first = rows.data() + static_cast<size_t>(Clamp(y - r, 0, height - 1)) * width;
        for (int32_t x = 0; x < width; ++x) acc[static_cast<size_t>(x)] = first[x];
        for (int32_t dy = -r + 1; dy <= r; ++dy) {
            const int32_t* row = rows.data() + static_cast<size_t>(Clamp(y + dy, 0, height - 1)) * width;
            for (int32_t x = 0; x < width; ++x) acc[static_cast<size_t>(x)] += row[x];
        }
        float* o = out + static_cast<size_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) o[x] = static_cast<float>(divide(acc[static_cast<size_t>(x)]));
    }
}

}  // namespace

std::vector<float> BoxMeanFast(const float* plane, int32_t width, int32_t height, int32_t window) {
    const int32_t n = FramePixels(width, height);
    window = NearestOddSize(window);
    const int64_t area = static_cast<int64_t>(window) * window;
    if (n == 0 || window > 4095) return BoxMeanReference(plane, width, height, window);
    std::vector<int32_t> whole(static_cast<size_t>(n));
    int64_t largest = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = TruncToInt32(plane[i]);
        whole[static_cast<size_t>(i)] = v;
        const int64_t magnitude = v < 0 ? -static_cast<int64_t>(v) : v;
        largest = magnitude > largest ? magnitude : largest;
    }
    // Values whose window sums could leave int32 take the 64-bit reference.
    if (largest > std::numeric_limits<int32_t>::max() / area) return BoxMeanReference(plane, width, height, window);
    std::vector<float> out(static_cast<size_t>(n));
    if (window == LogBoxSize) {
        // The mapping's own window: a constant divisor the compiler can
        // turn into multiplications.
        BoxMeanSeparable(whole.data(), width, height, window,
                         [](int32_t s) { return s / (LogBoxSize * LogBoxSize); }, out.data());
    } else {
        const int32_t divisor = static_cast<int32_t>(area);
        BoxMeanSeparable(whole.data(), width, height, window, [divisor](int32_t s) { return s / divisor; },
                         out.data());
    }
    return out;
}

std::vector<float> BoxMean(const float* plane, int32_t width, int32_t height, int32_t window) {
    return FastPathsEnabled ? BoxMeanFast(plane, width, height, window)
                            : BoxMeanReference(plane, width, height, window);
}

int64_t LogCompact(uint16_t* src, int32_t n, float* v) {
    if (n <= 0) return 0;
    // A frame whose samples span less than 32768 is taken as centred on
    // 32768 and moved to 14 bits, in the caller's buffer.
    uint16_t lowest = src[0], highest = src[0];
    for (int32_t i = 1; i < n; ++i) {
        lowest = src[i] < lowest ? src[i] : lowest;
        highest = src[i] > highest ? src[i] : highest;
    }
    if (highest - lowest < 32768) {
        for (int32_t i = 0; i < n; ++i) src[i] = static_cast<uint16_t>(Clamp(src[i] - 24576, 0, 16383));
    }

    // Histogram of the samples below 16384, each count saturating at 65535;
    // the discard search runs over the saturated counts.
    std::vector<uint16_t> count(LogLevels, 0);
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t s = src[i];
        if (s < LogLevels && count[s] < 65535) ++count[s];
    }
    const int32_t t = (n * LogDiscardPer128) / 128;
    int32_t lo = LogLevels, hi = 0;
    int64_t running = 0;
    for (int32_t level = 0; level < LogLevels; ++level) {
        running += count[static_cast<size_t>(level)];
        if (running >= t) {
            lo = level;
            break;
        }
    }
    running = 0;
    for (int32_t level = LogLevels - 1; level >= 0; --level) {
        running += count[static_cast<size_t>(level)];
        if (running >= t) {
            hi = level;
            break;
        }
    }
    const int32_t span = hi - lo + 1;

    // Sparse levels from lo up to (not including) hi are squeezed out:
    // S[level] counts those at or below level, 0 below lo.
    std::vector<int32_t> sparse(LogLevels, 0);
    int32_t k = 0;
    for (int32_t level = lo; level < LogLevels; ++level) {
        if (count[static_cast<size_t>(level)] < LogSparseCount && level < hi) ++k;
        sparse[static_cast<size_t>(level)] = k;
    }

    const bool scale = span - k > 255;
    const float scaleDivisor = static_cast<float>(span - k);
    // The total of the truncated values is taken in 64 bits: a 32-bit total
    // overflows on ordinary frames (half of a 640 x 512 frame at 40000) and
    // would turn a bright frame into a dark one.
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t s = src[i];
        const int32_t u = s - (s < LogLevels ? sparse[static_cast<size_t>(s)] : k);
        float value = static_cast<float>(u - lo);
        if (scale) value = value * 255.0f / scaleDivisor;
        v[i] = value;
        total += TruncToInt32(value);
    }
    return total;
}

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void LogEnhanceLinear(uint16_t* src, uint8_t* dst, int32_t width, int32_t height) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const float a = static_cast<float>(LogToneExponent) / 10.0f;
    const float b = static_cast<float>(LogDetailSlope) * 0.25f;

    std::vector<float> v(static_cast<size_t>(n));
    const int64_t total = LogCompact(src, n, v.data());

    if (LogLiftOn != 0) {
        // The compacted values lie within -16384..65535, so d fits.
        const int32_t d = LogTargetMean - static_cast<int32_t>(total / n);
        if (d > 0) {
            const float lift = static_cast<float>(LogEnhanceState.brightLift);
            for (float& value : v) value += lift;
        }
        LogEnhanceState.brightLift = d;
    }

    const std::vector<float> m = BoxMean(v.data(), width, height, LogBoxSize);
    if (LogEnhanceState.callCount == 0) BuildLogLut(a, b, LogEnhanceState.lut);
    if (LogEnhanceState.callCount != UINT32_MAX) LogEnhanceState.callCount += 1;  // stops at its limit

    for (int32_t i = 0; i < n; ++i) {
        const int32_t r = Clamp(TruncToInt32(v[static_cast<size_t>(i)]), 0, 255);
        const int32_t c = Clamp(TruncToInt32(m[static_cast<size_t>(i)]), 0, 255);
        dst[i] = LogEnhanceState.lut[r * LogLutSide + c];
    }
}
