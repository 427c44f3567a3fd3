// Bicubic digital zoom, cubicResize: a Y8 frame resampled by two factors
// with cubic convolution (a = -0.75, separable) and fitted back into its own
// size with FitResizedToFrame.
//
// The kernel is tabulated at 1/1024 steps once; the source index and
// fraction of every resized column and row are tabulated per frame and
// resized size and kept while those four sizes stay the same.
#ifndef IRPROC_RESAMPLE_CUBIC_RESIZE_H
#define IRPROC_RESAMPLE_CUBIC_RESIZE_H

#include <cstdint>
#include <vector>

namespace irproc {

// Steps of the kernel table per unit of distance.
constexpr int32_t CubicKernelSteps = 1024;
// Entries of the kernel table read as a flat list: pair i is
// K(i / 1024), K(1 + i / 1024) for i = 0 .. 1024.
constexpr int32_t CubicKernelEntries = 2 * (CubicKernelSteps + 1);
// Least frame side: the clamp range [1, side - 3] of the source index must
// not be empty.
constexpr int32_t CubicMinSide = 4;

// Source position of one resized column or row: the second of the four taps,
// clamped to [1, side - 3], and the fraction 0 .. 1024 in 1/1024 units.
struct CubicTap {
    int32_t index;
    int32_t fraction;
};

struct CubicTableSizesRecord {
    int32_t width;
    int32_t height;
    int32_t newW;
    int32_t newH;
    bool built;  // false until the position tables are built
};

// Process-wide. The kernel table is built on first use and never changes
// afterwards.
extern float CubicKernelTable[CubicKernelEntries];
extern bool CubicKernelBuilt;
// Process-wide: one entry per resized column and row, and the sizes they
// were built for.
extern std::vector<CubicTap> CubicColumnTable;
extern std::vector<CubicTap> CubicRowTable;
extern CubicTableSizesRecord CubicTableSizes;
// Process-wide working storage: the horizontally filtered source rows
// j - 1, j, j + 1 and j + 2 of the resized row being made. Nothing in them
// carries meaning from one call to the next.
extern std::vector<float> CubicRowBuffers[4];

// Builds CubicKernelTable if it is not built yet: K(t) and K(1 + t) for the
// single-precision t = i x (1/1024), evaluated in double precision and
// stored in single precision, K being the cubic convolution kernel with
// a = -0.75: (1.25 t - 2.25) t^2 + 1 on [0, 1], ((3.75 - 0.75 t) t - 6) t + 3
// on [1, 2].
void BuildCubicKernelTable();

// The source position of resized index x: s = x ratio in single precision,
// t = trunc(s); index t clamped to [1, side - 3]; fraction (s - t) x 1024 in
// single precision, plus 0.5 in double precision, truncated. The fraction
// comes from the unclamped t and can reach 1024.
CubicTap CubicPosition(int32_t x, float ratio, int32_t side);

// Builds the kernel table if needed and rebuilds both position tables (ratio
// width / newW and height / newH, single precision) unless they were built
// for these four sizes. Returns whether it rebuilt them.
bool UpdateCubicTables(int32_t width, int32_t height, int32_t newW, int32_t newH);

// Resampling steps 3 to 5 of cubicResize for resized rows
// firstRow .. firstRow + rowCount - 1 and columns firstColumn ..
// firstColumn + columnCount - 1, from the position tables (up to date for
// the frame's sizes), into out (rowCount rows of columnCount samples).
void CubicResizedPart(const uint8_t* image, int32_t width, int32_t firstColumn, int32_t columnCount,
                      int32_t firstRow, int32_t rowCount, uint8_t* out);

// cubicResize as described: the whole newW x newH resized image through the
// four-row ring, then FitResizedToFrame. The reference of the shown-part
// form below.
void CubicResizeReference(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY);
// The same bytes and the same tables, computing only the resized pixels the
// frame shows (at most width x height of them); rows that fall on whole
// source samples in both directions (factors 1/k) are copied from them.
void CubicResizeShown(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY);

// Puts the family's process-wide state back to its value at library load:
// no kernel table, no position tables, empty row buffers.
void ResetCubicResizeState();

}  // namespace irproc

#endif
