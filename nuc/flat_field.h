// Two-point (flat-field) correction of a Y16 frame by caller-supplied
// per-pixel offset and gain frames: irproc_flat_field. The per-sample step
// is the fixed point of the N-bit reduction's correction (gain 8192 = 1.0,
// shift 13), without its bit-depth change.
#ifndef IRPROC_NUC_FLAT_FIELD_H
#define IRPROC_NUC_FLAT_FIELD_H

#include <cstdint>

#include "frame/conventions.h"

namespace irproc {

constexpr int32_t FlatFieldGainShift = 13;
constexpr int32_t FlatFieldGainOne = 1 << FlatFieldGainShift;  // 8192 = gain 1.0

// ((s - offset) x gain) >> 13 (the shift arithmetic, rounding toward minus
// infinity), then + level, clamped to [0, maxValue]. The product is formed
// in 64 bits: it equals the signed 32-bit product wherever that does not
// overflow (14-bit data, any 16-bit gain), and stays exact for 16-bit data.
inline uint16_t FlatFieldSample(uint16_t s, uint16_t offset, uint16_t gain, int64_t level, int32_t maxValue) {
    const int64_t corrected = ((static_cast<int64_t>(s) - offset) * gain) >> FlatFieldGainShift;
    return static_cast<uint16_t>(Clamp<int64_t>(corrected + level, 0, maxValue));
}

}  // namespace irproc

#endif
