// Vertical stripe (column offset) removal: RemoveVecStripeNoise,
// RemoveVecStripeNoise10bit, RemoveVecStripeNoiseByFourPart,
// RemoveVecStripeNoiseByFourPart10bit and RemoveVecStripeNoiseOneByOne.
//
// All five smooth the frame with an edge-preserving window one row high
// (windowWidth x 1),
// take each pixel's residual against the smoothed value, estimate an offset
// from the residuals of pixels in flat surroundings (high meanWeight) and
// subtract it. VecStripeRule below holds every way in which they differ;
// the stages are shared.
#ifndef IRPROC_STRIPE_VERTICAL_STRIPES_H
#define IRPROC_STRIPE_VERTICAL_STRIPES_H

#include <cstdint>
#include <vector>

namespace irproc {

// Number of row bands of the four-band members.
constexpr int32_t StripePartCount = 4;
// Entries of the Gaussian range table of the per-pixel member.
constexpr int32_t StripeGaussEntries = 1000;

struct StripeGaussTableRecord {
    uint16_t weights[StripeGaussEntries];  // 4096 = weight 1
    int32_t sigma;                         // sigma and windowWidth passed to the call that built it
    int32_t windowWidth;
    bool built;  // false until the first call of RemoveVecStripeNoiseOneByOne
};

// Process-wide, used only by RemoveVecStripeNoiseOneByOne.
extern StripeGaussTableRecord StripeGaussTable;
// Process-wide, used only by RemoveVecStripeNoiseByFourPart: the per-column
// offsets its previous call estimated. It grows to the widest frame seen
// (new columns start at 0); an entry never written, or beyond its size, is 0.
extern std::vector<int32_t> StripePrevColumnOffset;

// How the offsets are estimated.
enum class VecStripeEstimate {
    WholeColumn,   // one per column, from a range of rows
    FlattestBand,  // one per column, from the band of highest average meanWeight
    PixelWindow,   // one per pixel, from a vertical window in its column
};

// Everything in which the five members differ. (With the linear weights a
// residual never exceeds 3 x strength <= 312 in magnitude, since the smoothed
// value is a mean of samples within that distance of the centre; the wrapped
// reading matters only with the Gaussian weights, which have no cut-off.)
struct VecStripeRule {
    VecStripeEstimate estimate;
    bool gaussWeights;       // Gaussian table weights (else the linear 20-row lines)
    bool acceptEqualWeight;  // a pixel qualifies with meanWeight >= threshold (else >)
    bool wrapResidual;       // residual taken modulo 2^16 and read as signed 16-bit
    bool upperHalfRows;      // whole-column estimate from rows 0 .. height/2 - 1 only
    bool previousOffsets;    // correct with the offsets of the previous call
    bool nBitRange;          // correction clamped to 2^bits - 1 (else 65535)
};

//                                                   estimate                        gauss  >=     wrap   upper  prev   nBit
constexpr VecStripeRule VecStripePlainRule        = {VecStripeEstimate::WholeColumn,  false, true,  false, false, false, false};
constexpr VecStripeRule VecStripeNBitRule         = {VecStripeEstimate::WholeColumn,  false, true,  true,  true,  false, true};
constexpr VecStripeRule VecStripeFourPartRule     = {VecStripeEstimate::FlattestBand, false, false, true,  false, true,  false};
constexpr VecStripeRule VecStripeFourPartNBitRule = {VecStripeEstimate::FlattestBand, false, false, true,  false, false, true};
constexpr VecStripeRule VecStripeOneByOneRule     = {VecStripeEstimate::PixelWindow,  true,  false, true,  false, false, false};

// A residual d (|d| <= 65535) modulo 2^16 read as signed 16-bit:
// ((d + 32768) mod 2^16) - 32768, without a branch.
inline int32_t VecStripeWrap16(int32_t d) { return ((d + 32768) & 0xFFFF) - 32768; }

// The meanWeight a pixel must exceed to take part in the estimation: the
// threshold, less one when equality qualifies, brought into -1..65535. For
// every meanWeight m of 0..65535, m > VecStripeWeightAbove(t, acceptEqual)
// is (acceptEqual ? m >= t : m > t), one comparison without a branch.
inline int32_t VecStripeWeightAbove(int32_t weightThreshold, bool acceptEqual) {
    const int64_t above = static_cast<int64_t>(weightThreshold) - (acceptEqual ? 1 : 0);
    return static_cast<int32_t>(above < -1 ? -1 : (above > 65535 ? 65535 : above));
}

// Rebuilds StripeGaussTable on its first use and whenever sigma or
// windowWidth differs from the values of its last build, then records them.
// Returns whether it rebuilt.
bool UpdateStripeGaussTable(int32_t sigma, int32_t windowWidth);

// The edge-preserving window mean of StripeSmoothLinear (same window, border
// rule, sums and outputs) with the weight table[min(|v - c|, 999)] of a
// 1000-entry Gaussian table. Window sizes must be odd and >= 1. Exact for any
// 16-bit entries: the width of the sums is chosen from the largest entry.
void StripeSmoothGauss(const uint16_t* frame, uint16_t* smoothed, const uint16_t* table, uint16_t* meanWeight,
                       int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight);
// Its plain reference: RangeWindowSmoothReference with the same weights.
void StripeSmoothGaussReference(const uint16_t* frame, uint16_t* smoothed, const uint16_t* table,
                                uint16_t* meanWeight, int32_t width, int32_t height, int32_t windowWidth,
                                int32_t windowHeight);

// Index of the band of the largest average weight among `count` bands,
// scanning from the top and replacing the choice only on a strictly larger
// average, starting from band 0 with average 0: ties go to the upper band.
int32_t FlattestBand(const int64_t* averageWeight, int32_t count);

// Offset estimation stages. Each reads the frame, its smoothed plane and its
// meanWeight plane; limit >= 0.
// Adds to sum[x], count[x] and weight[x], for each column x, the residuals
// clamped to [-limit, limit], the number and the meanWeight of the
// qualifying pixels of rows rowBegin .. rowEnd - 1.
void AccumulateColumnSums(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                          int32_t rowBegin, int32_t rowEnd, const VecStripeRule& rule, int32_t weightThreshold,
                          int32_t limit, int64_t* sum, int64_t* count, int64_t* weight);
// One offset per column from the qualifying pixels of rows 0 .. rowEnd - 1:
// their mean residual, quotient in double precision, truncated.
void WholeColumnOffsets(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                        int32_t rowEnd, const VecStripeRule& rule, int32_t weightThreshold, int32_t limit,
                        int32_t* offsets);
// One offset per column from the flattest of StripePartCount row bands:
// that band's mean residual, integer division.
void FlattestBandOffsets(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                         int32_t height, const VecStripeRule& rule, int32_t weightThreshold, int32_t limit,
                         int32_t* offsets);
// One offset per pixel from rows y - radius .. y + radius of its column:
// the residuals summed unclamped, the rounded mean clamped to [-limit, limit].
// The fast path keeps running column sums that slide down the frame.
void PixelWindowOffsets(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                        int32_t height, int32_t radius, const VecStripeRule& rule, int32_t weightThreshold,
                        int32_t limit, int16_t* offsets);
// Its plain reference: each pixel's window visited row by row in the frame,
// the rows past an edge counted at once (they all read one edge row), in
// 64-bit sums.
void PixelWindowOffsetsReference(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                                 int32_t width, int32_t height, int32_t radius, const VecStripeRule& rule,
                                 int32_t weightThreshold, int32_t limit, int16_t* offsets);

// The plain reference of the five members: member `rule` (one of the
// VecStripe...Rule above) on the plain stages (StripeSmoothLinearReference or
// StripeSmoothGaussReference over the whole frame, AccumulateColumnSums,
// PixelWindowOffsetsReference, a correction sample by sample), with the same
// arguments, state and out-of-contract rules as the export; `tuning` is the
// strength or the sigma, `bits` is read by the N-bit members only.
void RemoveVecStripeReference(const VecStripeRule& rule, uint16_t* image, int32_t width, int32_t height,
                              int32_t tuning, int32_t windowWidth, int32_t weightThreshold, int32_t limit,
                              int32_t bits);

// Puts the process-wide state of this family back to its value at library
// load (irproc_reset_state calls it).
void ResetVerticalStripesState();

}  // namespace irproc

#endif
