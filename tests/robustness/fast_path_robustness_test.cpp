// Every fast path against its plain reference in the library, byte for byte,
// on the sweep's extreme generators: zero, full-scale, checkerboard and spike
// frames, full-scale frames with a single 0, random and ramp frames, the
// degenerate sizes, and extreme sigmas, strengths, windows, thresholds and
// tables. (A build with IRPROC_REFERENCE_ONLY compares the references with
// themselves; the release and sanitizer builds compare the two paths.)
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "defect/defect_mask.h"
#include "defect/spatial_bad_pixels.h"
#include "enhance/detail_filters.h"
#include "frame/conventions.h"
#include "frame/gauss_table.h"
#include "frame/range_weights.h"
#include "nuc/scene_nuc.h"
#include "robustness/robustness_support.h"
#include "stripe/horizontal_stripes.h"
#include "stripe/temporal_noise_filter.h"
#include "stripe/vertical_stripes.h"
#include "support/simd_targets.h"

namespace {

using namespace irproc_robust;

// One of the sweep's frame contents, or full scale with a single 0 (the
// largest deviation sums of the range smoothings).
Frame ExtremeFrame(Size s, ParamSource& src) {
    // Three draws in four take the general contents; the fourth builds the single 0. The index is
    // drawn modulo the frame size, so the frame must hold at least one sample, which SmallSize
    // guarantees with sides of 1 or more.
    if (!src.Chance(4)) return RandomContentFrame(s, src);
    Frame f(static_cast<size_t>(s.width) * static_cast<size_t>(s.height), 65535);
    f[src.Below(static_cast<uint32_t>(f.size()))] = 0;
    return f;
}

// Window sizes: small odd ones most of the time, otherwise extreme ones.
int32_t ExtremeWindow(ParamSource& src) {
    // Every listed size is odd. The last three are wider than any frame of the tests here, so the
    // window overhangs both edges at once.
    static const int32_t sizes[] = {1, 3, 5, 7, 9, 15, 17, 31, 33, 63, 65, 1001, 65535, INT32_MAX};
    // The raw value may be negative, zero or even, so it goes through NearestOddSize before use.
    if (src.Chance(3)) return irproc::NearestOddSize(src.Int());
    return sizes[src.Below(sizeof sizes / sizeof sizes[0])];
}

// A table of the range smoothings: the Gaussian of an extreme sigma, or one
// of the tables whose sums are the largest.
std::vector<uint16_t> ExtremeTable(ParamSource& src, int32_t entries) {
    std::vector<uint16_t> t(static_cast<size_t>(entries));
    // Cases 2 and 3 both fall to the default, so half the tables are Gaussians, a quarter are flat
    // at 65535 and a quarter are random.
    switch (src.Below(4)) {
        case 0: std::fill(t.begin(), t.end(), uint16_t{65535}); break;
        case 1:
            for (auto& e : t) e = static_cast<uint16_t>(src.Rng()());
            break;
        // The sigma is unfiltered and can be 0, negative or INT32_MIN.
        default: irproc::BuildStripeGaussTable(t.data(), entries, src.Int()); break;
    }
    return t;
}

// Runs the linear or the Gaussian smoothing twice on the same constant input and compares both
// outputs, the smoothed frame and the weights.
TEST(FastPaths, RangeWindowSmoothingsMatchTheirReferences) {
    // The fixed seed makes a failure repeat at the same iteration. Adding, removing or reordering
    // a draw changes every case after it.
    ParamSource src(0xFA57A001u);
    for (int iter = 0; iter < 600; ++iter) {
        const Size s = SmallSize(src);
        const Frame f = ExtremeFrame(s, src);
        // Two thirds of the cases have a window height of 1. The declarators are evaluated left to
        // right, so the width is drawn first.
        const int32_t ww = ExtremeWindow(src), wh = src.Chance(3) ? ExtremeWindow(src) : 1;
        // All four outputs start at zero, so a sample that only one path writes shows up unless
        // its value is 0.
        Frame fastS(f.size()), fastW(f.size()), refS(f.size()), refW(f.size());
        if (src.Chance(2)) {
            const int32_t strength = src.Int();
            irproc::StripeSmoothLinear(f.data(), fastS.data(), fastW.data(), s.width, s.height, ww, wh, strength);
            irproc::StripeSmoothLinearReference(f.data(), refS.data(), refW.data(), s.width, s.height, ww, wh,
                                                strength);
        } else {
            const std::vector<uint16_t> table = ExtremeTable(src, irproc::StripeGaussEntries);
            irproc::StripeSmoothGauss(f.data(), fastS.data(), table.data(), fastW.data(), s.width, s.height, ww, wh);
            irproc::StripeSmoothGaussReference(f.data(), refS.data(), table.data(), refW.data(), s.width, s.height,
                                               ww, wh);
        }
        ASSERT_EQ(fastS, refS) << s.width << "x" << s.height << " window " << ww << "x" << wh;
        ASSERT_EQ(fastW, refW) << s.width << "x" << s.height << " window " << ww << "x" << wh;
    }
}

TEST(FastPaths, HorizontalStripeSmoothingMatchesItsReference) {
    ParamSource src(0xFA57A002u);
    for (int iter = 0; iter < 600; ++iter) {
        // Every eighth iteration forces a single column of 40 rows, a shape that SmallSize yields
        // only now and then.
        const Size s = iter % 8 == 0 ? Size{1, 40} : SmallSize(src);
        const Frame f = ExtremeFrame(s, src);
        const int32_t window = ExtremeWindow(src);
        const std::vector<uint16_t> table = ExtremeTable(src, irproc::HorStripeGaussTableSize);
        Frame fastS(f.size()), fastW(f.size()), refS(f.size()), refW(f.size());
        // One call in three gets a budget of 1 to 400 instead of the library's own. The reference
        // has no such argument, so the result must not depend on the budget.
        irproc::HorStripeSmooth(f.data(), fastS.data(), fastW.data(), s.width, s.height, window, table.data(),
                                src.Chance(3) ? size_t{1} + src.Below(400) : irproc::HorStripeRingBudget);
        irproc::HorStripeSmoothReference(f.data(), refS.data(), refW.data(), s.width, s.height, window, table.data());
        ASSERT_EQ(fastS, refS) << s.width << "x" << s.height << " window " << window;
        ASSERT_EQ(fastW, refW) << s.width << "x" << s.height << " window " << window;
    }
}

TEST(FastPaths, PixelWindowOffsetsMatchTheirReference) {
    ParamSource src(0xFA57A003u);
    // The rule index below is drawn with Below(5), so a rule added here is picked only if that
    // bound grows too.
    const irproc::VecStripeRule rules[] = {irproc::VecStripePlainRule, irproc::VecStripeNBitRule,
                                           irproc::VecStripeFourPartRule, irproc::VecStripeFourPartNBitRule,
                                           irproc::VecStripeOneByOneRule};
    for (int iter = 0; iter < 600; ++iter) {
        const Size s = SmallSize(src);
        // The smoothed and weight frames are drawn independently of the image, not computed from
        // it, so a pixel can differ from its smoothed value by the full 65535 in either direction.
        const Frame f = ExtremeFrame(s, src), smoothed = ExtremeFrame(s, src), meanWeight = ExtremeFrame(s, src);
        const int32_t radius = src.Chance(2) ? static_cast<int32_t>(src.Below(50)) : ExtremeWindow(src);
        const irproc::VecStripeRule& rule = rules[src.Below(5)];
        // The threshold may be negative, but the limit is clamped to 0 or more: a draw of -1000
        // becomes 0, while INT32_MAX stays.
        const int32_t threshold = src.Int(), limit = std::max(src.Int(), 0);
        std::vector<int16_t> fast(f.size()), ref(f.size());
        irproc::PixelWindowOffsets(f.data(), smoothed.data(), meanWeight.data(), s.width, s.height, radius, rule,
                                   threshold, limit, fast.data());
        irproc::PixelWindowOffsetsReference(f.data(), smoothed.data(), meanWeight.data(), s.width, s.height, radius,
                                            rule, threshold, limit, ref.data());
        ASSERT_EQ(fast, ref) << s.width << "x" << s.height << " radius " << radius << " threshold " << threshold;
    }
}

TEST(FastPaths, KernelSmoothingMatchesItsReference) {
    ParamSource src(0xFA57A004u);
    for (int iter = 0; iter < 600; ++iter) {
        const Size s = SmallSize(src);
        const Frame f = ExtremeFrame(s, src);
        // Gives 1, 3, 5, 7 or 9, so the kernel has at most 81 weights and is often larger than the
        // frame.
        const int32_t size = static_cast<int32_t>(1 + 2 * src.Below(5));
        std::vector<uint16_t> kernel(static_cast<size_t>(size) * static_cast<size_t>(size));
        switch (src.Below(3)) {
            // FloatNear strays outside its range in about a third of its draws, so the sigma can
            // also be NaN, infinite, zero or negative.
            case 0: irproc::GaussKernel(kernel.data(), size, static_cast<double>(src.FloatNear(0.1f, 10.0f))); break;
            // Largest possible weights: 81 of them on full-scale pixels give products summing to
            // 81 * 65535 * 65535 = 347881734225, far past 32 bits.
            case 1: std::fill(kernel.begin(), kernel.end(), uint16_t{65535}); break;
            default:
                for (auto& k : kernel) k = static_cast<uint16_t>(src.Rng()());
                break;
        }
        Frame fast(f.size()), ref(f.size());
        irproc::KernelSmooth(f.data(), fast.data(), kernel.data(), s.width, s.height, size);
        irproc::KernelSmoothReference(f.data(), ref.data(), kernel.data(), s.width, s.height, size);
        ASSERT_EQ(fast, ref) << s.width << "x" << s.height << " size " << size;
    }
}

TEST(FastPaths, SpatialDefectDetectionMatchesItsReference) {
    ParamSource src(0xFA57A005u);
    for (int iter = 0; iter < 300; ++iter) {
        // Every fifth frame is 250 to 549 pixels wide and 5 high, since SmallSize stops at 40 and
        // would leave long rows untested.
        const Size s = iter % 5 == 0 ? Size{static_cast<int32_t>(250 + src.Below(300)), 5} : SmallSize(src);
        const Frame f = ExtremeFrame(s, src);
        const size_t n = f.size();
        std::vector<uint32_t> start(n);
        // About one pixel in eight is already marked before detection, so the handling of existing
        // marks is compared as well.
        for (auto& m : start) m = src.Chance(8) ? 1u : 0u;
        const int32_t threshold = src.Int();
        std::copy(start.begin(), start.end(), irproc::DefectMask.entry);
        const int32_t fastCount = irproc::SpatialDetectDefects(f.data(), s.width, s.height, threshold);
        // The mask is a shared library record that the reference run is about to reuse, so the
        // fast result is copied out first. Only the frame's n entries are kept.
        const std::vector<uint32_t> fastMask(irproc::DefectMask.entry, irproc::DefectMask.entry + n);
        // Puts back the same starting marks; otherwise the reference would begin from the fast
        // path's result and the comparison would mean nothing.
        std::copy(start.begin(), start.end(), irproc::DefectMask.entry);
        const int32_t refCount = irproc::SpatialDetectDefectsReference(f.data(), s.width, s.height, threshold);
        const std::vector<uint32_t> refMask(irproc::DefectMask.entry, irproc::DefectMask.entry + n);
        ASSERT_EQ(fastCount, refCount) << s.width << "x" << s.height << " threshold " << threshold;
        ASSERT_EQ(fastMask, refMask) << s.width << "x" << s.height << " threshold " << threshold;
    }
}

TEST(FastPaths, TemporalFilterStepMatchesItsReference) {
    // The whole step: output frame, stored previous output and stored input,
    // on every instruction set the dispatch may pick.
    ParamSource src(0xFA57A006u);
    // The source is captured by reference and not reseeded, so each further target continues the
    // sequence and gets cases of its own.
    irproc_test::ForEachSimdTarget([&](const char*) {
        for (int iter = 0; iter < 300; ++iter) {
            // Every tenth frame has 1000 to 2199 pixels in each of its 2 rows, for long runs of
            // the vector code.
            const Size s = iter % 10 == 0 ? Size{static_cast<int32_t>(1000 + src.Below(1200)), 2} : SmallSize(src);
            const Frame cur = ExtremeFrame(s, src), prev = ExtremeFrame(s, src);
            const int32_t sigma = src.Int();
            const size_t n = cur.size();
            auto run = [&](bool reference) {
                // Each run reloads the stored previous output, which the step replaces. This also
                // lets the two calls inside the assertion run in either order, as C++ does not fix
                // it.
                std::copy(prev.begin(), prev.end(), irproc::TimeNoisePrevFrame.begin());
                Frame f = cur;
                if (reference)
                    irproc::TimeNoiseFilterStepReference(f.data(), s.width, s.height, sigma);
                else
                    irproc::TimeNoiseFilterStep(f.data(), s.width, s.height, sigma);
                const auto* p = irproc::TimeNoisePrevFrame.data();
                const auto* c = irproc::TimeNoiseCurFrame.data();
                // Copies the stored frames by value, because the other run writes to the same
                // library buffers.
                return std::vector<Frame>{f, Frame(p, p + n), Frame(c, c + n)};
            };
            ASSERT_EQ(run(false), run(true)) << s.width << "x" << s.height << " sigma " << sigma;
        }
    });
}

TEST(FastPaths, NucLearningPassMatchesItsReference) {
    ParamSource src(0xFA57A007u);
    for (int iter = 0; iter < 300; ++iter) {
        Size s = SmallSize(src);
        if (iter % 6 == 0) s = {static_cast<int32_t>(250 + src.Below(300)), static_cast<int32_t>(5 + src.Below(4))};
        // Raises the size to at least 4 x 2, so 1 x 1 becomes 4 x 2 and 1 x 7 becomes 4 x 7.
        // Smaller frames are not compared here.
        s.width = std::max(s.width, 4);
        s.height = std::max(s.height, 2);
        const Frame image = ExtremeFrame(s, src), corrected = ExtremeFrame(s, src);
        std::vector<int16_t> map(image.size());
        for (auto& o : map) {
            const int32_t v = static_cast<int16_t>(src.Rng()());
            // Only -32768 is changed, to -32767, so the starting offsets are symmetric around 0.
            o = static_cast<int16_t>(std::clamp(v, -32767, 32767));
        }
        // The fast path takes the corrected frame and the offsets from library buffers, while the
        // reference gets them as arguments. Both must start from the same contents.
        std::copy(corrected.begin(), corrected.end(), irproc::NucCorrectedFrame.begin());
        std::copy(map.begin(), map.end(), irproc::NucOffsetMap.begin());
        irproc::NucUpdateOffsets(image.data(), s.width, s.height);
        const std::vector<int16_t> fast(irproc::NucOffsetMap.begin(), irproc::NucOffsetMap.begin() + map.size());
        // Updates map in place, so it has to come after map was copied into the library buffer.
        // From here on map holds the reference result.
        irproc::NucUpdateOffsetsReference(image.data(), corrected.data(), map.data(), s.width, s.height);
        ASSERT_EQ(fast, map) << s.width << "x" << s.height;
    }
}

}  // namespace
