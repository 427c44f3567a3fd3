// Fuzz target of the tone-mapping exports: sequences of calls with any frame
// size, parameter record and samples, sharing their statistics records.
#include "fuzz_support.h"

// Feeds tone-mapping and bit-reduction functions with frames, destinations and parameters drawn
// from one fuzz input. Each entry of the table first settles a size, then builds its buffers to
// exactly that many samples, then draws the numbers and makes one call. All entries read from the
// same Sequence, so adding, dropping or reordering a draw changes what the later ones receive and
// what a saved corpus input means. The entry point at the end creates the Sequence and runs the
// table with it.
IRPROC_FUZZ_WEAK(MixTiaoGuangDll)
IRPROC_FUZZ_WEAK(BBHE_Y8)
IRPROC_FUZZ_WEAK(BBHE_MixTiaoGuangDll)
IRPROC_FUZZ_WEAK(BBHE_MixTiaoGuangDll5286)
IRPROC_FUZZ_WEAK(ClaheMappingDll)
IRPROC_FUZZ_WEAK(LogEnhanceLinear)
IRPROC_FUZZ_WEAK(ImgDeMean)
IRPROC_FUZZ_WEAK(ImgPreProcess)
IRPROC_FUZZ_WEAK(Mapping14to12)
IRPROC_FUZZ_WEAK(NbitDeStripe)
IRPROC_FUZZ_WEAK(NUCto10bitDeStripe)

using namespace irproc_fuzz;

namespace {

// The fixed measuring window of the 5286 variant needs 895 x 845 pixels:
// sometimes a frame just large enough, sometimes one just too small.
Size Size5286(Sequence& s) {
    // Only a first draw of 0 out of 0 to 3 picks the large frame. Further draws of 2 and 1 then
    // give 897 x 846, and two zeros give exactly 895 x 845. A braced list is evaluated left to
    // right, so the width is always drawn before the height.
    if (s.in.Choice(4) == 0) return {895 + static_cast<int32_t>(s.in.Choice(3)), 845 + static_cast<int32_t>(s.in.Choice(3))};
    return s.NextSize();
}

// Destinations hold z.Count() elements of the type the function takes, so a change of depth or
// size must be made in both places. ClaheMappingDll differs in that its destination is filled from
// the input beforehand and goes in with the useDst byte. ImgPreProcess takes signed samples, hence
// the explicit Buffer and FillSamples instead of Frame16. The offset and gain maps of
// NUCto10bitDeStripe have the size of the image. The long parameter lists are drawn into constants
// one by one, which fixes their order; draws written as arguments would have none.
const Call calls[] = {
    IRPROC_FUZZ_CALL(MixTiaoGuangDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        MixTiaoGuangDll(src.data(), dst.data(), z.width, z.height, s.in.Param());
    }),
    IRPROC_FUZZ_CALL(BBHE_Y8, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        BBHE_Y8(src.data(), dst.data(), z.width, z.height, s.in.Param());
    }),
    IRPROC_FUZZ_CALL(BBHE_MixTiaoGuangDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        Buffer<int32_t> stats(5);
        BBHE_MixTiaoGuangDll(src.data(), dst.data(), z.width, z.height, s.in.Param(), stats.data());
    }),
    IRPROC_FUZZ_CALL(BBHE_MixTiaoGuangDll5286, {
        const Size z = Size5286(s);
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        Buffer<int32_t> stats(5);
        BBHE_MixTiaoGuangDll5286(src.data(), dst.data(), z.width, z.height, s.in.Param(), stats.data());
    }),
    IRPROC_FUZZ_CALL(ClaheMappingDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        auto dst = Frame8(s, z);
        const uint8_t useDst = s.in.Byte();
        const int32_t grid = s.in.Int(1, 8);
        const int32_t clip = s.in.Int(0, 1000);
        ClaheMappingDll(src.data(), dst.data(), z.width, z.height, useDst, grid, clip, s.in.Param());
    }),
    IRPROC_FUZZ_CALL(LogEnhanceLinear, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        LogEnhanceLinear(src.data(), dst.data(), z.width, z.height);
    }),
    IRPROC_FUZZ_CALL(ImgDeMean, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint16_t> dst(z.Count());
        ImgDeMean(src.data(), dst.data(), z.width, z.height);
    }),
    IRPROC_FUZZ_CALL(ImgPreProcess, {
        const Size z = s.NextSize();
        Buffer<int16_t> src(z.Count());
        FillSamples(s.in, src.data(), src.size(), 0xffffu);
        Buffer<uint16_t> dst(z.Count());
        ImgPreProcess(src.data(), dst.data(), z.width, z.height);
    }),
    IRPROC_FUZZ_CALL(Mapping14to12, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint16_t> dst(z.Count());
        Mapping14to12(src.data(), dst.data(), z.width, z.height, s.in.Param());
    }),
    IRPROC_FUZZ_CALL(NbitDeStripe, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        const int32_t bits = s.in.Int(1, 16), step = s.in.Int(1, 4), lower = s.in.Int(0, 50),
                      upper = s.in.Int(0, 50), contrast = s.in.Int(0, 200), brightness = s.in.Int(0, 100),
                      strength = s.in.Int(5, 104), window = s.in.Int(1, 31), threshold = s.in.Int(0, 4096),
                      limit = s.in.Int(0, 1000);
        NbitDeStripe(image.data(), z.width, z.height, bits, step, lower, upper, contrast, brightness, strength,
                     window, threshold, limit);
    }),
    IRPROC_FUZZ_CALL(NUCto10bitDeStripe, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        auto offset = Frame16(s, z);
        auto gain = Frame16(s, z);
        const int32_t level = s.in.Int(0, 16383), bits = s.in.Int(1, 16), step = s.in.Int(1, 4),
                      lower = s.in.Int(0, 50), upper = s.in.Int(0, 50), contrast = s.in.Int(0, 200),
                      brightness = s.in.Int(0, 100), strength = s.in.Int(5, 104), window = s.in.Int(1, 31),
                      threshold = s.in.Int(0, 4096), limit = s.in.Int(0, 1000);
        NUCto10bitDeStripe(image.data(), z.width, z.height, offset.data(), gain.data(), level, bits, step, lower,
                           upper, contrast, brightness, strength, window, threshold, limit);
    }),
};

}  // namespace

// The replay program also calls this with a null pointer and size 0, so the draws have to work
// without any input bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new Sequence for each input makes reading start at its first byte.
    Sequence s(data, size);
    s.Run(calls);
    // libFuzzer expects 0 here; -1 would keep the input out of the corpus.
    return 0;
}
