// Fuzz target of the defective-pixel and shading exports, which share the
// process-wide defect mask and keep their learnt candidates and template.
#include "fuzz_support.h"

IRPROC_FUZZ_WEAK(BadPixelDeTect)
IRPROC_FUZZ_WEAK(BtmRemoveBadPixel)
IRPROC_FUZZ_WEAK(DeGuoGai)

using namespace irproc_fuzz;

namespace {

const Call calls[] = {
    IRPROC_FUZZ_CALL(BadPixelDeTect, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        int32_t found = 0;
        BadPixelDeTect(image.data(), nullptr, z.width, z.height, nullptr, s.in.Int(0, 4000), &found);
    }),
    IRPROC_FUZZ_CALL(BtmRemoveBadPixel, {
        const Size z = s.NextSize();
        // The temporal detector needs several moving frames of the same size
        // to reach its decisions: repeat the call on shifted copies.
        auto image = Frame16(s, z);
        const int32_t window = s.in.Int(1, 9), score = s.in.Int(0, 45);
        int32_t total = s.in.Int(0, 100);
        const uint32_t repeats = 1 + s.in.Choice(10);
        for (uint32_t r = 0; r < repeats; ++r) {
            for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint16_t>(image[i] + 97 * r);
            BtmRemoveBadPixel(image.data(), z.width, z.height, window, score, &total);
        }
    }),
    IRPROC_FUZZ_CALL(DeGuoGai, {
        const Size z = s.NextSize(48);
        auto image = Frame16(s, z);
        auto shape = Frame16(s, z);
        DeGuoGai(image.data(), z.width, z.height, s.in.Int(0, 1), shape.data());
    }),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sequence s(data, size);
    s.Run(calls);
    return 0;
}
