// Vector kernels of the detail-layer filters, compiled for every instruction
// set the library dispatches to (detail_filters_simd.cpp).
#ifndef IRPROC_ENHANCE_DETAIL_FILTERS_SIMD_H
#define IRPROC_ENHANCE_DETAIL_FILTERS_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// Largest of the n samples (0 for n = 0).
uint16_t MaxSampleSimd(const uint16_t* samples, size_t n);

// The folded kernel smoothing of KernelSmooth's fast path, for frames and
// kernels that FoldedBlurExact accepts (r >= 1, r < width - r, r < height -
// r, k the kernel sum): rows r .. height - r - 1, columns r .. width - r - 1
// of `smoothed` get sum(kernel x window) / k; nothing else is written.
void FoldedKernelSmoothSimd(const uint16_t* frame, uint16_t* smoothed, const uint16_t* kernel, int32_t width,
                            int32_t height, int32_t r, uint32_t k);

// The same blur turned into the clipped unsharp detail of every pixel:
// detail = clamp(frame - blur, -limit, limit), 0 on the border of r pixels
// (where the blur keeps the frame). 0 <= limit <= 127.
void FoldedUnsharpDetailSimd(const uint16_t* frame, int8_t* detail, const uint16_t* kernel, int32_t width,
                             int32_t height, int32_t r, uint32_t k, int32_t limit);

}  // namespace irproc

#endif
