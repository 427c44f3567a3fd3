#include "stripe/temporal_noise_filter.h"

#include <cstdlib>
#include <cstring>

#include "irproc.h"
#include "stripe/temporal_noise_filter_simd.h"

namespace irproc {

// The blend of a pixel shifts a signed product right and relies on the shift
// rounding toward minus infinity.
static_assert((-1 >> 1) == -1, "signed right shift must be arithmetic");

const int32_t TimeNoiseWeightSlope[96] = {
    655, 522, 465, 394, 360, 316, 294, 264,  // sigma 5..12
    248, 227, 215, 199, 189, 177, 169, 159,  // 13..20
    153, 145, 140, 133, 129, 123, 119, 114,  // 21..28
    111, 106, 104, 100, 97,  94,  92,  89,   // 29..36
    87,  84,  82,  80,  78,  76,  75,  73,   // 37..44
    71,  70,  68,  67,  66,  64,  63,  62,   // 45..52
    61,  59,  59,  57,  56,  55,  55,  54,   // 53..60
    53,  52,  51,  50,  50,  49,  48,  47,   // 61..68
    47,  46,  45,  45,  44,  43,  43,  42,   // 69..76
    42,  41,  41,  40,  40,  39,  39,  38,   // 77..84
    38,  37,  37,  37,  36,  36,  36,  35,   // 85..92
    35,  34,  34,  34,  33,  33,  33,  32,   // 93..100
};

const int32_t TimeNoiseWeightBase[96] = {
    4508, 4420, 4484, 4425, 4470, 4427, 4462, 4427,  // sigma 5..12
    4456, 4427, 4451, 4427, 4448, 4427, 4445, 4427,  // 13..20
    4443, 4426, 4441, 4426, 4440, 4426, 4438, 4426,  // 21..28
    4437, 4426, 4436, 4425, 4435, 4425, 4435, 4425,  // 29..36
    4434, 4425, 4433, 4425, 4433, 4425, 4432, 4425,  // 37..44
    4432, 4425, 4432, 4425, 4431, 4424, 4431, 4424,  // 45..52
    4430, 4424, 4430, 4424, 4430, 4424, 4430, 4424,  // 53..60
    4429, 4424, 4429, 4424, 4429, 4424, 4429, 4424,  // 61..68
    4429, 4424, 4428, 4424, 4428, 4424, 4428, 4424,  // 69..76
    4428, 4424, 4428, 4424, 4428, 4424, 4428, 4424,  // 77..84
    4427, 4424, 4427, 4424, 4427, 4424, 4427, 4424,  // 85..92
    4427, 4423, 4427, 4423, 4427, 4423, 4427, 4423,  // 93..100
};

// ---- process-wide state --------------------------------------------------
std::array<uint16_t, FrameStoreCapacity> TimeNoisePrevFrame = {};
std::array<uint16_t, FrameStoreCapacity> TimeNoiseCurFrame = {};
uint32_t TimeNoiseCallCount = 0;
// ---------------------------------------------------------------------------

void ResetTemporalNoiseFilterState() {
    ZeroStore(TimeNoisePrevFrame);
    ZeroStore(TimeNoiseCurFrame);
    TimeNoiseCallCount = 0;
}

namespace {

struct WeightLine {
    int32_t slope, base;
    explicit WeightLine(int32_t sigma) {
        const int32_t row = Clamp(sigma, TimeNoiseSigmaMin, TimeNoiseSigmaMax) - TimeNoiseSigmaMin;
        slope = TimeNoiseWeightSlope[row];
        base = TimeNoiseWeightBase[row];
    }
    // m is at most 65535 (a mean of absolute 16-bit differences), so the
    // product stays far inside 32 bits.
    int32_t operator()(int32_t m) const {
        const int32_t k = base - m * slope;
        return k <= 0 ? 0 : (k > 4096 ? 4096 : k);
    }
};

inline uint16_t Blend(uint16_t c, uint16_t p, int32_t k) {
    // |p - c| * k <= 65535 * 4096 fits 32 bits; the result lies between c and p.
    return static_cast<uint16_t>(c + (((static_cast<int32_t>(p) - c) * k) >> 12));
}

}  // namespace

int32_t TimeNoiseWeight(int32_t sigma, int32_t m) {
    const WeightLine line(sigma);
    const int64_t k = static_cast<int64_t>(line.base) - static_cast<int64_t>(m) * line.slope;
    return k <= 0 ? 0 : (k > 4096 ? 4096 : static_cast<int32_t>(k));
}

void TimeNoiseFilterPassReference(const uint16_t* cur, const uint16_t* prev, uint16_t* out, int32_t width,
                                  int32_t height, int32_t sigma) {
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            int32_t d = 0;
            for (int32_t r = y; r <= y + 1; ++r) {
                const size_t row = static_cast<size_t>(r >= height ? y : r) * w;
                for (int32_t c = x - 1; c <= x + 2; ++c) {
                    const size_t i = row + static_cast<size_t>(c < 0 || c >= width ? x : c);
                    d += std::abs(static_cast<int32_t>(cur[i]) - static_cast<int32_t>(prev[i]));
                }
            }
            const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
            out[i] = Blend(cur[i], prev[i], TimeNoiseWeight(sigma, d / 8));
        }
}

void TimeNoiseFilterStepReference(uint16_t* image, int32_t width, int32_t height, int32_t sigma) {
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint16_t);
    std::memcpy(TimeNoiseCurFrame.data(), image, bytes);
    TimeNoiseFilterPassReference(TimeNoiseCurFrame.data(), TimeNoisePrevFrame.data(), image, width, height, sigma);
    std::memcpy(TimeNoisePrevFrame.data(), image, bytes);
}

void TimeNoiseFilterStep(uint16_t* image, int32_t width, int32_t height, int32_t sigma) {
    if (!FastPathsEnabled) {
        TimeNoiseFilterStepReference(image, width, height, sigma);
        return;
    }
    // The fast path makes the three passes of the reference (copy of the
    // input, filter, copy of the output) one pass over the rows, in place:
    // output row y depends only on rows y and y + 1 of the input and of the
    // previous output, and row y + 1 of both is still untouched when row y is
    // written into the frame and into the store.
    const WeightLine weight(sigma);
    const size_t w = static_cast<size_t>(width);
    uint16_t* const prev = TimeNoisePrevFrame.data();
    for (int32_t y = 0; y < height; ++y) {
        const size_t r0 = static_cast<size_t>(y) * w;
        const size_t r1 = y + 1 < height ? r0 + w : r0;  // the bottom row uses itself twice
        uint16_t* const c0 = image + r0;
        uint16_t* const p0 = prev + r0;
        const uint16_t* const c1 = image + r1;
        const uint16_t* const p1 = prev + r1;
        std::memcpy(TimeNoiseCurFrame.data() + r0, c0, w * sizeof(uint16_t));
        // Columns whose window leaves the frame, from the unfiltered rows: a
        // column outside takes column x.
        auto edge = [&](int32_t x) {
            int32_t d = 0;
            for (int32_t c = x - 1; c <= x + 2; ++c) {
                const size_t i = static_cast<size_t>(c < 0 || c >= width ? x : c);
                d += std::abs(static_cast<int32_t>(c0[i]) - p0[i]) + std::abs(static_cast<int32_t>(c1[i]) - p1[i]);
            }
            const size_t i = static_cast<size_t>(x);
            return Blend(c0[i], p0[i], weight(d >> 3));
        };
        uint16_t edges[3];
        const int32_t edgeColumns[3] = {0, width - 2, width - 1};
        const int32_t edgeCount = width < 4 ? width : 3;  // a frame under 4 columns is all edge
        for (int32_t e = 0; e < edgeCount; ++e) edges[e] = edge(width < 4 ? e : edgeColumns[e]);
        if (width >= 4) TimeNoiseRowInteriorSimd(c0, p0, c1, p1, c0, p0, w, weight.slope, weight.base);
        for (int32_t e = 0; e < edgeCount; ++e) {
            const size_t x = static_cast<size_t>(width < 4 ? e : edgeColumns[e]);
            c0[x] = p0[x] = edges[e];
        }
    }
}

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void TimeNoiseFliterDll(uint16_t* image, int32_t width, int32_t height, int32_t sigma,
                                              int32_t /*reserved*/) {
    if (width < 0 || height < 0) return;
    if (width == 0 || height == 0) {
        // An empty frame is only counted.
        if (TimeNoiseCallCount != UINT32_MAX) TimeNoiseCallCount += 1;
        return;
    }
    if (static_cast<int64_t>(width) * height > FrameStoreCapacity) return;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint16_t);

    if (TimeNoiseCallCount != UINT32_MAX) TimeNoiseCallCount += 1;  // stops at its limit
    if (TimeNoiseCallCount == 1) {
        std::memcpy(TimeNoisePrevFrame.data(), image, bytes);
        return;
    }
    TimeNoiseFilterStep(image, width, height, sigma);
}
