// Robustness of the zooms (bilinearResizeY8, cubicResize, bilinearResizeY16):
// extreme and non-finite factors on degenerate and small frames, and sizes
// that describe no frame. The sanitizer build catches any read or write
// outside the buffers and any undefined conversion.
#include <gtest/gtest.h>

#include <cmath>

#include "resample/bilinear_resize.h"
#include "resample/cubic_resize.h"
#include "robustness/robustness_support.h"

namespace {

using namespace irproc_robust;

using Bytes = std::vector<uint8_t>;

// A factor: an extreme value often, otherwise an ordinary zoom.
float Factor(ParamSource& src) { return src.Chance(2) ? src.Float() : src.FloatNear(0.02f, 8.0f); }

bool Refused(Size s, float fx, float fy, int32_t minSide) {
    irproc::ZoomSizes z;
    return !irproc::PlanZoom(s.width, s.height, fx, fy, minSide, &z);
}

TEST(ResampleRobustness, Y8ZoomsOnExtremeFactors) {
    ParamSource src(41);
    for (int k = 0; k < 3000; ++k) {
        const Size s = SmallSize(src);
        const float fx = Factor(src), fy = Factor(src);
        // Resized images beyond 4 million pixels are left out: the reference
        // form (which a reference-only build runs) makes all of them.
        irproc::ZoomSizes z;
        if (irproc::PlanZoom(s.width, s.height, fx, fy, 1, &z) &&
            static_cast<int64_t>(z.newW) * z.newH > (int64_t{1} << 22))
            continue;
        const Frame content = RandomContentFrame(s, src);
        Bytes in(content.size());
        for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(content[i] >> 8);
        Bytes a = in, b = in;
        bilinearResizeY8(a.data(), s.width, s.height, fx, fy);
        cubicResize(b.data(), s.width, s.height, fx, fy);
        const std::string what = std::to_string(s.width) + "x" + std::to_string(s.height) + " at " +
                                 std::to_string(fx) + " x " + std::to_string(fy);
        if (Refused(s, fx, fy, 1)) {
            EXPECT_EQ(a, in) << what;
        }
        if (Refused(s, fx, fy, irproc::CubicMinSide)) {
            EXPECT_EQ(b, in) << what;
        }
        // A uniform frame stays uniform whenever no black border appears.
        if (fx >= 1.0f || fy >= 1.0f) {
            Bytes u(in.size(), 200), v(in.size(), 200);
            bilinearResizeY8(u.data(), s.width, s.height, fx, fy);
            cubicResize(v.data(), s.width, s.height, fx, fy);
            EXPECT_EQ(u, Bytes(in.size(), 200)) << what;
            if (fx >= 1.0f && fy >= 1.0f) {
                EXPECT_EQ(v, Bytes(in.size(), 200)) << what;
            }
        }
    }
}

TEST(ResampleRobustness, CanvasOnExtremeFactors) {
    ParamSource src(42);
    for (int k = 0; k < 2000; ++k) {
        const Size s = SmallSize(src);
        const float fx = Factor(src), fy = Factor(src);
        const Frame canvas = MakeFrame(2 * s.width, 2 * s.height, static_cast<Content>(src.Below(7)), src.Rng());
        Frame f = canvas;
        bilinearResizeY16(f.data(), s.width, s.height, fx, fy);
        const bool usable = fx > 0.0f && fy > 0.0f && std::isfinite(fx) && std::isfinite(fy);
        const bool opposed = (fy > 1.0f && fx < 1.0f) || (fy < 1.0f && fx > 1.0f);
        if (!usable || opposed || (fx == 1.0f && fy == 1.0f)) {
            EXPECT_EQ(f, canvas);
        }
        // Every output sample is a mix of canvas samples (or the 0 of an
        // uncopied part): never above the canvas's largest.
        uint16_t top = 0;
        for (uint16_t v : canvas) top = std::max(top, v);
        for (uint16_t v : f) ASSERT_LE(v, top);
    }
}

TEST(ResampleRobustness, SizesThatDescribeNoFrame) {
    for (const Size& s : InvalidSizes()) {
        Bytes a = Canary8(), b = Canary8();
        Frame c = Canary16();
        bilinearResizeY8(a.data(), s.width, s.height, 2.0f, 2.0f);
        cubicResize(b.data(), s.width, s.height, 0.5f, 0.5f);
        bilinearResizeY16(c.data(), s.width, s.height, 3.0f, 3.0f);
        EXPECT_EQ(a, Canary8()) << s.width << "x" << s.height;
        EXPECT_EQ(b, Canary8()) << s.width << "x" << s.height;
        EXPECT_EQ(c, Canary16()) << s.width << "x" << s.height;
    }
}

}  // namespace
