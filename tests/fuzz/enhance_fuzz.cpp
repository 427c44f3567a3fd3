// Fuzz target of the sharpening and detail-enhancement exports, which also
// drive the tone-mapping state they map their base layer with.
#include "fuzz_support.h"

// Turns one fuzzer input into a run of one to four calls on the exports named below. A Sequence
// reads the bytes front to back and is handed to each chosen table row, whose body draws a frame
// size, samples and parameters from it and then makes the call. The current frame size lives in
// the Sequence, so later calls often meet the size of earlier ones. The weak declarations have to
// stay ahead of the table: they let an export be absent at link time, its address then being null,
// which is what each row's presence test looks for.
IRPROC_FUZZ_WEAK(LaplaceSharpenDll)
IRPROC_FUZZ_WEAK(LaplaceSharpenHighDll)
IRPROC_FUZZ_WEAK(LaplaceSharpenOrgDll)
IRPROC_FUZZ_WEAK(IDE_Enhancement_BFDll)
IRPROC_FUZZ_WEAK(IDE_Kestin_BFDll)
IRPROC_FUZZ_WEAK(IDE_MSR_BFDll)
IRPROC_FUZZ_WEAK(IDE_Enhance_BiFilterDll)
IRPROC_FUZZ_WEAK(IDE_Enhance_LaplasDll)
IRPROC_FUZZ_WEAK(IDE_Enhancement_SobelDll)
IRPROC_FUZZ_WEAK(IDEnhanceDll)
IRPROC_FUZZ_WEAK(IDEnhanceDll_GaussDll)
IRPROC_FUZZ_WEAK(IDE_MultiScaleEnhanceDll)
IRPROC_FUZZ_WEAK(IDE_MSR_BFDll_Y8)

using namespace irproc_fuzz;

namespace {

// Bodies draw their values into locals first because C++ leaves the order of evaluating arguments
// open; two draws inside one call could swap between compilers and a saved input would replay
// differently. For the same reason, reordering rows or draws changes what existing inputs mean.
// Width and height are passed on even when Count() is 0, as for 65536 x 65536, so the export gets
// zero-length buffers and must refuse the size itself. The two IDEnhanceDll rows pass false to
// OutInt and so never hand over a null gain pointer; the other gain rows do about once in four.
const Call calls[] = {
    IRPROC_FUZZ_CALL(LaplaceSharpenDll, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        const int32_t rx = s.in.Int(0, 4), ry = s.in.Int(0, 6), gain = s.in.Int(-4, 64);
        LaplaceSharpenDll(image.data(), z.width, z.height, rx, ry, gain);
    }),
    IRPROC_FUZZ_CALL(LaplaceSharpenHighDll, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        Buffer<int32_t> detail(z.Count());
        const int32_t radius = s.in.Int(0, 5), gain = s.in.Int(-4, 64);
        LaplaceSharpenHighDll(image.data(), detail.data(), z.width, z.height, radius, gain);
    }),
    IRPROC_FUZZ_CALL(LaplaceSharpenOrgDll, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        LaplaceSharpenOrgDll(image.data(), z.width, z.height, s.in.Int(-4, 64));
    }),
    IRPROC_FUZZ_CALL(IDE_Enhancement_BFDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        const int32_t window = s.in.Int(0, 9);
        const TiaoGuangParam p = s.in.Param();
        OutInt gainRef(s, true);
        const int32_t sigma = s.in.Int(0, 120), show = s.in.Int(0, 1);
        IDE_Enhancement_BFDll(src.data(), dst.data(), z.width, z.height, window, p, gainRef.get(), sigma, show);
    }),
    IRPROC_FUZZ_CALL(IDE_Kestin_BFDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        const TiaoGuangParam p = s.in.Param();
        OutInt gainRef(s, true);
        const int32_t mode = s.in.Int(0, 4);
        const uint8_t clahe = s.in.Byte();
        IDE_Kestin_BFDll(src.data(), dst.data(), z.width, z.height, 0, p, gainRef.get(), mode, clahe);
    }),
    IRPROC_FUZZ_CALL(IDE_MSR_BFDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        const int32_t window = s.in.Int(0, 9);
        const TiaoGuangParam p = s.in.Param();
        OutInt gainRef(s, true);
        IDE_MSR_BFDll(src.data(), dst.data(), z.width, z.height, window, p, gainRef.get());
    }),
    IRPROC_FUZZ_CALL(IDE_Enhance_BiFilterDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        const TiaoGuangParam p = s.in.Param();
        OutInt gainRef(s, true);
        const int32_t window = s.in.Int(0, 9);
        IDE_Enhance_BiFilterDll(src.data(), dst.data(), z.width, z.height, 0, p, gainRef.get(), window);
    }),
    IRPROC_FUZZ_CALL(IDE_Enhance_LaplasDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        const TiaoGuangParam p = s.in.Param();
        OutInt gainRef(s, true);
        const int32_t radius = s.in.Int(0, 5);
        IDE_Enhance_LaplasDll(src.data(), dst.data(), z.width, z.height, 0, p, gainRef.get(), radius);
    }),
    IRPROC_FUZZ_CALL(IDE_Enhancement_SobelDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        const TiaoGuangParam p = s.in.Param();
        OutInt gainRef(s, true);
        const int32_t show = s.in.Int(0, 1);
        IDE_Enhancement_SobelDll(src.data(), dst.data(), z.width, z.height, p, gainRef.get(), 0, show);
    }),
    IRPROC_FUZZ_CALL(IDEnhanceDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        const int32_t kernel = s.in.Int(0, 9);
        const TiaoGuangParam p = s.in.Param();
        OutInt gainRef(s, false);
        IDEnhanceDll(src.data(), dst.data(), z.width, z.height, kernel, p, gainRef.get());
    }),
    IRPROC_FUZZ_CALL(IDEnhanceDll_GaussDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        const int32_t kernel = s.in.Int(0, 9);
        const TiaoGuangParam p = s.in.Param();
        OutInt gainRef(s, false);
        const int32_t sigma = s.in.Int(0, 100);
        IDEnhanceDll_GaussDll(src.data(), dst.data(), z.width, z.height, kernel, p, gainRef.get(), sigma);
    }),
    IRPROC_FUZZ_CALL(IDE_MultiScaleEnhanceDll, {
        const Size z = s.NextSize();
        auto src = Frame16(s, z);
        Buffer<uint8_t> dst(z.Count());
        const int32_t window = s.in.Int(0, 7);
        const float fine = s.in.Float(0.0f, 4.0f), mid = s.in.Float(0.0f, 4.0f), coarse = s.in.Float(0.0f, 4.0f);
        const TiaoGuangParam p = s.in.Param();
        OutInt gainRef(s, true);
        const uint8_t show = s.in.Byte();
        const int32_t mode = s.in.Int(0, 4);
        const uint8_t clahe = s.in.Byte();
        IDE_MultiScaleEnhanceDll(src.data(), dst.data(), z.width, z.height, window, fine, mid, coarse, p,
                                 gainRef.get(), show, mode, clahe);
    }),
    IRPROC_FUZZ_CALL(IDE_MSR_BFDll_Y8, {
        const Size z = s.NextSize();
        Buffer<uint16_t> image(z.Count());
        FillSamples(s.in, image.data(), image.size(), s.in.Choice(4) == 0 ? 0xffffu : 0xffu);
        const float mid = s.in.Float(0.0f, 4.0f);
        const TiaoGuangParam p = s.in.Param();
        Buffer<int32_t> weights(z.Count());
        for (size_t i = 0; i < weights.size(); ++i) weights[i] = s.in.Choice(8) == 0 ? s.in.ExtremeInt() : static_cast<int32_t>(s.in.U16() % 4097);
        const uint8_t clahe = s.in.Byte();
        const int32_t show = s.in.Int(0, 1);
        IDE_MSR_BFDll_Y8(image.data(), 0, z.width, z.height, 0, 0, mid, 0, p, 0, weights.data(), 0, 0, clahe, show);
    }),
};

}  // namespace

// libFuzzer finds this entry by its unmangled name, hence extern "C", and calls it repeatedly in
// one process. Nothing here resets the exports, so whatever state they hold carries over from one
// input to the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new Sequence has no frame size yet, so the first NextSize must pick one; later calls keep
    // it about two times in three. It points into data without copying.
    Sequence s(data, size);
    // The first byte sets the number of calls and one byte picks each row: 6 then 16 gives 1 + 6 %
    // 4 = 3 calls, starting with row 16 % 13 = 3, IDE_Enhancement_BFDll. An absent export still
    // uses up its turn. Empty input reads as zeros: row 0 on the refused size 0 x 5.
    s.Run(calls);
    // Zero lets libFuzzer keep the input in its corpus. Results of the exports are not checked, so
    // only a crash, a sanitizer report or a fuzzer limit counts as a failure.
    return 0;
}
