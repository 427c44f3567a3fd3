// Fuzz target of the zooms: any factor (NaN, infinite, tiny, huge) on any
// frame size, with the cubic tables rebuilt as sizes change between calls.
#include "fuzz_support.h"

IRPROC_FUZZ_WEAK(bilinearResizeY8)
IRPROC_FUZZ_WEAK(bilinearResizeY16)
IRPROC_FUZZ_WEAK(cubicResize)

using namespace irproc_fuzz;

namespace {

float Factor(Sequence& s) { return s.in.Float(0.0f, 4.0f); }

const Call calls[] = {
    IRPROC_FUZZ_CALL(bilinearResizeY8, {
        const Size z = s.NextSize();
        auto image = Frame8(s, z);
        const float fx = Factor(s), fy = Factor(s);
        bilinearResizeY8(image.data(), z.width, z.height, fx, fy);
    }),
    IRPROC_FUZZ_CALL(bilinearResizeY16, {
        // The frame is the canvas of (2 x width) x (2 x height) samples.
        const Size z = s.NextSize();
        const Size canvas = z.Count() ? Size{2 * z.width, 2 * z.height} : z;
        auto image = Frame16(s, canvas);
        const float fx = Factor(s), fy = Factor(s);
        bilinearResizeY16(image.data(), z.width, z.height, fx, fy);
    }),
    IRPROC_FUZZ_CALL(cubicResize, {
        const Size z = s.NextSize();
        auto image = Frame8(s, z);
        const float fx = Factor(s), fy = Factor(s);
        cubicResize(image.data(), z.width, z.height, fx, fy);
    }),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sequence s(data, size);
    s.Run(calls);
    return 0;
}
