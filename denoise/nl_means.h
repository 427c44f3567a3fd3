// Non-local means filters (NlMeansDll, NlMeansDll_newest, NlMeans_EstNoiseDll):
// each pixel becomes the weighted mean of the candidates of its search
// window, a candidate weighing by how closely the patch around it matches
// the patch around the pixel (sum of absolute differences D).
#ifndef IRPROC_DENOISE_NL_MEANS_H
#define IRPROC_DENOISE_NL_MEANS_H

#include <cstdint>
#include <vector>

namespace irproc {

// Largest search side and patch radius; larger ones are narrowed to them.
// They bound the working memory (column sums for every offset) and keep
// every sum in range: 255 x 255 candidates of weight <= 4096 keep the 32-bit
// weight sum below 2^31, and a 127 x 127 patch of 16-bit differences keeps D
// below 2^32.
constexpr int32_t NlmMaxSearchSide = 255;
constexpr int32_t NlmMaxPatchRadius = 63;

// The geometry of one filtering: candidates at offsets -halfX .. halfX,
// -halfY .. halfY; patches cover rows and columns -patchBefore .. patchAfter
// around their centre; scaleTwoByTwo multiplies D by 9 / 4 (integer
// division), for the 2 x 2 patch standing in for a 3 x 3 one.
struct NlmWindow {
    int32_t halfX, halfY;
    int32_t patchBefore, patchAfter;
    bool scaleTwoByTwo;
};

// How a patch distance becomes a weight (0..4096).
enum class NlmRule {
    FixedLine,   // NlMeansDll: line of 5 (strength / 5), 0 from D >= 3 strength
    PixelLine,   // NlMeansDll_newest: line of the pixel's strength s (100 above
                 // 100), 0 from D >= 3 s
    NoiseGauss,  // NlMeans_EstNoiseDll: 4096 exp(D^2 / (-2 h^2)) for the
                 // pixel's h from the noise map, 0 from D >= 3 h
};

struct NlmWeighting {
    NlmRule rule;
    int32_t strength;           // FixedLine: 5..104
    const int32_t* strengths;   // PixelLine: one per pixel
    const int32_t* noiseMap;    // NoiseGauss: one per pixel, 1/4096 grey levels
    int32_t strengthGain;       // NoiseGauss
};

// The strength h of NlMeans_EstNoiseDll for noise map entry m, in single
// precision: min(max(max(m / 4096, 0.7) x gain, 10), 100).
float NlmNoiseStrength(int32_t noiseEntry, int32_t strengthGain);

// The weight of patch distance d under the rule, for pixel i: the plain
// statement of each rule.
int32_t NlmWeightReference(const NlmWeighting& weighting, int32_t i, int64_t d);

// The frame with its edge samples repeated: margins of marginX columns on
// the left and right and marginY rows above and below.
struct NlmPadded {
    std::vector<uint16_t> samples;
    int32_t width, height, marginX, marginY;
};
NlmPadded NlmPad(const uint16_t* frame, int32_t width, int32_t height, int32_t marginX, int32_t marginY);

// The filter of frame (width x height >= 1 x 1) into out, plainly: every
// pixel, every candidate, every patch cell. The weighted sum is the double
// sum of the 32-bit products weight x candidate, the result that sum over
// the 32-bit weight sum, truncated (the pixel's own sample for a weight sum
// of 0).
void NlMeansReference(const uint16_t* frame, int32_t width, int32_t height, const NlmWindow& window,
                      const NlmWeighting& weighting, uint16_t* out);

// The same results at constant cost per pixel and candidate offset, whatever
// the patch: per offset, column sums of the absolute differences slide down
// the rows and the patch distance of each pixel adds the column sums of its
// patch. Each difference is first brought down to the smallest distance
// that already has weight 0 under the rule, which changes no weight but lets
// the sums of small patches run in 16 bits; weighted sums run in 32 bits
// and move into 64-bit totals every 16 offsets. Integer sums are exact in
// any order, and the totals (below 2^53) convert to the same doubles.
// Widest: AVX2 where the processor has it (x86-64), else the baseline
// instruction set; Baseline: always the baseline build of the same code.
enum class NlmVectors { Widest, Baseline };
void NlMeansFast(const uint16_t* frame, int32_t width, int32_t height, const NlmWindow& window,
                 const NlmWeighting& weighting, uint16_t* out, NlmVectors vectors = NlmVectors::Widest);

// The one place that chooses: NlMeansFast, or NlMeansReference when the
// library is built with IRPROC_REFERENCE_ONLY (FastPathsEnabled false).
void NlMeansFilter(const uint16_t* frame, int32_t width, int32_t height, const NlmWindow& window,
                   const NlmWeighting& weighting, uint16_t* out);

// The window of the exports' search sizes and patch radius: sizes become
// odd (nearest valid size) and at most NlmMaxSearchSide, the radius is
// clamped to 0..NlmMaxPatchRadius; radius 0 with twoByTwoForZero selects
// the scaled 2 x 2 patch, without it the single centre sample.
NlmWindow NlmWindowOf(int32_t searchWidth, int32_t searchHeight, int32_t patchRadius, bool twoByTwoForZero);

}  // namespace irproc

#endif
