// Vector kernels of the scene-based non-uniformity correction, dispatched at
// run time to the best instruction set of the CPU (nuc/scene_nuc_simd.cpp).
// scene_nuc.cpp chooses between them and the plain references.
#ifndef IRPROC_NUC_SCENE_NUC_SIMD_H
#define IRPROC_NUC_SCENE_NUC_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// The interior of one learning pass (centres 2 <= x <= width - 3, 2 <= y <=
// height - 3), with the results of NucUpdateOffsetsReference before its
// border fill: map(x, y) moves by the error of the window's range-weighted
// mean of corrected against corrected(x, y), damped by the variance of image.
// Each pair of cells of a window is weighed once for both of its centres.
// corrected holds correctedSize samples (at least width x height); when it
// has two more, the margin columns of each strip are done in vector lanes
// too.
void NucLearnInteriorSimd(const uint16_t* image, const uint16_t* corrected, size_t correctedSize, int16_t* map,
                          int32_t width, int32_t height);

// corrected[i] = clamp(image[i] + map[i], 0, 65535), i < n.
void NucApplyOffsetsSimd(const uint16_t* image, const int16_t* map, uint16_t* corrected, int32_t n);

}  // namespace irproc

#endif
