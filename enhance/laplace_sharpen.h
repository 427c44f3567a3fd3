// Laplace sharpening of Y16 frames (LaplaceSharpenDll, LaplaceSharpenOrgDll)
// and the limited Laplacian detail plane (LaplaceSharpenHighDll): the
// difference between a pixel and the mean of its neighbourhood, scaled by a
// gain and clipped to a small band so that noise and hot edges cannot run
// away. The trimmed forms leave the largest and the smallest neighbour out
// of the mean.
#ifndef IRPROC_ENHANCE_LAPLACE_SHARPEN_H
#define IRPROC_ENHANCE_LAPLACE_SHARPEN_H

#include <cstdint>

namespace irproc {

// Every sharpening step and the detail before its gain are limited to +/- this.
constexpr int32_t LaplaceSharpenLimit = 32;

// Trimmed Laplacian of the pixel (x, y) over rows y - radiusY .. y + radiusY
// and columns x - radiusX .. x + radiusX of `frame` (row length `width`),
// centre excluded: one sample holding the largest value and one holding the
// smallest are dropped (only one when all are equal), leaving m samples, and
// L = trunc((float)(c x m - kept sum) / (float)m). The window must lie inside
// the frame and hold at least three samples (radii >= 1). c x m - kept sum
// is formed in 64 bits: it equals the 32-bit value wherever that does not
// overflow (radii whose window holds at most 32768 samples).
int32_t TrimmedLaplacian(const uint16_t* frame, int32_t width, int32_t x, int32_t y, int32_t radiusX,
                         int32_t radiusY);

}  // namespace irproc

#endif
