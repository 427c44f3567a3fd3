#include "defect/spatial_bad_pixels.h"

#include <cstddef>
#include <cstdlib>

#include "defect/defect_mask.h"
#include "frame/conventions.h"
#include "irproc.h"

namespace irproc {

namespace {

// Number of samples of rows [y0, y1] x columns [x0, x1] that differ from
// centre by more than diffThreshold.
inline int32_t CountDiffering(const uint16_t* image, int32_t width, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                              int32_t centre, int32_t diffThreshold) {
    int32_t differ = 0;
    for (int32_t v = y0; v <= y1; ++v) {
        const uint16_t* const row = image + static_cast<size_t>(v) * width;
        for (int32_t u = x0; u <= x1; ++u) differ += std::abs(centre - static_cast<int32_t>(row[u])) > diffThreshold;
    }
    return differ;
}

// Pixels whose full window lies inside the frame are counted a run of a
// row at a time, so that the comparisons run across neighbouring pixels.
constexpr int32_t RunLength = 256;

// Adds to differ[k] whether |centre - s[k]| > threshold for k below Fixed
// (a full run, with its length known to the compiler) or, with Fixed 0,
// below runLength; the centre samples and the threshold come shifted by
// -32768 into int16 (see SpatialDetectDefects).
template <int32_t Fixed>
inline void CountTap(const int16_t* centre, const uint16_t* s, uint16_t* differ, int32_t runLength, int16_t threshold) {
    const int32_t len = Fixed > 0 ? Fixed : runLength;
    for (int32_t k = 0; k < len; ++k) {
        const int16_t a = centre[k];
        const int16_t b = static_cast<int16_t>(static_cast<int32_t>(s[k]) - 32768);
        const int16_t hi = a > b ? a : b, lo = a > b ? b : a;
        const int16_t d = static_cast<int16_t>(hi - lo - 32768);
        differ[k] = static_cast<uint16_t>(differ[k] + (d > threshold ? 1 : 0));
    }
}

}  // namespace

int32_t SpatialDetectDefectsReference(const uint16_t* image, int32_t width, int32_t height, int32_t diffThreshold) {
    uint32_t* const mask = DefectMask.entry;
    constexpr int32_t r = SpatialWindowRadius;
    int32_t marked = 0;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t y0 = y - r < 0 ? 0 : y - r;
        const int32_t y1 = y + r > height - 1 ? height - 1 : y + r;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t i = y * width + x;
            if (mask[i] != 0) continue;
            const int32_t x0 = x - r < 0 ? 0 : x - r;
            const int32_t x1 = x + r > width - 1 ? width - 1 : x + r;
            const int32_t n = (y1 - y0 + 1) * (x1 - x0 + 1);
            if (CountDiffering(image, width, x0, x1, y0, y1, image[i], diffThreshold) > n / 2) {
                mask[i] = 1;
                ++marked;
            }
        }
    }
    return marked;
}

int32_t SpatialDetectDefects(const uint16_t* image, int32_t width, int32_t height, int32_t diffThreshold) {
    if (!FastPathsEnabled) return SpatialDetectDefectsReference(image, width, height, diffThreshold);
    uint32_t* const mask = DefectMask.entry;
    constexpr int32_t r = SpatialWindowRadius;
    constexpr int32_t fullWindow = (2 * r + 1) * (2 * r + 1);
    int32_t marked = 0;
    auto test = [&](int32_t i, int32_t n, int32_t differ) {
        if (differ > n / 2) {
            mask[i] = 1;
            ++marked;
        }
    };
    for (int32_t y = 0; y < height; ++y) {
        const int32_t y0 = y - r < 0 ? 0 : y - r;
        const int32_t y1 = y + r > height - 1 ? height - 1 : y + r;
        const bool rowInside = y - r >= 0 && y + r <= height - 1;
        // Columns [innerBegin, innerEnd) have their full window inside the frame.
        const int32_t innerBegin = rowInside ? Clamp(r, 0, width) : width;
        const int32_t innerEnd = rowInside && width - r > innerBegin ? width - r : innerBegin;
        auto clipped = [&](int32_t x) {
            const int32_t i = y * width + x;
            if (mask[i] != 0) return;
            // Near an edge the window is clipped to the frame.
            const int32_t x0 = x - r < 0 ? 0 : x - r;
            const int32_t x1 = x + r > width - 1 ? width - 1 : x + r;
            test(i, (y1 - y0 + 1) * (x1 - x0 + 1), CountDiffering(image, width, x0, x1, y0, y1, image[i], diffThreshold));
        };
        for (int32_t x = 0; x < innerBegin; ++x) clipped(x);
        for (int32_t x = innerEnd; x < width; ++x) clipped(x);
        const uint16_t* const centre = image + static_cast<size_t>(y) * width;
        for (int32_t start = innerBegin; start < innerEnd; start += RunLength) {
            const int32_t len = innerEnd - start < RunLength ? innerEnd - start : RunLength;
            uint16_t differ[RunLength];
            const uint16_t* const c = centre + start;
            if (diffThreshold < 0 || diffThreshold >= 65535) {
                // Every difference (0..65535) is above a negative threshold
                // and none is above 65535 or more.
                const uint16_t all = diffThreshold < 0 ? fullWindow : 0;
                for (int32_t k = 0; k < len; ++k) differ[k] = all;
            } else {
                // |c - s| of two samples is 0..65535 and the threshold
                // 0..65534. Both samples are shifted by -32768 into int16
                // (order-preserving), so |c - s| = max - min of the shifted
                // values, and max - min > threshold exactly when max - min -
                // 32768 > threshold - 32768, both sides in int16. The counts
                // reach at most 25.
                const int16_t threshold = static_cast<int16_t>(diffThreshold - 32768);
                int16_t shifted[RunLength];
                for (int32_t k = 0; k < len; ++k) shifted[k] = static_cast<int16_t>(static_cast<int32_t>(c[k]) - 32768);
                for (int32_t k = 0; k < len; ++k) differ[k] = 0;
                for (int32_t dy = -r; dy <= r; ++dy)
                    for (int32_t dx = -r; dx <= r; ++dx)
                        if (len == RunLength)
                            CountTap<RunLength>(shifted, c + static_cast<ptrdiff_t>(dy) * width + dx, differ, len, threshold);
                        else
                            CountTap<0>(shifted, c + static_cast<ptrdiff_t>(dy) * width + dx, differ, len, threshold);
            }
            for (int32_t k = 0; k < len; ++k) {
                const int32_t i = y * width + start + k;
                if (mask[i] == 0) test(i, fullWindow, differ[k]);
            }
        }
    }
    return marked;
}

void SpatialReplaceDefects(uint16_t* image, int32_t width, int32_t height) {
    const uint32_t* const mask = DefectMask.entry;
    constexpr int32_t side = 2 * SpatialWindowRadius + 1;
    uint16_t kept[side * side];
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (mask[y * width + x] == 0) continue;
            int32_t count = 0;
            for (int32_t dy = -SpatialWindowRadius; dy <= SpatialWindowRadius; ++dy) {
                const int32_t v = Clamp(y + dy, 0, height - 1);
                for (int32_t dx = -SpatialWindowRadius; dx <= SpatialWindowRadius; ++dx) {
                    const int32_t u = Clamp(x + dx, 0, width - 1);
                    const int32_t j = v * width + u;
                    if (mask[j] == 0) kept[count++] = image[j];
                }
            }
            // Marked pixels are never sources, so writing in place does not
            // change the medians of the pixels still to come.
            if (count > 0) image[y * width + x] = UpperMedian(kept, count);
        }
    }
}

}  // namespace irproc

extern "C" IRPROC_API void BadPixelDeTect(uint16_t* image, void* reserved1, int32_t width, int32_t height,
                                          void* reserved2, int32_t diffThreshold, int32_t* newDefectCount) {
    (void)reserved1;
    (void)reserved2;
    *newDefectCount = 0;
    const int32_t n = irproc::FramePixels(width, height);
    if (n == 0 || n > irproc::FrameStoreCapacity) return;
    *newDefectCount = irproc::SpatialDetectDefects(image, width, height, diffThreshold);
    irproc::SpatialReplaceDefects(image, width, height);
}
