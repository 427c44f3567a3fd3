// Spatial bad-pixel detection (BadPixelDeTect): the two passes of one call.
#ifndef IRPROC_DEFECT_SPATIAL_BAD_PIXELS_H
#define IRPROC_DEFECT_SPATIAL_BAD_PIXELS_H

#include <cstdint>

namespace irproc {

// The detection and replacement windows are 5 x 5.
constexpr int32_t SpatialWindowRadius = 2;

// Detection pass: every pixel whose mask entry (y * width + x) is 0 is
// compared with the samples of its 5 x 5 window clipped to the frame (n of
// them, itself included); it is marked when more than n / 2 of them differ
// from it by more than diffThreshold. Reads the frame only. Returns the
// number of pixels marked. The frame must fit the mask.
// The fast path counts in 16-bit vector lanes (spatial_bad_pixels_simd.h)
// the pixels whose window columns lie inside the frame, and those of the
// two columns at each side as rows of a transposed strip; it skips the
// vectors in which no sample of any window differs, and settles the
// thresholds for which the counts are known without looking (below 0: all
// differ; 65535 and above: none).
int32_t SpatialDetectDefects(const uint16_t* image, int32_t width, int32_t height, int32_t diffThreshold);
// Its plain reference: every pixel's clipped window counted on its own.
int32_t SpatialDetectDefectsReference(const uint16_t* image, int32_t width, int32_t height, int32_t diffThreshold);

// Replacement pass: every marked pixel takes the upper median of the
// unmarked samples among the 25 positions of its 5 x 5 window with each
// coordinate clamped into the frame (a position visited twice counts twice);
// with none it keeps its sample.
// The fast path finds the marks with a vector scan of the mask and takes
// the medians by vector ranks.
void SpatialReplaceDefects(uint16_t* image, int32_t width, int32_t height);
// Its plain reference: every mask entry tested on its own.
void SpatialReplaceDefectsReference(uint16_t* image, int32_t width, int32_t height);

// Both passes of one BadPixelDeTect call; returns the number of pixels
// marked. The fast path lists the marks during the detection (one read of
// the mask) and replaces the listed pixels (the order of the replacements
// does not matter: marked pixels are never sources); the reference runs the
// two plain passes.
int32_t SpatialBadPixelPasses(uint16_t* image, int32_t width, int32_t height, int32_t diffThreshold);

}  // namespace irproc

#endif
