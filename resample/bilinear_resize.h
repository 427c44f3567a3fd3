// Bilinear digital zoom: bilinearResizeY8 (a Y8 frame resampled by two
// factors and fitted back into its own size), bilinearResizeY16 (bilinear
// resampling of a Y16 canvas of twice the width and height, with its
// diagnostic dump) and the fitting step FitResizedToFrame that the bicubic
// zoom shares.
//
// Source coordinates are fixed point with ResizeFixedPointOne = 1024 as the
// unit: for a coordinate x the integer part is x / 1024 and the fraction
// x - 1024 (x / 1024).
#ifndef IRPROC_RESAMPLE_BILINEAR_RESIZE_H
#define IRPROC_RESAMPLE_BILINEAR_RESIZE_H

#include <cstdint>

namespace irproc {

constexpr uint16_t ResizeFixedPointOne = 1024;
// Longest side of a zoom's source frame or resized image: every fixed-point
// coordinate 1024 x (side - 1) + fraction then fits a signed 32-bit integer.
constexpr int32_t ZoomMaxSide = 2097152;
// Longest side of the Y16 canvas: its coordinates 2 x 1024 x (side - 1)
// then fit a signed 32-bit integer.
constexpr int32_t CanvasMaxSide = 1048576;

// The file to which bilinearResizeY16 appends its canvas, from the build
// setting IRPROC_RESIZE_DUMP_PATH; empty (the default) means no dump.
extern const char* const ResizeDumpPath;

// Sizes of a zoom of a width x height frame: newW = trunc(width x scaleX)
// and newH = trunc(height x scaleY), each product in single precision.
struct ZoomSizes {
    int32_t newW;
    int32_t newH;
};

// Whether a zoom of a width x height frame by scaleX, scaleY does anything,
// and its sizes. False (the frame is to stay as it is) for an empty frame, a
// side below minSide, a factor that is not a finite number above 0, both
// factors 1, newW or newH of 0, or a side or resized side above ZoomMaxSide.
bool PlanZoom(int32_t width, int32_t height, float scaleX, float scaleY, int32_t minSide, ZoomSizes* sizes);

// The fixed-point source coordinate of resized index x at a factor:
// trunc((unit x x) / scale), the product a signed 32-bit integer converted
// to float and divided in single precision. A quotient beyond 32 bits
// saturates (only a canvas at factors far below 1 gets there).
int32_t ResizeSourceCoordinate(int32_t unit, int32_t x, float scale);

// One bilinear sample of a width x height source at the fixed-point
// coordinates x, y >= 0. A coordinate past the last column ((W - 1) x 1024)
// or row interpolates in the other direction only (with a signed 32-bit
// quotient truncated toward zero), both past gives the nearest sample, and
// otherwise the four samples are mixed in 64-bit arithmetic, truncated. A
// sample of weight 0 is not read, and every index read is clamped into the
// source, so no coordinate reads outside it.
uint8_t BilinearSample8(const uint8_t* source, int32_t width, int32_t height, int32_t x, int32_t y);
uint16_t BilinearSample16(const uint16_t* source, int32_t width, int32_t height, int32_t x, int32_t y);

// Fits a newW x newH resized image into the width x height frame: frame
// pixel (x, y) takes resized pixel (x + dx, y + dy), dx = (newW - width) / 2
// and dy = (newH - height) / 2 truncated toward zero. Along a factor >= 1
// that is a centre crop. Along a factor < 1 the image is centred: with the
// other factor >= 1 the rows (or columns) beyond it repeat its edge, with
// both factors < 1 every pixel outside it is 0. Indices are clamped into the
// image when read. Writes all width x height bytes of frame.
void FitResizedToFrame(uint8_t* frame, const uint8_t* resized, int32_t width, int32_t height, int32_t newW,
                       int32_t newH, float scaleX, float scaleY);

// The resized columns (and, with the heights, rows) that fitting reads:
// first = max(dx, 0) and count = min(width, newW).
struct ShownSpan {
    int32_t first;
    int32_t count;
};
ShownSpan ShownResizedSpan(int32_t side, int32_t newSide);

// FitResizedToFrame from the part of the resized image it reads: `shown`
// holds resized columns ShownResizedSpan(width, newW) of rows
// ShownResizedSpan(height, newH), row after row.
void FitShownToFrame(uint8_t* frame, const uint8_t* shown, int32_t width, int32_t height, int32_t newW,
                     int32_t newH, float scaleX, float scaleY);

// The resampling step of bilinearResizeY8: all newW x newH pixels of the
// resized image (sizes from PlanZoom), pixel (x, y) = BilinearSample8 at
// source column trunc((1024 x) / scaleX) and row trunc((1024 y) / scaleY).
void BilinearResizedImage(const uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY,
                          ZoomSizes sizes, uint8_t* resized);

// bilinearResizeY8 as described: BilinearResizedImage, then
// FitResizedToFrame. The reference of the shown-part form below.
void BilinearResizeY8Reference(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY);
// The same bytes, computing only the resized pixels the frame shows (at most
// width x height of them), with each source row's horizontal mix made once
// per distinct use.
void BilinearResizeY8Shown(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY);

}  // namespace irproc

#endif
