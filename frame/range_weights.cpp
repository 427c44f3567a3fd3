/*
 * Turns a strength into a straight-line weight over grey-level differences and smooths frames with
 * it. One strength selects a table line, which is evaluated either plainly in 64 bits or through a
 * small 16-bit record. The two smoothing entry points check the frame, make the window sizes odd
 * and hand one of these forms to the shared window mean.
 */
#include "frame/range_weights.h"

#include "frame/conventions.h"

namespace irproc {

// Weight lost per grey level, strengths 1..100. From strength 5 upward each
// line is close to the least-squares straight line through
// 4096 * exp(-d^2 / (2 s^2)) over d = 0..3s.
const int32_t RangeWeightSlope[100] = {
    1219, 730, 506, 386, 312, 262, 225, 198, 176, 159,  //
    145,  133, 123, 114, 106, 100, 94,  89,  84,  80,   //
    76,   73,  70,  67,  64,  62,  59,  57,  55,  53,   //
    52,   50,  49,  47,  46,  45,  43,  42,  41,  40,   //
    39,   38,  37,  37,  36,  35,  34,  33,  33,  32,   //
    32,   31,  30,  30,  29,  29,  28,  28,  27,  27,   //
    26,   26,  26,  25,  25,  24,  24,  24,  23,  23,   //
    23,   22,  22,  22,  21,  21,  21,  21,  20,  20,   //
    20,   20,  19,  19,  19,  19,  19,  18,  18,  18,   //
    18,   18,  17,  17,  17,  17,  17,  16,  16,  16,
};

// Weight at difference 0 before the clamp to 4096, strengths 1..100.
const int32_t RangeWeightBase[100] = {
    3467, 3922, 4012, 4048, 4067, 4078, 4086, 4092, 4096, 4100,  //
    4102, 4104, 4106, 4108, 4109, 4110, 4111, 4112, 4113, 4114,  //
    4114, 4115, 4115, 4116, 4116, 4117, 4117, 4117, 4118, 4118,  //
    4118, 4118, 4119, 4119, 4119, 4119, 4119, 4120, 4120, 4120,  //
    4120, 4120, 4120, 4121, 4121, 4121, 4121, 4121, 4121, 4121,  //
    4121, 4121, 4121, 4122, 4122, 4122, 4122, 4122, 4122, 4122,  //
    4122, 4122, 4122, 4122, 4122, 4122, 4122, 4122, 4123, 4123,  //
    4123, 4123, 4123, 4123, 4123, 4123, 4123, 4123, 4123, 4123,  //
    4123, 4123, 4123, 4123, 4123, 4123, 4123, 4123, 4123, 4123,  //
    4123, 4123, 4123, 4123, 4123, 4123, 4124, 4124, 4124, 4124,
};

// Strength 47 gives 5 * 9 - 1 = 44, the entry of strength 45. Without the lower clamp, strengths 0
// to 4 would index -1.
int32_t StripeWeightLine(int32_t strength) { return 5 * (Clamp<int32_t>(strength, 5, 104) / 5) - 1; }

int32_t StripeLinearWeightReference(int32_t strength, int64_t d) {
    strength = Clamp<int32_t>(strength, 5, 104);
    // The cut-off follows the strength itself, not its rounded line: 141 for strength 47, though
    // the line is that of 45.
    if (d > 3 * strength) return 0;
    const int32_t line = StripeWeightLine(strength);
    // The 64-bit d widens the product. For strength 47, d = 100 gives 4121 - 36 * 100 = 521, while
    // d = 0 gives 4121, clamped to 4096.
    return static_cast<int32_t>(Clamp<int64_t>(RangeWeightBase[line] - RangeWeightSlope[line] * d, 0, 4096));
}

StripeLinearWeight StripeLinearWeight::ForStrength(int32_t strength) {
    // Clamped here as well because the cut-off below uses the strength directly.
    strength = Clamp<int32_t>(strength, 5, 104);
    const int32_t line = StripeWeightLine(strength);
    return {static_cast<int16_t>(RangeWeightSlope[line]), static_cast<int16_t>(RangeWeightBase[line]),
            static_cast<uint16_t>(3 * strength + 1)};
}

void StripeSmoothLinear(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                        int32_t height, int32_t windowWidth, int32_t windowHeight, int32_t strength) {
    if (FramePixels(width, height) == 0) return;
    // 4096 is the largest weight the line can return; the row code sizes its sums by it, so a
    // smaller value could let 32-bit sums overflow.
    RangeWindowSmooth(frame, smoothed, meanWeight, width, height, NearestOddSize(windowWidth),
                      NearestOddSize(windowHeight), 4096, StripeLinearWeight::ForStrength(strength));
}

void StripeSmoothLinearReference(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                                 int32_t height, int32_t windowWidth, int32_t windowHeight, int32_t strength) {
    if (FramePixels(width, height) == 0) return;
    RangeWindowSmoothReference(frame, smoothed, meanWeight, width, height, NearestOddSize(windowWidth),
                               NearestOddSize(windowHeight),
                               [strength](int32_t d) { return StripeLinearWeightReference(strength, d); });
}

}  // namespace irproc
