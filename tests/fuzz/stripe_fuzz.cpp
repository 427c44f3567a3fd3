// Fuzz target of the temporal filter and the stripe removals, with the
// temporal stores, the cached Gaussian tables and the four-band offsets
// carried between calls.
#include "fuzz_support.h"

// Turns one fuzz input into calls of eight filters, each given a single 16-bit frame buffer and no
// separate destination. An entry of the table draws a size, a frame of that size and then its
// parameters, all from one Sequence, so the bytes one entry takes decide where the next draw
// starts. The column destripers draw their common parameters through Smoothing. The entry point at
// the end builds the Sequence and runs the table with it.
IRPROC_FUZZ_WEAK(TimeNoiseFliterDll)
IRPROC_FUZZ_WEAK(RemoveHorStripeNoise)
IRPROC_FUZZ_WEAK(RemoveVecStripeNoise)
IRPROC_FUZZ_WEAK(RemoveVecStripeNoise10bit)
IRPROC_FUZZ_WEAK(RemoveVecStripeNoiseByFourPart)
IRPROC_FUZZ_WEAK(RemoveVecStripeNoiseByFourPart10bit)
IRPROC_FUZZ_WEAK(RemoveVecStripeNoiseOneByOne)
IRPROC_FUZZ_WEAK(VexaDeStripe)

using namespace irproc_fuzz;

namespace {

// The parameters the column destripers share.
struct Smoothing {
    // Takes four draws at once; at most 1000, the limit survives the casts to int16_t below
    // unchanged.
    explicit Smoothing(Sequence& s)
        : strength(s.in.Int(5, 104)), window(s.in.Int(0, 21)), threshold(s.in.Int(0, 4096)), limit(s.in.Int(0, 1000)) {}
    // Members are initialised in this order, whatever the initialiser list says, so reordering
    // them changes which input bytes feed which parameter.
    int32_t strength, window, threshold, limit;
};

// Several draws for one call go into named constants first, because C++ leaves the order of
// evaluating arguments open; a lone draw may stand in the argument list.
// RemoveVecStripeNoiseOneByOne passes its own draw of 0 to 200 in place of the shared strength of
// 5 to 104.
const Call calls[] = {
    IRPROC_FUZZ_CALL(TimeNoiseFliterDll, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        TimeNoiseFliterDll(image.data(), z.width, z.height, s.in.Int(0, 120), 0);
    }),
    IRPROC_FUZZ_CALL(RemoveHorStripeNoise, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        const int32_t sigma = s.in.Int(0, 200), window = s.in.Int(0, 31), threshold = s.in.Int(0, 4096),
                      limit = s.in.Int(0, 1000);
        RemoveHorStripeNoise(image.data(), z.width, z.height, sigma, window, threshold, limit);
    }),
    IRPROC_FUZZ_CALL(RemoveVecStripeNoise, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        const Smoothing m(s);
        RemoveVecStripeNoise(image.data(), z.width, z.height, m.strength, m.window, m.threshold,
                             static_cast<int16_t>(m.limit));
    }),
    IRPROC_FUZZ_CALL(RemoveVecStripeNoise10bit, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        const Smoothing m(s);
        RemoveVecStripeNoise10bit(image.data(), z.width, z.height, m.strength, m.window, m.threshold,
                                  static_cast<int16_t>(m.limit), s.in.Int(1, 16));
    }),
    IRPROC_FUZZ_CALL(RemoveVecStripeNoiseByFourPart, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        const Smoothing m(s);
        RemoveVecStripeNoiseByFourPart(image.data(), z.width, z.height, m.strength, m.window, m.threshold, m.limit);
    }),
    IRPROC_FUZZ_CALL(RemoveVecStripeNoiseByFourPart10bit, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        const Smoothing m(s);
        RemoveVecStripeNoiseByFourPart10bit(image.data(), z.width, z.height, m.strength, m.window, m.threshold,
                                            m.limit, s.in.Int(1, 16));
    }),
    IRPROC_FUZZ_CALL(RemoveVecStripeNoiseOneByOne, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        const Smoothing m(s);
        RemoveVecStripeNoiseOneByOne(image.data(), z.width, z.height, s.in.Int(0, 200), m.window, m.threshold,
                                     m.limit);
    }),
    IRPROC_FUZZ_CALL(VexaDeStripe, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        const int32_t flat = s.in.Int(0, 100), maxOffset = s.in.Int(0, 200);
        VexaDeStripe(image.data(), z.width, z.height, flat, maxOffset);
    }),
};

}  // namespace

// C linkage gives the name that libFuzzer and replay_main.cpp link against.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sequence s(data, size);
    s.Run(calls);
    return 0;
}
