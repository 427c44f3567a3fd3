// Range-filter detail enhancement (IDE_Enhancement_BFDll, IDE_Kestin_BFDll,
// IDE_MSR_BFDll): an edge-preserving smoothing separates a base layer from
// the detail; the base is tone-mapped to Y8 and the clipped detail is added
// back with a gain that grows with the local structure. MapBaseLayer, the
// choice of base tone mapping, serves the multi-scale enhancement too.
#ifndef IRPROC_ENHANCE_RANGE_DETAIL_ENHANCE_H
#define IRPROC_ENHANCE_RANGE_DETAIL_ENHANCE_H

#include <cstdint>

#include "irproc.h"

namespace irproc {

// Detail limits: the source-minus-base detail and the Kestin detail before
// the gain are held to +/- RangeDetailLimit; the Kestin product and the
// detail of IDE_MSR_BFDll to +/- RangeDetailProductLimit.
constexpr int32_t RangeDetailLimit = 32;
constexpr int32_t RangeDetailProductLimit = 50;
// Range sigma and window side of IDE_Kestin_BFDll's base smoothing.
constexpr int32_t KestinRangeSigma = 10;
constexpr int32_t KestinWindow = 5;
// Tile grid of the CLAHE pass of MapBaseLayer.
constexpr int32_t BaseLayerClaheGrid = 2;

// Maps the Y16 base to the Y8 plane base8 (both width x height, width x
// height >= 1) by agcMode: 0, 1 or 2 MixTiaoGuangDll, 4 BBHE_Y8, 5
// BBHE_MixTiaoGuangDll (autoGainRef handed on as its sixth argument); any
// other value maps nothing and base8 is set to 0. Then, if useClahe is
// non-zero, ClaheMappingDll over a 2 x 2 grid with param.claheClip on the
// Y8 image in base8, base only measured. Each call advances the state of the
// tone mapping it calls exactly as a direct call would; a 14-bit base may be
// re-centred in place by the mapping.
void MapBaseLayer(uint16_t* base, uint8_t* base8, int32_t width, int32_t height, int32_t agcMode, uint8_t useClahe,
                  const TiaoGuangParam& param, int32_t* autoGainRef);

// The detail gain of IDE_MSR_BFDll: detailGain unless it is 0.0 or -0.0;
// otherwise, from v = *autoGainRef (0 for a null pointer), min(2.0 - v /
// 2048.0, 1.5) raised to 0.5 unless it is above 0.5, in double precision and
// rounded to single.
float MsrDetailGain(float detailGain, const int32_t* autoGainRef);

}  // namespace irproc

#endif
