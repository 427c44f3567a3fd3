// Vector kernels of the detail-layer filters, compiled for every instruction
// set the library dispatches to (detail_filters_simd.cpp).
#ifndef IRPROC_ENHANCE_DETAIL_FILTERS_SIMD_H
#define IRPROC_ENHANCE_DETAIL_FILTERS_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// The folded kernel smoothing of KernelSmooth's fast path, for kernels that
// FoldedBlurSum accepts (k their sum; r >= 1, r < width - r, r < height - r):
// rows r .. height - r - 1, columns r .. width - r - 1 of `smoothed` get
// sum(kernel x window) / k; nothing else is written. Returns false, with
// some of those rows written, as soon as it meets a sample above
// sampleLimit (FoldedBlurSampleLimit(k)).
bool FoldedKernelSmoothSimd(const uint16_t* frame, uint16_t* smoothed, const uint16_t* kernel, int32_t width,
                            int32_t height, int32_t r, uint32_t k, uint16_t sampleLimit);

// The same blur turned into the clipped unsharp detail of every pixel:
// detail = clamp(frame - blur, -limit, limit), 0 on the border of r pixels
// (where the blur keeps the frame). 0 <= limit <= 127. Returns false, with
// part of detail written, on a sample above sampleLimit.
bool FoldedUnsharpDetailSimd(const uint16_t* frame, int8_t* detail, const uint16_t* kernel, int32_t width,
                             int32_t height, int32_t r, uint32_t k, uint16_t sampleLimit, int32_t limit);

}  // namespace irproc

#endif
