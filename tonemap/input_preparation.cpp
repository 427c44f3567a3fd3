#include "tonemap/input_preparation.h"

#include "frame/conventions.h"
#include "irproc.h"
#include "tonemap/bbhe_statistics.h"
#include "tonemap/nbit_reduction.h"

using namespace irproc;

extern "C" IRPROC_API void ImgPreProcess(const int16_t* src, uint16_t* dst, int32_t width, int32_t height) {
    const int32_t n = FramePixels(width, height);
    // src and dst may be the same buffer: each sample is read before it is
    // written, through types that may alias.
    for (int32_t i = 0; i < n; ++i) dst[i] = static_cast<uint16_t>(src[i] + 32768);
}

extern "C" IRPROC_API void ImgDeMean(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    // A double sum of fewer than 2^31 samples below 2^16 is exact, so the
    // integer sum gives the same mean.
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += src[i];
    const double mean = static_cast<double>(sum) / n;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = static_cast<int32_t>(static_cast<double>(src[i]) - mean + DeMeanTarget);
        dst[i] = static_cast<uint16_t>(Clamp(v, 0, DeMeanMax));
    }
}

extern "C" IRPROC_API void Mapping14to12(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height,
                                         TiaoGuangParam param) {
    if (FramePixels(width, height) == 0) return;
    const int32_t n = width * height;
    BbheFrameStats(src, width, height, param);
    const ReducedLinearMapping map =
        ReducedLinearLaw(Map12Levels, Map12BrightnessUnit, Map12Usable, param.contrast, param.brightness);
    for (int32_t i = 0; i < n; ++i) dst[i] = map(src[i]);
}
