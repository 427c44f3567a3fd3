// Scene-based non-uniformity correction (NucBilIntensity) and its steps.
#ifndef IRPROC_NUC_SCENE_NUC_H
#define IRPROC_NUC_SCENE_NUC_H

#include <array>
#include <cstdint>

#include "frame/conventions.h"
#include "frame/pair_sums.h"

namespace irproc {

constexpr int32_t NucWindowRadius = 2;  // 5 x 5 window
constexpr int32_t NucWindowArea = 25;
constexpr int32_t NucWeightScale = 16384;
constexpr double NucGainCeiling = 100000000.0;
constexpr double NucGainNumerator = 200000000.0;
constexpr int32_t NucBlockSize = 16;
constexpr int32_t NucBlockChangeThreshold = 2;  // a block changed when its mean moved by more than this
constexpr int32_t NucMotionBlocks = 9;          // the scene moved when at least this many blocks changed
constexpr int32_t NucOffsetLimit = 32767;       // offsets stay within [-32767, 32767]
constexpr int32_t NucRangeWeightEntries = 150;
// The learning pass works on vertical strips of at most this many window
// centres (plus two columns either side, 256 in all: a whole number of
// vectors of any length), so that its working rows stay in the cache
// whatever the frame width.
constexpr int32_t NucStripColumns = 252;

// exp(-d^2 / 2450) rounded to four decimals, d = 0..149: a Gaussian of
// standard deviation 35 grey levels over the difference to the centre.
extern const double NucRangeWeightTable[NucRangeWeightEntries];

// Fixed-point weights trunc(NucRangeWeightTable[i] * 16384).
extern const std::array<int32_t, NucRangeWeightEntries> NucFixedWeights;
// The fixed-point weights of index >= this are below 256 (checked at compile
// time in scene_nuc.cpp); those of the indices below it are not.
constexpr int32_t NucWideWeightEntries = 101;

// Weight index of a corrected sample differing by diff from the centre:
// min(|diff|, 149). |diff| of two 16-bit samples never overflows.
inline int32_t NucRangeWeightIndex(int32_t diff) {
    return TableIndex<NucRangeWeightEntries>{}(static_cast<uint16_t>(diff < 0 ? -diff : diff));
}

// Process-wide stores, zero at load; all three are cleared by keepState 0.
extern std::array<int16_t, FrameStoreCapacity> NucOffsetMap;         // per-pixel offset, row-major with the current width
extern std::array<uint16_t, FrameStoreCapacity> NucCorrectedFrame;   // this call's corrected frame
extern std::array<uint16_t, BlockStoreCapacity> NucBlockMeans;       // previous input's 16 x 16 block means, (width / 16) per row

// The steps of one call. Preconditions (the export checks them): the frame
// has at least 4 columns and 2 rows and fits the stores.

// The last row becomes a copy of the one above it, then columns 1 and 2 of
// every row become copies of column 3 (column 0 is left alone).
void NucRepairEdges(uint16_t* image, int32_t width, int32_t height);

// NucCorrectedFrame = clamp(image + NucOffsetMap, 0, 65535) over n pixels
// (in vector lanes on the fast path).
void NucApplyOffsets(const uint16_t* image, int32_t n);

// Compares the truncated means of the complete 16 x 16 blocks of image with
// NucBlockMeans (changed: differs by more than 2), stores every block's new
// mean, and reports whether at least 9 blocks changed.
bool NucSceneMoved(const uint16_t* image, int32_t width, int32_t height);

// One learning pass: nudges every interior offset (2 <= x <= width - 3,
// 2 <= y <= height - 3) toward the range-weighted 5 x 5 mean of
// NucCorrectedFrame minus the pixel's corrected value, damped by the 5 x 5
// variance of image, then fills the two-pixel border of the map from the
// nearest interior row and column.
// The fast path (NucLearnInteriorSimd, nuc/scene_nuc_simd.h) weighs each
// pair of pixels that share a window once, in vector lanes, in strips of
// NucStripColumns centres.
void NucUpdateOffsets(const uint16_t* image, int32_t width, int32_t height);
// Its plain reference, on the given planes (width x height each) instead of
// the stores: every window gathered on its own, the weighted mean truncated
// from 64-bit sums, the gain and the error in double precision.
void NucUpdateOffsetsReference(const uint16_t* image, const uint16_t* corrected, int16_t* map, int32_t width,
                               int32_t height);

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetSceneNucState();

}  // namespace irproc

#endif
