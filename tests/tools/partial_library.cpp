// A stand-in for libirproc that provides one export only, MixTiaoGuangDll
// (as a plain shift to 8 bits), for the test that irproc runs against a
// library lacking exports: every other stage must show as unavailable.
#include "irproc.h"

extern "C" void MixTiaoGuangDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam) {
    if (width <= 0 || height <= 0) return;
    const int64_t n = static_cast<int64_t>(width) * height;
    for (int64_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(src[i] >> 8);
}
