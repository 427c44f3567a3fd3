/*
 * Corrects a frame in place: subtracts each pixel's offset, applies its gain, or 1.0 when no gain
 * frame is given, and adds a common level.
 */
#include "nuc/flat_field.h"

#include "irproc.h"

using namespace irproc;

extern "C" IRPROC_API void irproc_flat_field(uint16_t* image, int32_t width, int32_t height, const uint16_t* offset,
                                             const uint16_t* gain, int32_t level, int32_t maxValue) {
    const int32_t n = FramePixels(width, height);
    if (n == 0 || image == nullptr || offset == nullptr) return;
    // A limit above 65535 would let the 16-bit result wrap.
    const int32_t top = Clamp<int32_t>(maxValue, 0, 65535);
    if (gain == nullptr) {
        for (int32_t i = 0; i < n; ++i) image[i] = FlatFieldSample(image[i], offset[i], FlatFieldGainOne, level, top);
    } else {
        for (int32_t i = 0; i < n; ++i) image[i] = FlatFieldSample(image[i], offset[i], gain[i], level, top);
    }
}
