// Fuzz target of the spatial denoising exports, in their Y16 and Y8 modes,
// with the adaptive strength map's state carried between calls.
#include <algorithm>

#include "fuzz_support.h"

IRPROC_FUZZ_WEAK(BilateralFilterDll)
IRPROC_FUZZ_WEAK(GuideFilter)
IRPROC_FUZZ_WEAK(NlMeansDll)
IRPROC_FUZZ_WEAK(NlMeansDll_newest)
IRPROC_FUZZ_WEAK(NlMeans_EstNoiseDll)

using namespace irproc_fuzz;

namespace {

// The windows of the non-local means filters: the usual odd sizes mostly,
// any value otherwise. The filters cap a search at 255 and a patch radius at
// 63, and their cost grows with the search area times the padded frame: a
// draw whose work would take seconds under the sanitizers is brought back
// to small windows, so that every input runs quickly.
struct Windows {
    Windows(Sequence& s, Size z)
        : searchWidth(s.in.Int(0, 11)), searchHeight(s.in.Int(0, 11)), patchRadius(s.in.Int(-1, 4)) {
        const auto side = [](int32_t v) { return v < 1 ? int64_t{1} : std::min<int64_t>(v, 256); };
        const int64_t pad = 2 * std::min<int64_t>(patchRadius < 0 ? 0 : patchRadius, 63);
        const int64_t sw = side(searchWidth), sh = side(searchHeight);
        const double work = static_cast<double>(sw * sh) * static_cast<double>(std::max(z.width, 0) + sw + pad) *
                            static_cast<double>(std::max(z.height, 0) + sh + pad);
        if (work > 2e7) {
            searchWidth %= 12;
            searchHeight %= 12;
            patchRadius %= 5;
        }
    }
    int32_t searchWidth, searchHeight, patchRadius;
};

const Call calls[] = {
    IRPROC_FUZZ_CALL(BilateralFilterDll, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        const int32_t sigma = s.in.Int(0, 120), ww = s.in.Int(0, 9), wh = s.in.Int(0, 9);
        BilateralFilterDll(image.data(), z.width, z.height, sigma, ww, wh);
    }),
    IRPROC_FUZZ_CALL(GuideFilter, {
        const Size z = s.NextSize();
        auto image = Frame16(s, z);
        const int32_t radius = s.in.Int(0, 6);
        GuideFilter(image.data(), z.width, z.height, radius, s.in.Float(0.0f, 1000.0f));
    }),
    IRPROC_FUZZ_CALL(NlMeansDll, {
        const Size z = s.NextSize(24);
        auto image16 = Frame16(s, z);
        auto image8 = Frame8(s, z);
        const uint8_t mode = s.in.Byte();
        const Windows w(s, z);
        NlMeansDll(mode, image16.data(), image8.data(), z.width, z.height, w.searchWidth, w.searchHeight,
                   w.patchRadius, s.in.Int(0, 120));
    }),
    IRPROC_FUZZ_CALL(NlMeansDll_newest, {
        const Size z = s.NextSize(24);
        auto image16 = Frame16(s, z);
        auto image8 = Frame8(s, z);
        const uint8_t mode = s.in.Byte();
        const Windows w(s, z);
        NlMeansDll_newest(mode, image16.data(), image8.data(), z.width, z.height, w.searchWidth, w.searchHeight,
                          w.patchRadius, s.in.Int(0, 20), 0);
    }),
    IRPROC_FUZZ_CALL(NlMeans_EstNoiseDll, {
        const Size z = s.NextSize(24);
        auto image16 = Frame16(s, z);
        auto image8 = Frame8(s, z);
        Buffer<int32_t> noise(z.Count());
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = s.in.Choice(8) == 0 ? s.in.ExtremeInt() : s.in.Int(0, 40000);
        const uint8_t mode = s.in.Byte();
        const Windows w(s, z);
        const int32_t gain = s.in.Int(0, 20), show = s.in.Int(0, 1);
        NlMeans_EstNoiseDll(mode, image16.data(), image8.data(), z.width, z.height, w.searchWidth, w.searchHeight,
                            w.patchRadius, gain, show, noise.data());
    }),
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Sequence s(data, size);
    s.Run(calls);
    return 0;
}
