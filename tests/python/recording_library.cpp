// A stand-in for libirproc with all 44 exports, for the check that the
// Python module passes every argument where the export expects it: each
// stand-in mixes every argument it receives (scalars in order, the samples
// its input buffers hold, the parameter record's bytes) into one value and
// fills every buffer it may write with a pattern of that value. A module
// function that swapped two parameters, passed a wrong size or a wrong
// buffer gives other bytes than the same call made through ctypes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "irproc.h"

namespace {

struct Mix {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* data, size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
        // The length also keeps widths apart: a uint8_t 0 mixes one zero byte and then 1, while an
        // int32_t 0 mixes four zero bytes and then 4. An empty buffer still changes h through the
        // multiplication.
        h = (h ^ n) * 1099511628211ull;  // the position of the next argument counts
    }
    // Hashes the raw bytes of a copy, so a float counts by its bit pattern and a struct as a
    // whole. Handing it a pointer would mix the address, which can differ between two otherwise
    // equal calls; callers therefore pass the pointed-to value or a null test.
    template <class T>
    Mix& operator()(T v) {
        Bytes(&v, sizeof v);
        return *this;
    }
    // Reads width * height * scale samples, so p must hold that many. The shape is not recorded: 4
    // x 6 and 6 x 4 read the same bytes, which is why callers also mix width and height as
    // scalars.
    template <class T>
    Mix& Plane(const T* p, int32_t width, int32_t height, int32_t scale = 1) {
        // Each factor is widened before multiplying, so the product is not limited to 32 bits. A
        // negative dimension would turn into a huge size.
        Bytes(p, sizeof(T) * static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(scale));
        return *this;
    }
};

// Writes width * height * scale samples that depend on the seed and the index. The same seed gives
// the same low bits for any T, so a uint8_t plane equals the low bytes of a uint16_t plane filled
// from that seed.
template <class T>
void Fill(T* p, int32_t width, int32_t height, uint64_t seed, int32_t scale = 1) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(scale);
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps by definition, so large seeds and indexes are fine here.
        uint64_t v = seed + i * 0x9E3779B97F4A7C15ull;
        // Brings higher bits down into the low ones, which are all that the narrowing cast below
        // keeps.
        v ^= v >> 29;
        p[i] = static_cast<T>(v);
    }
}

// Takes the remainder before narrowing, so the result is always 0 to 999: a seed of 1234567 gives
// 567.
int32_t Small(uint64_t seed) { return static_cast<int32_t>(seed % 1000); }

}  // namespace

// Needs src, dst, width, height and param in scope. The extra argument is a run of parenthesised
// values, such as (a)(b), that continues the call chain after param, and it may be empty. src is
// mixed before it is overwritten. Its fill uses h + 1, since with the same seed dst would merely
// repeat the low bytes of src. There is no enclosing block, so m stays usable afterwards, and the
// macro fits only once per scope.
#define Y16_TO_Y8(extra) Mix m; m.Plane(src, width, height)(width)(height)(param) extra; \
    Fill(src, width, height, m.h + 1); Fill(dst, width, height, m.h)

extern "C" {
void MixTiaoGuangDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param) { Y16_TO_Y8(); }
void BBHE_Y8(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param) { Y16_TO_Y8(); }
void BBHE_MixTiaoGuangDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param, int32_t*) { Y16_TO_Y8(); }
void BBHE_MixTiaoGuangDll5286(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param, int32_t* frameStats) {
    Y16_TO_Y8();
    // Uses the m declared by the macro and writes five entries, so frameStats must have room for
    // them. The seeds are consecutive: if h ends in 998, the entries are 998, 999, 0, 1 and 2.
    for (int i = 0; i < 5; ++i) frameStats[i] = Small(m.h + static_cast<uint64_t>(i));
}
void ClaheMappingDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, uint8_t useDstAsBase, int32_t tileGrid, int32_t clipPerMille, TiaoGuangParam param) {
    // These three stand before param in the signature but are mixed after it. That is harmless as
    // long as the order is fixed, because each value still has its own place in the chain.
    Y16_TO_Y8((useDstAsBase)(tileGrid)(clipPerMille));
}
void LogEnhanceLinear(uint16_t* src, uint8_t* dst, int32_t width, int32_t height) {
    // Written out because the macro would need a param, which this signature lacks.
    Mix m; m.Plane(src, width, height)(width)(height);
    Fill(src, width, height, m.h + 1); Fill(dst, width, height, m.h);
}
void ImgDeMean(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height) {
    Mix m; m.Plane(src, width, height)(width)(height); Fill(dst, width, height, m.h);
}
void ImgPreProcess(const int16_t* src, uint16_t* dst, int32_t width, int32_t height) {
    // Signed samples are mixed as raw bytes, so -1 counts the same as 65535 would.
    Mix m; m.Plane(src, width, height)(width)(height); Fill(dst, width, height, m.h);
}
void Mapping14to12(const uint16_t* src, uint16_t* dst, int32_t width, int32_t height, TiaoGuangParam param) {
    // src is const here and only dst is filled, so the macro, which writes to both, would not
    // compile.
    Mix m; m.Plane(src, width, height)(width)(height)(param); Fill(dst, width, height, m.h);
}
void NbitDeStripe(uint16_t* image, int32_t width, int32_t height, int32_t bits, int32_t sampleStep, int32_t lowerPerMille, int32_t upperPerMille, int32_t contrast, int32_t brightness, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int32_t limit) {
    // The image is both input and output, so it has to be mixed before the fill below replaces it.
    Mix m; m.Plane(image, width, height)(width)(height)(bits)(sampleStep)(lowerPerMille)(upperPerMille)(contrast)(brightness)(strength)(windowWidth)(weightThreshold)(limit);
    Fill(image, width, height, m.h);
}
void NUCto10bitDeStripe(uint16_t* image, int32_t width, int32_t height, const uint16_t* nucOffset, const uint16_t* nucGain, int32_t nucLevel, int32_t bits, int32_t sampleStep, int32_t lowerPerMille, int32_t upperPerMille, int32_t contrast, int32_t brightness, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int32_t limit) {
    // Both correction planes are read in full at width * height samples. Offset goes in before
    // gain, so exchanging two differing planes changes h.
    Mix m; m.Plane(image, width, height)(width)(height).Plane(nucOffset, width, height).Plane(nucGain, width, height)(nucLevel)(bits)(sampleStep)(lowerPerMille)(upperPerMille)(contrast)(brightness)(strength)(windowWidth)(weightThreshold)(limit);
    Fill(image, width, height, m.h);
}
void LaplaceSharpenDll(uint16_t* image, int32_t width, int32_t height, int32_t radiusX, int32_t radiusY, int32_t gain) {
    Mix m; m.Plane(image, width, height)(width)(height)(radiusX)(radiusY)(gain); Fill(image, width, height, m.h);
}
void LaplaceSharpenHighDll(const uint16_t* image, int32_t* detail, int32_t width, int32_t height, int32_t radius, int32_t gain) {
    // Only detail is written, as 32-bit samples that take the low 32 bits of the pattern and so
    // can be negative.
    Mix m; m.Plane(image, width, height)(width)(height)(radius)(gain); Fill(detail, width, height, m.h);
}
void LaplaceSharpenOrgDll(uint16_t* image, int32_t width, int32_t height, int32_t gain) {
    Mix m; m.Plane(image, width, height)(width)(height)(gain); Fill(image, width, height, m.h);
}
void IDE_Enhancement_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t windowSize, TiaoGuangParam param, int32_t* autoGainRef, int32_t rangeSigma, int32_t showDetail) {
    // autoGainRef is dereferenced, so it must not be null. Its value is mixed and it is not
    // written back.
    Y16_TO_Y8((windowSize)(*autoGainRef)(rangeSigma)(showDetail));
}
void IDE_Kestin_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t reserved, TiaoGuangParam param, int32_t* autoGainRef, int32_t agcMode, uint8_t useClahe) {
    Y16_TO_Y8((reserved)(*autoGainRef)(agcMode)(useClahe));
}
void IDE_MSR_BFDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t windowSize, TiaoGuangParam param, int32_t* autoGainRef) {
    Y16_TO_Y8((windowSize)(*autoGainRef));
}
void IDE_Enhance_BiFilterDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t reserved, TiaoGuangParam param, int32_t* autoGainRef, int32_t windowSize) {
    Y16_TO_Y8((reserved)(*autoGainRef)(windowSize));
}
void IDE_Enhance_LaplasDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t reserved, TiaoGuangParam param, int32_t* autoGainRef, int32_t radius) {
    Y16_TO_Y8((reserved)(*autoGainRef)(radius));
}
void IDE_Enhancement_SobelDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, TiaoGuangParam param, int32_t* autoGainRef, int32_t reserved, int32_t showGain) {
    Y16_TO_Y8((*autoGainRef)(reserved)(showGain));
}
void IDEnhanceDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t kernelSize, TiaoGuangParam param, int32_t* autoGainRef) {
    Y16_TO_Y8((kernelSize)(*autoGainRef));
}
void IDEnhanceDll_GaussDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t kernelSize, TiaoGuangParam param, int32_t* autoGainRef, int32_t sigmaTenths) {
    Y16_TO_Y8((kernelSize)(*autoGainRef)(sigmaTenths));
}
void IDE_MultiScaleEnhanceDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height, int32_t windowSize, float gainFine, float gainMid, float gainCoarse, TiaoGuangParam param, int32_t* autoGainRef, uint8_t showDetail, int32_t agcMode, uint8_t useClahe) {
    // The three gains go in as separate four-byte floats, the two uint8_t flags as one byte each.
    Y16_TO_Y8((windowSize)(gainFine)(gainMid)(gainCoarse)(*autoGainRef)(showDetail)(agcMode)(useClahe));
}
void IDE_MSR_BFDll_Y8(uint16_t* image, int32_t spare2, int32_t width, int32_t height, int32_t spare5, int32_t spare6, float gainMid, int32_t spare8, TiaoGuangParam param, int32_t spare10, const int32_t* weightMap, int32_t spare12, int32_t spare13, uint8_t useClahe, int32_t showDetail) {
    // The spare parameters are mixed like the others, so they affect the output too. weightMap
    // must hold width * height 32-bit entries.
    Mix m; m.Plane(image, width, height)(spare2)(width)(height)(spare5)(spare6)(gainMid)(spare8)(param)(spare10).Plane(weightMap, width, height)(spare12)(spare13)(useClahe)(showDetail);
    Fill(image, width, height, m.h);
}
void BadPixelDeTect(uint16_t* image, void* reserved1, int32_t width, int32_t height, void* reserved2, int32_t diffThreshold, int32_t* newDefectCount) {
    // The two reserved pointers count only as null or not null; they are never dereferenced.
    Mix m; m.Plane(image, width, height)(reserved1 == nullptr)(width)(height)(reserved2 == nullptr)(diffThreshold);
    // The count is purely an output: its earlier value is neither mixed nor added.
    Fill(image, width, height, m.h); *newDefectCount = Small(m.h);
}
void BtmRemoveBadPixel(uint16_t* image, int32_t width, int32_t height, int32_t windowSize, int32_t scoreThreshold, int32_t* defectCount) {
    // The count on entry is an input, so it must be initialised by the caller and mixed before the
    // next line changes it.
    Mix m; m.Plane(image, width, height)(width)(height)(windowSize)(scoreThreshold)(*defectCount);
    // Adds to the caller's count instead of replacing it: 5 on entry and a Small result of 567
    // leave 572.
    Fill(image, width, height, m.h); *defectCount += Small(m.h);
}
void DeGuoGai(uint16_t* image, int32_t width, int32_t height, int32_t loadTemplate, const uint16_t* shadingTemplate) {
    Mix m; m.Plane(image, width, height)(width)(height)(loadTemplate);
    // The template is touched only when the flag is non-zero, so it may be null otherwise. The
    // flag itself is mixed in either case.
    if (loadTemplate != 0) m.Plane(shadingTemplate, width, height);
    Fill(image, width, height, m.h);
}
void BilateralFilterDll(uint16_t* image, int32_t width, int32_t height, int32_t rangeSigma, int32_t windowWidth, int32_t windowHeight) {
    Mix m; m.Plane(image, width, height)(width)(height)(rangeSigma)(windowWidth)(windowHeight); Fill(image, width, height, m.h);
}
void GuideFilter(uint16_t* image, int32_t width, int32_t height, int32_t radius, float epsilon) {
    Mix m; m.Plane(image, width, height)(width)(height)(radius)(epsilon); Fill(image, width, height, m.h);
}
}  // extern "C"

namespace {
// The non-local means frame: image8 in mode 8, image16 otherwise.
void NlFrame(Mix& m, uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width, int32_t height) {
    // mode decides which image pointer is used, and the other is not touched, so it may be null.
    m(mode)(width)(height);
    if (mode == 8) m.Plane(image8, width, height); else m.Plane(image16, width, height);
}
// Must test mode the same way as NlFrame, so that the plane that was read is the one overwritten.
// It takes its seed from m as it stands, so call it after the last argument is mixed.
void NlFill(const Mix& m, uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width, int32_t height) {
    if (mode == 8) Fill(image8, width, height, m.h); else Fill(image16, width, height, m.h);
}
}  // namespace

extern "C" {
void NlMeansDll(uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width, int32_t height, int32_t searchWidth, int32_t searchHeight, int32_t patchRadius, int32_t strength) {
    Mix m; NlFrame(m, mode, image16, image8, width, height); m(searchWidth)(searchHeight)(patchRadius)(strength);
    NlFill(m, mode, image16, image8, width, height);
}
void NlMeansDll_newest(uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width, int32_t height, int32_t searchWidth, int32_t searchHeight, int32_t patchRadius, int32_t strengthGain, int32_t reserved) {
    Mix m; NlFrame(m, mode, image16, image8, width, height); m(searchWidth)(searchHeight)(patchRadius)(strengthGain)(reserved);
    NlFill(m, mode, image16, image8, width, height);
}
void NlMeans_EstNoiseDll(uint8_t mode, uint16_t* image16, uint8_t* image8, int32_t width, int32_t height, int32_t searchWidth, int32_t searchHeight, int32_t patchRadius, int32_t strengthGain, int32_t showNoise, const int32_t* noiseMap) {
    Mix m; NlFrame(m, mode, image16, image8, width, height);
    // noiseMap is read whatever showNoise says, so it must always hold width * height entries.
    m(searchWidth)(searchHeight)(patchRadius)(strengthGain)(showNoise).Plane(noiseMap, width, height);
    NlFill(m, mode, image16, image8, width, height);
}
void TimeNoiseFliterDll(uint16_t* image, int32_t width, int32_t height, int32_t sigma, int32_t reserved) {
    Mix m; m.Plane(image, width, height)(width)(height)(sigma)(reserved); Fill(image, width, height, m.h);
}
void RemoveHorStripeNoise(uint16_t* image, int32_t width, int32_t height, int32_t sigma, int32_t windowHeight, int32_t weightThreshold, int32_t limit) {
    Mix m; m.Plane(image, width, height)(width)(height)(sigma)(windowHeight)(weightThreshold)(limit); Fill(image, width, height, m.h);
}
void RemoveVecStripeNoise(uint16_t* image, int32_t width, int32_t height, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int16_t limit) {
    // limit is an int16_t here and mixes two bytes, whereas RemoveVecStripeNoiseByFourPart mixes
    // four, so equal arguments give different results in the two.
    Mix m; m.Plane(image, width, height)(width)(height)(strength)(windowWidth)(weightThreshold)(limit); Fill(image, width, height, m.h);
}
void RemoveVecStripeNoise10bit(uint16_t* image, int32_t width, int32_t height, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int16_t limit, int32_t bits) {
    Mix m; m.Plane(image, width, height)(width)(height)(strength)(windowWidth)(weightThreshold)(limit)(bits); Fill(image, width, height, m.h);
}
void RemoveVecStripeNoiseByFourPart(uint16_t* image, int32_t width, int32_t height, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int32_t limit) {
    Mix m; m.Plane(image, width, height)(width)(height)(strength)(windowWidth)(weightThreshold)(limit); Fill(image, width, height, m.h);
}
void RemoveVecStripeNoiseByFourPart10bit(uint16_t* image, int32_t width, int32_t height, int32_t strength, int32_t windowWidth, int32_t weightThreshold, int32_t limit, int32_t bits) {
    Mix m; m.Plane(image, width, height)(width)(height)(strength)(windowWidth)(weightThreshold)(limit)(bits); Fill(image, width, height, m.h);
}
void RemoveVecStripeNoiseOneByOne(uint16_t* image, int32_t width, int32_t height, int32_t sigma, int32_t windowWidth, int32_t weightThreshold, int32_t limit) {
    Mix m; m.Plane(image, width, height)(width)(height)(sigma)(windowWidth)(weightThreshold)(limit); Fill(image, width, height, m.h);
}
void VexaDeStripe(uint16_t* image, int32_t width, int32_t height, int32_t flatThreshold, int32_t maxOffset) {
    Mix m; m.Plane(image, width, height)(width)(height)(flatThreshold)(maxOffset); Fill(image, width, height, m.h);
}
void bilinearResizeY8(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY) {
    // The scales only enter the mix; the number of samples read and written stays width * height.
    Mix m; m.Plane(image, width, height)(width)(height)(scaleX)(scaleY); Fill(image, width, height, m.h);
}
void bilinearResizeY16(uint16_t* image, int32_t width, int32_t height, float scaleX, float scaleY) {
    // The buffer must hold four times width * height samples, all of them read and then filled: 8
    // x 6 means 192 samples, or 384 bytes.
    Mix m; m.Plane(image, width, height, 4)(width)(height)(scaleX)(scaleY); Fill(image, width, height, m.h, 4);
}
void cubicResize(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY) {
    Mix m; m.Plane(image, width, height)(width)(height)(scaleX)(scaleY); Fill(image, width, height, m.h);
}
void NucBilIntensity(uint16_t* image, int32_t width, int32_t height, int32_t keepState) {
    // keepState is just another scalar here, since nothing is carried over from one call to the
    // next.
    Mix m; m.Plane(image, width, height)(width)(height)(keepState); Fill(image, width, height, m.h);
}
}  // extern "C"
