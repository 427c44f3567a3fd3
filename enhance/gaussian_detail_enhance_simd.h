// Vector kernels of the Gaussian unsharp enhancement, compiled for every
// instruction set the library dispatches to (gaussian_detail_enhance_simd.cpp).
#ifndef IRPROC_ENHANCE_GAUSSIAN_DETAIL_ENHANCE_SIMD_H
#define IRPROC_ENHANCE_GAUSSIAN_DETAIL_ENHANCE_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// Largest of the n samples (0 for n = 0).
uint16_t MaxSampleSimd(const uint16_t* samples, size_t n);

// image[i] = UnsharpPixel(detail[i], image[i], doubled) for i < n: the base
// in image becomes the enhanced frame. doubled is finite (DoubledDetailGain)
// and every detail within +/-32.
void AddUnsharpDetailSimd(const int8_t* detail, uint8_t* image, size_t n, float doubled);

}  // namespace irproc

#endif
