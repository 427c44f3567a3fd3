// Vector kernels of the vertical stripe removal (stripe/vertical_stripes.h),
// dispatched at run time to the best instruction set of the CPU.
#ifndef IRPROC_STRIPE_VERTICAL_STRIPES_SIMD_H
#define IRPROC_STRIPE_VERTICAL_STRIPES_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// Adds one row's qualifying pixels to per-column 32-bit partial sums: for
// every x < width with meanWeight[x] > above (-1 <= above <= 65535), the
// residual frame[x] - smoothed[x] (as a signed 32-bit difference, or modulo
// 2^16 read as signed 16-bit when wrap) clamped to [-limit, limit] (limit >=
// 0) to sum[x], 1 to count[x] and, when weight is not null, meanWeight[x] to
// weight[x]. The caller keeps the partial sums in range (each term is at
// most 65535 in magnitude).
void AccumulateResidualRowSimd(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                               size_t width, int32_t above, bool wrap, int32_t limit, int32_t* sum, int32_t* count,
                               int32_t* weight);

// Every sample v of the rows of `image` (height rows of width samples)
// becomes clamp(v - offset[x], 0, maxValue), with the column's offset given
// as subtract[x] = clamp(offset, 0, 65535) and add[x] = clamp(-offset, 0,
// 65535) (one of them 0): min(max(v + add - subtract, 0), 65535) is then the
// value before the clamp to maxValue, whatever the offset.
void CorrectColumnsSimd(uint16_t* image, size_t width, size_t height, const uint16_t* subtract, const uint16_t* add,
                        uint16_t maxValue);

// image[i] = clamp(image[i] - offset[i], 0, 65535) for i < n.
void CorrectPixelsSimd(uint16_t* image, const int16_t* offset, size_t n);

}  // namespace irproc

#endif
