#include "defect/spatial_bad_pixels.h"

#include <cstdlib>

#include "defect/defect_mask.h"
#include "frame/conventions.h"
#include "irproc.h"

namespace irproc {

int32_t SpatialDetectDefects(const uint16_t* image, int32_t width, int32_t height, int32_t diffThreshold) {
    uint32_t* const mask = DefectMask.entry;
    int32_t marked = 0;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t y0 = y - SpatialWindowRadius < 0 ? 0 : y - SpatialWindowRadius;
        const int32_t y1 = y + SpatialWindowRadius > height - 1 ? height - 1 : y + SpatialWindowRadius;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t i = y * width + x;
            if (mask[i] != 0) continue;
            const int32_t x0 = x - SpatialWindowRadius < 0 ? 0 : x - SpatialWindowRadius;
            const int32_t x1 = x + SpatialWindowRadius > width - 1 ? width - 1 : x + SpatialWindowRadius;
            const int32_t n = (y1 - y0 + 1) * (x1 - x0 + 1);
            const int32_t centre = image[i];
            // The pixel is marked when more than n / 2 samples differ; the
            // count stops as soon as the samples that agree settle the answer.
            const int32_t agreeLimit = n - (n / 2 + 1);
            int32_t differ = 0, agree = 0;
            for (int32_t v = y0; v <= y1 && agree <= agreeLimit; ++v) {
                const uint16_t* const row = image + static_cast<size_t>(v) * width;
                for (int32_t u = x0; u <= x1; ++u) {
                    if (std::abs(centre - static_cast<int32_t>(row[u])) > diffThreshold) {
                        ++differ;
                    } else {
                        ++agree;
                    }
                }
            }
            if (differ > n / 2) {
                mask[i] = 1;
                ++marked;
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
