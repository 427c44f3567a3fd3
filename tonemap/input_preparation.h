// Input preparation of raw frames (ImgPreProcess, ImgDeMean) and the linear
// 14-to-12-bit mapping (Mapping14to12).
#ifndef IRPROC_TONEMAP_INPUT_PREPARATION_H
#define IRPROC_TONEMAP_INPUT_PREPARATION_H

#include <cstdint>

namespace irproc {

// Tuning of Mapping14to12: 4096 output levels, of which 3686 (about 90
// percent) span the useful range at contrast 50; the frame mean goes to
// brightness x 2 x 2048 / 100.
constexpr int32_t Map12Levels = 4096;
constexpr int32_t Map12Usable = 3686;
constexpr int32_t Map12BrightnessUnit = 2048;

// ImgDeMean's target mean and largest output.
constexpr double DeMeanTarget = 8192.0;
constexpr int32_t DeMeanMax = 16383;

}  // namespace irproc

#endif
