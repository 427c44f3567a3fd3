// Fuzz target of the scene-based non-uniformity correction: moving and still
// frames of changing sizes against the learnt offset map.
#include "fuzz_support.h"

IRPROC_FUZZ_WEAK(NucBilIntensity)

using namespace irproc_fuzz;

namespace {

const Call calls[] = {
    IRPROC_FUZZ_CALL(NucBilIntensity, {
        const Size z = s.NextSize(48);
        auto image = Frame16(s, z);
        const uint32_t repeats = 1 + s.in.Choice(6);
        const int32_t keep = s.in.Int(0, 1);
        for (uint32_t r = 0; r < repeats; ++r) {
            // A shifted copy moves the scene, so that the offsets learn.
            for (size_t i = 0; i + 1 < image.size(); ++i) image[i] = static_cast<uint16_t>(image[i + 1] + r);
            NucBilIntensity(image.data(), z.width, z.height, r == 0 ? keep : 1);
        }
    }),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sequence s(data, size);
    s.Run(calls);
    return 0;
}
