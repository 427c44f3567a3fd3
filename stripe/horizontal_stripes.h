// Horizontal stripe removal (RemoveHorStripeNoise): row offsets estimated
// from the residuals of a one-column edge-preserving smoothing with Gaussian
// range weights, then subtracted row by row.
#ifndef IRPROC_STRIPE_HORIZONTAL_STRIPES_H
#define IRPROC_STRIPE_HORIZONTAL_STRIPES_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// Entries of the Gaussian range table: grey-level differences 0 .. 999;
// larger differences use the last entry.
constexpr int32_t HorStripeGaussTableSize = 1000;

struct HorStripeGaussTableRecord {
    bool built;            // false at load: the first call always builds
    int32_t sigma;         // parameters of the last build, as used
    int32_t windowHeight;  // (sigma 0 recorded as 1, windowHeight made odd)
    uint16_t entries[HorStripeGaussTableSize];
};

// Process-wide, used only by RemoveHorStripeNoise; rebuilt when sigma or
// windowHeight differ from those of the last build.
extern HorStripeGaussTableRecord HorStripeGaussTable;

// Bytes of window sums HorStripeSmooth keeps by default: it keeps two sums
// (4 or 8 bytes each) per column for each of min(windowHeight / 2, height -
// 1) + 1 rows, over as many columns at a time as fit this budget, or over one
// column where even one does not fit. A 4096 x 4096 frame with a window of
// 8191 rows then takes 32 MiB of sums, not the 128 or 256 MiB of the whole
// width at once.
constexpr size_t HorStripeRingBudget = size_t{1} << 25;

// Edge-preserving mean of each pixel over a window one column wide and
// windowHeight (odd, >= 1) rows tall: a window row outside the frame repeats
// the centre sample. Each sample v weighs table[min(|v - c|, 999)] for the
// centre c; smoothed = sum(v * w) / sum(w) and meanWeight = sum(w) /
// windowHeight, both truncated. Exact for any 16-bit entries: the width of
// the sums is chosen from the table. Reads only `frame`; all planes are
// width x height. Columns are independent, so the result does not depend on
// ringBudget (see HorStripeRingBudget). Precondition: width, height >= 1.
// The fast paths weigh each pair of rows once (see horizontal_stripes.cpp).
// sigma, if not 0, names the sigma BuildStripeGaussTable made `table` from:
// the vector path then computes the weights instead of looking them up,
// having checked them against every entry of the table, so a wrong sigma
// costs only speed.
void HorStripeSmooth(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width, int32_t height,
                     int32_t windowHeight, const uint16_t* table, size_t ringBudget = HorStripeRingBudget,
                     int32_t sigma = 0);
// Its plain reference: each window visited cell by cell in 64-bit sums, the
// rows outside the frame (all the centre sample) counted at once. The
// centre is kept when the weights sum to 0 (a table whose entry 0 is 0).
void HorStripeSmoothReference(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                              int32_t height, int32_t windowHeight, const uint16_t* table);

// Per row, the mean (truncated toward zero) of the residuals frame -
// smoothed, each clamped to [-limit, limit], over the pixels whose
// meanWeight exceeds weightThreshold; 0 for a row without such pixels.
// A negative limit acts as 0. offsets has `height` entries.
// The fast path sums in vector lanes; the plain reference row by row in
// blocks of 32768 columns.
void HorStripeRowOffsets(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                         int32_t height, int32_t weightThreshold, int32_t limit, int32_t* offsets);
void HorStripeRowOffsetsReference(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                                  int32_t width, int32_t height, int32_t weightThreshold, int32_t limit,
                                  int32_t* offsets);

// Replaces every sample v of row y by v - offsets[y], clamped to [0, 65535].
// Precondition: |offsets[y]| <= 65535.
// The fast path: saturating 16-bit vector arithmetic; its plain reference
// the clamp of each sample.
void HorStripeCorrect(uint16_t* frame, int32_t width, int32_t height, const int32_t* offsets);
void HorStripeCorrectReference(uint16_t* frame, int32_t width, int32_t height, const int32_t* offsets);

// Whether RemoveHorStripeNoise's vector path may read the weights of
// `table` from byte tables (HorStripeRemoveSimd's byteTable) for this window
// and frame height: every entry from index 255 on is 0, every entry fits
// int16, the window reaches 1 .. HorStripeByteMaxReach rows past its centre
// within the frame, and the window's sums stay below 2^24.
bool HorStripeByteTableExact(const uint16_t* table, int32_t windowHeight, int32_t height);

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetHorizontalStripesState();

}  // namespace irproc

#endif
