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

// One row's share of the per-pixel member's window sums: residual[x] = the
// residual frame[x] - smoothed[x] modulo 2^16 read as signed 16-bit and
// takes[x] = 1 where meanWeight[x] > above (-1 <= above <= 65535); both 0
// elsewhere.
void QualifiedResidualRowSimd(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                              size_t width, int32_t above, int16_t* residual, uint8_t* takes);

// Slides the per-column window sums by one row: adds the row (addResidual,
// addTakes) and removes the row (subResidual, subTakes), either pair may be
// null. The caller keeps the sums within int32.
void SlideColumnSumsSimd(const int16_t* addResidual, const uint8_t* addTakes, const int16_t* subResidual,
                         const uint8_t* subTakes, size_t width, int32_t* sum, int32_t* count);

// One row of the per-pixel member's correction: the window of column x
// holds sum[x] and count[x] plus `outside` copies of the edge row
// (edgeResidual, edgeTakes; null when outside is 0); its offset is s / n
// rounded half away from zero (0 for n = 0), clamped to [-limit, limit], and
// row[x] becomes clamp(row[x] - offset, 0, 65535). For windows of
// windowRows <= PixelOffsetsMaxRows rows of residuals in -32768..32767.
constexpr int64_t PixelOffsetsMaxRows = 32766;
void PixelOffsetsRowSimd(const int32_t* sum, const int32_t* count, const int16_t* edgeResidual,
                         const uint8_t* edgeTakes, int32_t outside, int32_t limit, int32_t windowRows, size_t width,
                         uint16_t* row);

}  // namespace irproc

#endif
