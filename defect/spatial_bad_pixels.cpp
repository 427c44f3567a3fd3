#include "defect/spatial_bad_pixels.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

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
constexpr int32_t RunLength = static_cast<int32_t>(SpatialFlagRunMax);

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

namespace {

// The vector detection pass. With marks given, it also lists there every
// pixel that is marked when it ends (found by a vector scan of each row's
// entries before the row is tested, and as it marks), for the replacement.
int32_t DetectDefects(const uint16_t* image, int32_t width, int32_t height, int32_t diffThreshold, MarkList* marks) {
    uint32_t* const mask = DefectMask.entry;
    const int32_t n = width * height;
    int32_t marked = 0;
    auto mark = [&](int32_t i) {
        if (mask[i] != 0) return;
        mask[i] = 1;
        ++marked;
        if (marks) marks->Add(i);
    };
    auto listRow = [&](int32_t begin, int32_t end) {
        if (!marks) return;
        const size_t e = static_cast<size_t>(end);
        for (size_t i = NextMarkedSimd(mask, static_cast<size_t>(begin), e); i < e; i = NextMarkedSimd(mask, i + 1, e))
            marks->Add(static_cast<int32_t>(i));
    };
    // No difference of two samples (0..65535) exceeds 65535 or more: nothing
    // is marked. Every difference exceeds a negative threshold: all n
    // samples differ, more than n / 2, so every unmarked pixel is marked.
    if (diffThreshold >= 65535) {
        listRow(0, n);
        return 0;
    }
    if (diffThreshold < 0) {
        for (int32_t i = 0; i < n; ++i) {
            if (marks && mask[i] != 0) marks->Add(i);
            mark(i);
        }
        return marked;
    }
    constexpr int32_t r = SpatialWindowRadius;
    const uint16_t threshold = static_cast<uint16_t>(diffThreshold);
    int32_t flagged[RunLength];
    // Runs the kernel over the len pixels from centre (row length stride,
    // window rows dyLo..dyHi) in pieces, and marks the flagged ones, pixel
    // index(k) for the k-th: the kernel flags marked pixels too, and mark()
    // skips them, so a marked pixel is neither marked nor counted again.
    auto run = [&](const uint16_t* centre, int32_t stride, int32_t dyLo, int32_t dyHi, int32_t len, auto index) {
        for (int32_t start = 0; start < len; start += RunLength) {
            const int32_t piece = len - start < RunLength ? len - start : RunLength;
            const size_t found = SpatialFlagRunSimd(centre + start, stride, dyLo, dyHi, static_cast<size_t>(piece),
                                                    threshold, flagged);
            for (size_t k = 0; k < found; ++k) mark(index(start + flagged[k]));
        }
    };
    // Columns [r, width - r) have their window columns inside the frame.
    const int32_t innerEnd = width > 2 * r ? width - r : r;
    // The two columns at each side, below and above the first and last two
    // rows, go to the kernel as rows of a transposed strip (below); the
    // others one pixel at a time. The strip is allocated before any mark.
    const bool strips = width >= 2 * r && height > 2 * r;
    std::vector<uint16_t> strip(strips ? static_cast<size_t>(2 * r) * static_cast<size_t>(height) : 0);
    for (int32_t y = 0; y < height; ++y) {
        const int32_t y0 = y - r < 0 ? 0 : y - r;
        const int32_t y1 = y + r > height - 1 ? height - 1 : y + r;
        listRow(y * width, (y + 1) * width);
        // Near the left and right edges the window is clipped to the frame.
        auto clipped = [&](int32_t x) {
            const int32_t i = y * width + x;
            if (mask[i] != 0) return;
            const int32_t x0 = x - r < 0 ? 0 : x - r;
            const int32_t x1 = x + r > width - 1 ? width - 1 : x + r;
            const int32_t samples = (y1 - y0 + 1) * (x1 - x0 + 1);
            if (CountDiffering(image, width, x0, x1, y0, y1, image[i], diffThreshold) > samples / 2) mark(i);
        };
        if (!strips || y < r || y >= height - r) {
            for (int32_t x = 0; x < width && x < r; ++x) clipped(x);
            for (int32_t x = innerEnd > r ? innerEnd : r; x < width; ++x) clipped(x);
        }
        // The inner columns in vectors; the kernel counts the window rows
        // [y0, y1], clipped above and below.
        const int32_t i0 = y * width + r;
        run(image + i0, width, y0 - y, y1 - y, innerEnd - r, [&](int32_t k) { return i0 + k; });
    }
    if (strips) {
        // The 2r columns at one side, transposed: strip row c holds frame
        // column first + c, so the clipped window of a pixel of an edge
        // column is the unclipped window of the strip row's pixel with the
        // strip rows that exist (the frame columns inside) as its window
        // rows, and the kernel counts it as it counts a top or bottom row.
        for (const bool leftSide : {true, false}) {
            const int32_t first = leftSide ? 0 : width - 2 * r;
            for (int32_t c = 0; c < 2 * r; ++c)
                for (int32_t y = 0; y < height; ++y)
                    strip[static_cast<size_t>(c) * height + y] = image[static_cast<size_t>(y) * width + first + c];
            // Left: columns 0 and 1 (strip rows 0, 1); right: the last two
            // (strip rows 2, 3). A frame 4 wide has one strip for both.
            for (int32_t c = leftSide ? 0 : r; c < (leftSide ? r : 2 * r); ++c) {
                const int32_t x = first + c;
                const int32_t dyLo = Clamp(-x, -r, 0), dyHi = Clamp(width - 1 - x, 0, r);
                run(strip.data() + static_cast<size_t>(c) * height + r, height, dyLo, dyHi, height - 2 * r,
                    [&](int32_t k) { return (k + r) * width + x; });
            }
        }
    }
    return marked;
}

}  // namespace

int32_t SpatialDetectDefects(const uint16_t* image, int32_t width, int32_t height, int32_t diffThreshold) {
    if (!FastPathsEnabled) return SpatialDetectDefectsReference(image, width, height, diffThreshold);
    return DetectDefects(image, width, height, diffThreshold, nullptr);
}

namespace {

// The replacement of the marked pixel (x, y): the upper median of the
// unmarked samples of its clamped 5 x 5 window; with none it keeps its
// sample. Marked pixels are never sources, so writing in place does not
// change the medians of the pixels still to come.
// The fast form takes the median by vector ranks (the same value).
void ReplaceDefect(uint16_t* image, int32_t width, int32_t height, int32_t x, int32_t y, bool fast) {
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
    if (count > 0) image[y * width + x] = fast ? UpperMedianSimd(kept, count) : UpperMedian(kept, count);
}

}  // namespace

void SpatialReplaceDefectsReference(uint16_t* image, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (DefectMask.entry[y * width + x] != 0) ReplaceDefect(image, width, height, x, y, false);
}

void SpatialReplaceDefects(uint16_t* image, int32_t width, int32_t height) {
    if (!FastPathsEnabled) return SpatialReplaceDefectsReference(image, width, height);
    // The same pixels in the same order, found by a vector scan of the mask.
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = NextMarkedSimd(DefectMask.entry, 0, n); i < n; i = NextMarkedSimd(DefectMask.entry, i + 1, n)) {
        const int32_t y = static_cast<int32_t>(i / static_cast<size_t>(width));
        ReplaceDefect(image, width, height, static_cast<int32_t>(i) - y * width, y, true);
    }
}

int32_t SpatialBadPixelPasses(uint16_t* image, int32_t width, int32_t height, int32_t diffThreshold) {
    if (!FastPathsEnabled) {
        const int32_t marked = SpatialDetectDefectsReference(image, width, height, diffThreshold);
        SpatialReplaceDefectsReference(image, width, height);
        return marked;
    }
    // The detection lists the marks as it goes, so the replacement need not
    // read the mask again. The order of the replacements does not matter.
    MarkList marks(MarkListCapacity(static_cast<size_t>(width) * static_cast<size_t>(height)));
    const int32_t marked = DetectDefects(image, width, height, diffThreshold, &marks);
    if (!marks.complete) {
        SpatialReplaceDefects(image, width, height);
        return marked;
    }
    for (const int32_t i : marks.entries) ReplaceDefect(image, width, height, i % width, i / width, true);
    return marked;
}

}  // namespace irproc

extern "C" IRPROC_API void BadPixelDeTect(uint16_t* image, void* reserved1, int32_t width, int32_t height,
                                          void* reserved2, int32_t diffThreshold, int32_t* newDefectCount) {
    (void)reserved1;
    (void)reserved2;
    *newDefectCount = 0;
    const int32_t n = irproc::FramePixels(width, height);
    if (n == 0 || n > irproc::FrameStoreCapacity) return;
    *newDefectCount = irproc::SpatialBadPixelPasses(image, width, height, diffThreshold);
}
