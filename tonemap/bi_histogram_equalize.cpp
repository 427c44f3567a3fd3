#include "tonemap/bi_histogram_equalize.h"

#include "frame/conventions.h"
#include "tonemap/agc_statistics.h"

namespace irproc {

void BiHistogramTable(int32_t split, int32_t splitLevel, int32_t outLevels, int32_t lowerPlateau,
                      int32_t upperPlateau, uint8_t* table) {
    uint32_t* const c = AgcStats.histogram;
    // Counts never exceed the pixel count, which fits int32, so the signed
    // comparison with a plateau is the unsigned one and the sums cannot wrap.
    uint32_t lowTotal = 0, highTotal = 0;
    for (int32_t bin = 0; bin < AgcHistogramBins; ++bin) {
        uint32_t v = c[bin];
        if (bin <= split) {
            if (static_cast<int32_t>(v) > lowerPlateau) v = static_cast<uint32_t>(lowerPlateau);
            lowTotal += v;
            c[bin] = lowTotal;
        } else {
            if (static_cast<int32_t>(v) > upperPlateau) v = static_cast<uint32_t>(upperPlateau);
            highTotal += v;
            c[bin] = highTotal;
        }
    }
    // The products are formed in 64 bits: equal to the 32-bit ones wherever
    // those fit, and defined for frames so large or levels so extreme that
    // they would not. C[split] >= 1 (the bin of the smallest sample lies at
    // or below the bin of the mean); the upper total is read only for bins
    // above the split, each of which holds at least one count when a pixel
    // maps through it in modes 0 and 1. Only dataMode 2 (lookup in sample
    // units, bins of four samples) can map through an empty upper half; its
    // total of 0 then adds nothing to the split level.
    const int64_t lowerCount = c[split];
    const int64_t upperCount = c[AgcHistogramBins - 1];
    const int64_t upperLevels = static_cast<int64_t>(outLevels) - splitLevel;
    for (int32_t bin = 0; bin < AgcHistogramBins; ++bin) {
        int64_t v;
        if (bin <= split)
            v = lowerCount == 0 ? 0 : static_cast<int64_t>(c[bin]) * splitLevel / lowerCount;
        else
            v = splitLevel + (upperCount == 0 ? 0 : static_cast<int64_t>(c[bin]) * upperLevels / upperCount);
        table[bin] = static_cast<uint8_t>(Clamp<int64_t>(v, 0, outLevels - 1));
    }
}

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void BBHE_Y8(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    AgcFrameStats(src, width, height, param);

    // The split and the lookup are in bin units in 16-bit mode (dataMode 0)
    // and in sample units otherwise; either is clamped to the last bin.
    const bool binsOfFour = param.dataMode == 0;
    const int32_t mean = AgcStats.frameMean;
    const int32_t split = Clamp<int32_t>(binsOfFour ? mean >> 2 : mean, 0, AgcHistogramBins - 1);
    uint8_t table[AgcHistogramBins];
    BiHistogramTable(split, param.splitLevel, Clamp<int32_t>(param.outLevels, 1, 256),
                     param.lowerPlateau < 1 ? 1 : param.lowerPlateau, param.upperPlateau < 1 ? 1 : param.upperPlateau,
                     table);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t k = binsOfFour ? src[i] >> 2 : src[i];
        dst[i] = table[k < AgcHistogramBins ? k : AgcHistogramBins - 1];
    }
}
