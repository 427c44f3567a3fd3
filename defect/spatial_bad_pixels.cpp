#include "defect/spatial_bad_pixels.h"

#include <cstddef>
#include <cstdlib>

#include "defect/defect_mask.h"
#include "defect/defect_mask_simd.h"
#include "defect/spatial_bad_pixels_simd.h"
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

// Interior runs go to the vector kernel in pieces of this many pixels, so
// that the list of flagged pixels fits on the stack.
constexpr int32_t RunLength = 1024;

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
    const int32_t n = width * height;
    int32_t marked = 0;
    auto mark = [&](int32_t i) {
        if (mask[i] != 0) return;
        mask[i] = 1;
        ++marked;
    };
    // No difference of two samples (0..65535) exceeds 65535 or more: nothing
    // is marked. Every difference exceeds a negative threshold: all n
    // samples differ, more than n / 2, so every unmarked pixel is marked.
    if (diffThreshold >= 65535) return 0;
    if (diffThreshold < 0) {
        for (int32_t i = 0; i < n; ++i) mark(i);
        return marked;
    }
    constexpr int32_t r = SpatialWindowRadius;
    // Columns [r, width - r) have their window columns inside the frame.
    const int32_t innerEnd = width > 2 * r ? width - r : r;
    int32_t flagged[RunLength];
    for (int32_t y = 0; y < height; ++y) {
        const int32_t y0 = y - r < 0 ? 0 : y - r;
        const int32_t y1 = y + r > height - 1 ? height - 1 : y + r;
        // Near the left and right edges the window is clipped to the frame,
        // one pixel at a time.
        auto clipped = [&](int32_t x) {
            const int32_t i = y * width + x;
            if (mask[i] != 0) return;
            const int32_t x0 = x - r < 0 ? 0 : x - r;
            const int32_t x1 = x + r > width - 1 ? width - 1 : x + r;
            const int32_t samples = (y1 - y0 + 1) * (x1 - x0 + 1);
            if (CountDiffering(image, width, x0, x1, y0, y1, image[i], diffThreshold) > samples / 2) mark(i);
        };
        for (int32_t x = 0; x < width && x < r; ++x) clipped(x);
        for (int32_t x = innerEnd > r ? innerEnd : r; x < width; ++x) clipped(x);
        // The inner columns in vectors; the kernel counts the window rows
        // [y0, y1] (clipped above and below) and flags the pixels where more
        // than half of the samples differ, marked or not: the mark is tested
        // here, so a marked pixel is neither marked nor counted again.
        for (int32_t start = r; start < innerEnd; start += RunLength) {
            const int32_t len = innerEnd - start < RunLength ? innerEnd - start : RunLength;
            const int32_t i0 = y * width + start;
            const size_t found = SpatialFlagRunSimd(image + i0, width, y0 - y, y1 - y, static_cast<size_t>(len),
                                                    static_cast<uint16_t>(diffThreshold), flagged);
            for (size_t k = 0; k < found; ++k) mark(i0 + flagged[k]);
        }
    }
    return marked;
}

namespace {

// The replacement of the marked pixel (x, y): the upper median of the
// unmarked samples of its clamped 5 x 5 window; with none it keeps its
// sample. Marked pixels are never sources, so writing in place does not
// change the medians of the pixels still to come.
void ReplaceDefect(uint16_t* image, int32_t width, int32_t height, int32_t x, int32_t y) {
    const uint32_t* const mask = DefectMask.entry;
    constexpr int32_t side = 2 * SpatialWindowRadius + 1;
    uint16_t kept[side * side];
    int32_t count = 0;
    for (int32_t dy = -SpatialWindowRadius; dy <= SpatialWindowRadius; ++dy) {
        const int32_t v = Clamp(y + dy, 0, height - 1);
        for (int32_t dx = -SpatialWindowRadius; dx <= SpatialWindowRadius; ++dx) {
            const int32_t u = Clamp(x + dx, 0, width - 1);
            const int32_t j = v * width + u;
            if (mask[j] == 0) kept[count++] = image[j];
        }
    }
    if (count > 0) image[y * width + x] = UpperMedian(kept, count);
}

}  // namespace

void SpatialReplaceDefectsReference(uint16_t* image, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (DefectMask.entry[y * width + x] != 0) ReplaceDefect(image, width, height, x, y);
}

void SpatialReplaceDefects(uint16_t* image, int32_t width, int32_t height) {
    if (!FastPathsEnabled) return SpatialReplaceDefectsReference(image, width, height);
    // The same pixels in the same order, found by a vector scan of the mask.
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = NextMarkedSimd(DefectMask.entry, 0, n); i < n; i = NextMarkedSimd(DefectMask.entry, i + 1, n)) {
        const int32_t y = static_cast<int32_t>(i / static_cast<size_t>(width));
        ReplaceDefect(image, width, height, static_cast<int32_t>(i) - y * width, y);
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
