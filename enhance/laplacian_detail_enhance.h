// Laplacian and gradient detail enhancement (IDE_Enhance_BiFilterDll,
// IDE_Enhance_LaplasDll, IDE_Enhancement_SobelDll): a Y16 frame is mapped to
// Y8 by a tone-mapping export and a Laplacian detail of the unsmoothed frame
// is added with a gain that follows the local structure.
#ifndef IRPROC_ENHANCE_LAPLACIAN_DETAIL_ENHANCE_H
#define IRPROC_ENHANCE_LAPLACIAN_DETAIL_ENHANCE_H

#include <cstdint>

namespace irproc {

// Range sigma of the Gaussian-range window of IDE_Enhance_BiFilterDll.
constexpr int32_t BiFilterRangeSigma = 50;

// Gain g of IDE_Enhance_BiFilterDll and IDE_Enhance_LaplasDll: detailGain
// when it is above 0, else AutoDetailGain(*autoGainRef), a null pointer
// counting as 0 (g = 0.4).
float LaplacianDetailGain(float detailGain, const int32_t* autoGainRef);

// The Sobel stage's sigmoid of one gradient magnitude m against the 1 %
// bounds: t = (m - lower) / (upper - lower + 1) in double, limited to 1.0
// and set to 0 unless above 0, rounded to float; a = float(t - 0.5) x -5.0
// in single precision; s = 1 / (exp(a) + 1) + 0.1 in double, rounded to
// float. 0.176 at t = 0, 0.6 at t = 0.5, 1.024 at t = 1.
float SobelSigmoid(int32_t m, int32_t lower, int32_t upper);

}  // namespace irproc

#endif
