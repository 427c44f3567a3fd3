// Robustness of the temporal, stripe and scene-NUC exports
// (TimeNoiseFliterDll, RemoveHorStripeNoise, the five RemoveVecStripeNoise
// members, VexaDeStripe, NucBilIntensity): extreme windows, strengths,
// thresholds, limits and bit depths, degenerate and refused sizes, sample
// extremes, and streams that change size and parameters between calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "frame/range_weights.h"
#include "nuc/scene_nuc.h"
#include "robustness/robustness_support.h"
#include "stripe/even_odd_columns.h"
#include "stripe/horizontal_stripes.h"
#include "stripe/temporal_noise_filter.h"
#include "stripe/vertical_stripes.h"

namespace {

using namespace irproc_robust;
using irproc::FrameStoreCapacity;

// A negative limit permits no correction at all, so the checks treat -5 as 0 and demand offsets of
// exactly 0.
int32_t NonNegative(int32_t limit) { return limit < 0 ? 0 : limit; }
// The bit depth is clamped to 1..16 before the shift, so any value is usable: 0 gives 1, 10 gives
// 1023 and 17 gives 65535.
int32_t MaxValue(int32_t bits) { return (1 << std::min(std::max(bits, 1), 16)) - 1; }

// Checks that out = clamp(in - offset, 0, maxValue) for the pixels of one
// line (a row or a column) with one offset of magnitude <= limit. The offset
// is read from a pixel that the clamp did not reach.
::testing::AssertionResult OneOffsetPerLine(const Frame& in, const Frame& out, size_t first, size_t step,
                                            size_t count, int64_t limit, int32_t maxValue) {
    // Stays false when every sample sits at 0 or maxValue. Such a line reveals no offset and
    // passes on the range check alone.
    bool known = false;
    int64_t offset = 0;
    for (size_t k = 0, i = first; k < count; ++k, i += step) {
        if (out[i] > maxValue) return ::testing::AssertionFailure() << "sample " << i << " above " << maxValue;
        // Only a sample strictly between the ends shows the true offset. With offset 7, in 100
        // gives out 93 and a difference of 7, but in 5 is clamped to 0 and would show 5.
        if (out[i] > 0 && out[i] < maxValue) {
            const int64_t o = static_cast<int64_t>(in[i]) - out[i];
            if (known && o != offset)
                return ::testing::AssertionFailure() << "offsets " << offset << " and " << o << " on one line";
            known = true;
            offset = o;
        }
    }
    // Tested after the scan, on the one offset the line agreed on. The arithmetic is 64-bit, so a
    // limit of INT64_MAX can be negated and in effect switches this test off.
    if (known && (offset > limit || offset < -limit))
        return ::testing::AssertionFailure() << "offset " << offset << " beyond the limit " << limit;
    // The second pass also covers the clamped samples skipped above, which need the offset to be
    // known first. With offset 7, in 5 must come out as exactly 0.
    for (size_t k = 0, i = first; known && k < count; ++k, i += step) {
        const int64_t v = std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(in[i]) - offset, 0), maxValue);
        if (out[i] != v) return ::testing::AssertionFailure() << "sample " << i << " is " << out[i] << ", not " << v;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult OneOffsetPerColumn(const Frame& in, const Frame& out, Size s, int64_t limit,
                                              int32_t maxValue) {
    // A column starts at index x and advances by the width, so height steps visit it from top to
    // bottom.
    for (int32_t x = 0; x < s.width; ++x) {
        auto r = OneOffsetPerLine(in, out, static_cast<size_t>(x), static_cast<size_t>(s.width),
                                  static_cast<size_t>(s.height), limit, maxValue);
        if (!r) return r << " (column " << x << ")";
    }
    return ::testing::AssertionSuccess();
}

// Gathers the state shared by the stripe members and the temporal filter, for comparison before
// and after calls that must leave it alone. The call counter is part of it, so a call that is
// merely counted makes two snapshots differ.
StateSnapshot StripeSnapshot() {
    StateSnapshot snap;
    snap.Add(irproc::StripeGaussTable).Add(irproc::HorStripeGaussTable).Add(irproc::EvenColumnPrevMeanOffset);
    snap.Add(irproc::TimeNoiseCallCount).Add(irproc::TimeNoisePrevFrame);
    // The lagged column offsets by value.
    for (int32_t v : irproc::StripePrevColumnOffset) snap.Add(v);
    return snap;
}

// A window size: mostly small, sometimes any 32-bit value.
int32_t Window(ParamSource& src) { return src.Chance(5) ? src.Int() : src.IntNear(-3, 45); }

// ------------------------------------------------------- column and row stripes

// Every stripe member once on the frame, with its guarantees checked.
void CheckedStripeCalls(const Frame& in, Size s, ParamSource& src) {
    const int32_t window = Window(src);
    const int32_t threshold = src.IntNear(0, 4200);
    const int32_t limit = src.IntNear(-5, 400);
    // The cast keeps the low 16 bits, so a wide random value can turn negative: 40000 becomes
    // -25536, which the checks then treat as a limit of 0. The members with a 16-bit limit get
    // this value, the others get limit.
    const int16_t limit16 = static_cast<int16_t>(src.Chance(3) ? src.Int() : limit);
    const int32_t strength = src.IntNear(0, 110);
    const int32_t bits = src.IntNear(0, 17);
    SCOPED_TRACE(testing::Message() << "window " << window << " threshold " << threshold << " limit " << limit
                                    << " limit16 " << limit16 << " strength " << strength << " bits " << bits);
    {
        // The members edit the frame in place, so each block starts from a fresh copy and keeps in
        // as the reference for its checks.
        Frame f = in;
        RemoveVecStripeNoise(f.data(), s.width, s.height, strength, window, threshold, limit16);
        EXPECT_TRUE(OneOffsetPerColumn(in, f, s, NonNegative(limit16), 65535)) << "RemoveVecStripeNoise";
    }
    {
        Frame f = in;
        RemoveVecStripeNoise10bit(f.data(), s.width, s.height, strength, window, threshold, limit16, bits);
        EXPECT_TRUE(OneOffsetPerColumn(in, f, s, NonNegative(limit16), MaxValue(bits))) << "10bit";
        // With a single row nothing but the clamp may alter a sample: at 10 bits, 5000 becomes
        // 1023 and 700 stays 700.
        if (s.height == 1) {
            for (size_t i = 0; i < f.size(); ++i)
                ASSERT_EQ(f[i], std::min<int32_t>(in[i], MaxValue(bits))) << "one row: every offset is 0";
        }
    }
    {
        // The lagged member corrects with the previous call's offsets (0 for
        // columns that call did not have) and keeps its own.
        std::vector<int32_t> prev(irproc::StripePrevColumnOffset);
        // Must be copied before the call, which replaces the stored offsets. The size only grows:
        // with 20 stored columns and a width of 23, columns 20 to 22 expect offset 0, and every
        // lookup by column stays in bounds.
        prev.resize(std::max(prev.size(), static_cast<size_t>(s.width)), 0);
        Frame f = in;
        RemoveVecStripeNoiseByFourPart(f.data(), s.width, s.height, strength, window, threshold, limit);
        for (size_t i = 0; i < f.size(); ++i) {
            // Since the offset is known beforehand, each pixel is compared exactly, clamped ones
            // included: a stored offset of 12 turns 500 into 488 and 10 into 0.
            const int64_t v = std::min<int64_t>(std::max<int64_t>(in[i] - int64_t{prev[i % s.width]}, 0), 65535);
            ASSERT_EQ(f[i], v) << "FourPart pixel " << i;
        }
        // The store now holds the offsets measured by this call, which the next call will apply,
        // so the limit is checked here and not on the frame.
        for (int32_t x = 0; x < s.width; ++x) ASSERT_LE(std::abs(irproc::StripePrevColumnOffset[x]), NonNegative(limit));
    }
    {
        Frame f = in;
        RemoveVecStripeNoiseByFourPart10bit(f.data(), s.width, s.height, strength, window, threshold, limit, bits);
        EXPECT_TRUE(OneOffsetPerColumn(in, f, s, NonNegative(limit), MaxValue(bits))) << "FourPart10bit";
    }
    {
        const int32_t sigma = src.Chance(3) ? src.Int() : src.IntNear(1, 100);
        Frame f = in;
        RemoveVecStripeNoiseOneByOne(f.data(), s.width, s.height, sigma, window, threshold, limit);
        // Checked pixel by pixel: the offsets may differ within a column, and only the size of
        // each is bounded by the limit.
        for (size_t i = 0; i < f.size(); ++i) {
            if (f[i] == 0 || f[i] == 65535) continue;
            ASSERT_LE(std::abs(static_cast<int64_t>(in[i]) - f[i]), NonNegative(limit)) << "OneByOne pixel " << i;
        }
        EXPECT_TRUE(irproc::StripeGaussTable.built);
        // The table must record the sigma and window exactly as passed, even extreme or negative
        // ones, not a clamped form of them.
        EXPECT_EQ(irproc::StripeGaussTable.sigma, sigma);
        EXPECT_EQ(irproc::StripeGaussTable.windowWidth, window);
    }
    {
        const int32_t sigma = src.Chance(3) ? src.Int() : src.IntNear(1, 100);
        Frame f = in;
        RemoveHorStripeNoise(f.data(), s.width, s.height, sigma, window, threshold, limit);
        for (int32_t y = 0; y < s.height; ++y) {
            // The same line check applied to a row: it starts at y * width and steps by one
            // sample. The cast comes before the multiplication so that the index is computed in
            // size_t.
            ASSERT_TRUE(OneOffsetPerLine(in, f, static_cast<size_t>(y) * s.width, 1, static_cast<size_t>(s.width),
                                         NonNegative(limit), 65535))
                << "RemoveHorStripeNoise row " << y;
        }
    }
    {
        const int32_t flat = src.IntNear(0, 300), maxOffset = src.IntNear(-5, 300);
        Frame f = in;
        VexaDeStripe(f.data(), s.width, s.height, flat, maxOffset);
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 1; x < s.width; x += 2)
                ASSERT_EQ(f[static_cast<size_t>(y) * s.width + x], in[static_cast<size_t>(y) * s.width + x])
                    << "odd column " << x << " changed";
        for (int32_t x = 0; x < s.width; x += 2) {
            // INT64_MAX leaves the size of the offset unchecked. Only its uniformity down each
            // even column is tested, not its relation to maxOffset.
            ASSERT_TRUE(OneOffsetPerLine(in, f, static_cast<size_t>(x), static_cast<size_t>(s.width),
                                         static_cast<size_t>(s.height), INT64_MAX, 65535))
                << "VexaDeStripe column " << x;
        }
    }
}

TEST(StripeRobustness, RandomParametersSizesAndContents) {
    ParamSource src(0x53545231u);
    for (int iter = 0; iter < 500; ++iter) {
        const Size s = SmallSize(src);
        const Frame in = RandomContentFrame(s, src);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " size " << s.width << "x" << s.height);
        CheckedStripeCalls(in, s, src);
        // A failed ASSERT leaves only CheckedStripeCalls, not this test, so the loop has to look
        // for failures itself and stop at the first bad iteration.
        if (HasFailure()) return;
    }
}

TEST(StripeRobustness, RefusedSizesChangeNoBufferAndNoState) {
    ParamSource src(0x53525231u);
    // Some history first, so that the stores hold something.
    CheckedStripeCalls(MakeFrame(23, 9, Content::Random16, src.Rng()), {23, 9}, src);
    for (const Size& s : InvalidSizes()) {
        // Taken anew for every size, so a mismatch points at the size being tried.
        const std::unique_ptr<StateSnapshot> before(new StateSnapshot(StripeSnapshot()));
        Frame f = Canary16();
        // The same unrestricted values go to every member, because a refused size must win over
        // whatever the other arguments hold.
        const int32_t a = src.Int(), b = src.Int(), c = src.Int(), d = src.Int();
        RemoveVecStripeNoise(f.data(), s.width, s.height, a, b, c, static_cast<int16_t>(d));
        RemoveVecStripeNoise10bit(f.data(), s.width, s.height, a, b, c, static_cast<int16_t>(d), 10);
        RemoveVecStripeNoiseByFourPart(f.data(), s.width, s.height, a, b, c, d);
        RemoveVecStripeNoiseByFourPart10bit(f.data(), s.width, s.height, a, b, c, d, 10);
        RemoveVecStripeNoiseOneByOne(f.data(), s.width, s.height, a, b, c, d);
        RemoveHorStripeNoise(f.data(), s.width, s.height, a, b, c, d);
        VexaDeStripe(f.data(), s.width, s.height, a, b);
        // Empty means one side is 0 and neither is negative: 0 x 5 counts as empty, 0 x -1 does
        // not.
        const bool empty = (s.width == 0 || s.height == 0) && s.width >= 0 && s.height >= 0;
        const uint32_t calls = irproc::TimeNoiseCallCount;
        TimeNoiseFliterDll(f.data(), s.width, s.height, a, b);
        // One comparison after all the calls covers every member, as each was given the same
        // buffer.
        EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
        // An empty frame is counted by the temporal filter, and nothing else.
        EXPECT_EQ(irproc::TimeNoiseCallCount, empty ? calls + 1 : calls) << s.width << "x" << s.height;
        // The counter is put back because the snapshot includes it; otherwise the permitted step
        // for an empty frame would show up as a state change.
        irproc::TimeNoiseCallCount = calls;
        EXPECT_TRUE(StripeSnapshot() == *before) << s.width << "x" << s.height;
    }
}

// The window smoothing with every cell visited (cells past an edge at
// column 0 for a centre in the left half, else the last one) and the
// library's plain weight line: shows that counting the cells past the edges
// at once, as the library's forms do, gives the sums of visiting them.
void VisitingLinearSmooth(const Frame& f, Size s, int64_t window, int32_t strength, Frame& smoothed,
                          Frame& meanWeight) {
    // Reference for StripeSmoothLinear: every window cell is weighted by its absolute difference
    // from the centre pixel, then the weighted mean and the mean weight are stored for that pixel.
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            const int32_t c = f[static_cast<size_t>(y) * s.width + x];
            int64_t sum = 0, w = 0;
            // Division truncates toward zero, so window 33 runs from -16 to 16, which is 33 cells.
            // The count equals the window only for odd widths, and the caller passes only those.
            for (int64_t dx = -window / 2; dx <= window / 2; ++dx) {
                int64_t u = x + dx;
                // The side is chosen by the centre, not by the edge that was crossed. At width 5,
                // centre 1 reads column 0 for both u = -3 and u = 7, while centre 2 reads column 4
                // for either.
                if (u < 0 || u >= s.width) u = x < s.width / 2 ? 0 : s.width - 1;
                const int32_t v = f[static_cast<size_t>(y) * s.width + static_cast<size_t>(u)];
                const int64_t wt = irproc::StripeLinearWeightReference(strength, std::abs(v - c));
                sum += v * wt;
                w += wt;
            }
            // If every weight is 0 there is nothing to divide by, and the centre pixel is kept.
            // Both quotients drop their fraction, which the exact comparison with the library
            // depends on.
            smoothed[static_cast<size_t>(y) * s.width + x] = static_cast<uint16_t>(w == 0 ? c : sum / w);
            meanWeight[static_cast<size_t>(y) * s.width + x] = static_cast<uint16_t>(w / window);
        }
    }
}

TEST(StripeRobustness, WindowsFarWiderThanTheFrame) {
    // Window cells past the edges all repeat one column; a window of any
    // width costs no more than one as wide as the frame and gives the sums
    // of every cell.
    ParamSource src(0x57494431u);
    const Size sizes[] = {{1, 1}, {2, 3}, {5, 2}, {9, 4}, {16, 3}};
    for (const Size& s : sizes) {
        // The reference's cost grows with the window, so the frames are tiny: 16 x 3 at 40001
        // cells is already about 1.9 million visits.
        for (int64_t window : {int64_t{33}, int64_t{1001}, int64_t{40001}}) {
            const Frame f = MakeFrame(s.width, s.height, Content::Random14, src.Rng());
            Frame refS(f.size()), refW(f.size()), libS(f.size()), libW(f.size());
            VisitingLinearSmooth(f, s, window, 20, refS, refW);
            irproc::StripeSmoothLinear(f.data(), libS.data(), libW.data(), s.width, s.height,
                                       static_cast<int32_t>(window), 1, 20);
            EXPECT_EQ(libS, refS) << s.width << "x" << s.height << " window " << window;
            EXPECT_EQ(libW, refW) << s.width << "x" << s.height << " window " << window;
        }
        // The widest windows there are: each call must come back.
        for (int32_t window : {INT32_MAX - 2, INT32_MAX - 1, INT32_MAX}) {
            const Frame in = MakeFrame(s.width, s.height, Content::Ramp, src.Rng());
            Frame f = in;
            RemoveVecStripeNoise(f.data(), s.width, s.height, 20, window, 0, 100);
            EXPECT_TRUE(OneOffsetPerColumn(in, f, s, 100, 65535));
            f = in;
            RemoveVecStripeNoiseOneByOne(f.data(), s.width, s.height, 20, window, 0, 100);
            f = in;
            // A depth of 16 bits makes the upper clamp 65535, the value the column check below
            // expects.
            RemoveVecStripeNoiseByFourPart10bit(f.data(), s.width, s.height, 20, window, 0, 100, 16);
            EXPECT_TRUE(OneOffsetPerColumn(in, f, s, 100, 65535));
        }
    }
}

// ------------------------------------------------------------ temporal filter

TEST(TemporalNoiseRobustness, StreamsChangingSizeAndSigma) {
    // Each output lies between the input and the stored previous output as
    // laid out by the current size; the first stored call leaves the frame.
    ParamSource src(0x544E4631u);
    for (int iter = 0; iter < 600; ++iter) {
        Size s = SmallSize(src);
        // Mixes in empty frames, with the width either 0 or kept. They hold no pixels to compare
        // but must still advance the counter.
        if (src.Chance(10)) s = {src.Chance(2) ? 0 : s.width, 0};
        const Frame in = RandomContentFrame(s, src);
        Frame f = in;
        // Copied before the call, which may overwrite the store. Samples are matched by linear
        // index, not by position: index 10 is column 2 of row 1 at width 8, but column 0 of row 2
        // at width 5.
        const Frame prev(irproc::TimeNoisePrevFrame.begin(), irproc::TimeNoisePrevFrame.begin() + in.size());
        // Jumps to the limit, which 600 calls could not reach by counting. From then on the
        // counter stays there, so the remaining iterations all take the blending branch.
        if (src.Chance(100)) irproc::TimeNoiseCallCount = UINT32_MAX;
        const uint32_t before = irproc::TimeNoiseCallCount;
        TimeNoiseFliterDll(f.data(), s.width, s.height, src.Int(), src.Int());
        // The count stops at its limit.
        const uint32_t after = before == UINT32_MAX ? before : before + 1u;
        EXPECT_EQ(irproc::TimeNoiseCallCount, after);
        // Decided by the counter and not by iter, so the expectation holds even when earlier tests
        // in the same process have already used the filter.
        if (after == 1u) {
            EXPECT_EQ(f, in) << "a first call only stores the frame";
        } else {
            for (size_t i = 0; i < f.size(); ++i) {
                // With input 100 and stored 140, any output from 100 to 140 passes; the exact
                // blend is not checked.
                ASSERT_GE(f[i], std::min(in[i], prev[i])) << i;
                ASSERT_LE(f[i], std::max(in[i], prev[i])) << i;
            }
        }
        if (HasFailure()) return;
    }
}

TEST(TemporalNoiseRobustness, FramesBeyondTheStoreAreRefused) {
    ParamSource src(0x544E5231u);
    Frame warm = MakeFrame(8, 8, Content::Random16, src.Rng());
    // An accepted call first, so that the stored frame and the counter hold something a wrongly
    // accepted call could disturb.
    TimeNoiseFliterDll(warm.data(), 8, 8, 10, 0);
    // The first two exceed the capacity by one pixel along a single side. The third, 1639680
    // pixels, has two ordinary sides and is too large only as a product.
    for (const Size& s : {Size{FrameStoreCapacity + 1, 1}, Size{1, FrameStoreCapacity + 1}, Size{1281, 1280}}) {
        Frame f = MakeFrame(s.width, s.height, Content::Random16, src.Rng());
        const Frame in = f;
        const std::unique_ptr<StateSnapshot> before(new StateSnapshot(StripeSnapshot()));
        TimeNoiseFliterDll(f.data(), s.width, s.height, 10, 0);
        EXPECT_TRUE(f == in);
        // The snapshot contains the call counter, so an oversized frame must not even be counted,
        // unlike an empty one.
        EXPECT_TRUE(StripeSnapshot() == *before);
    }
}

// ------------------------------------------------------------------ scene NUC

StateSnapshot NucSnapshot() {
    return StateSnapshot().Add(irproc::NucOffsetMap).Add(irproc::NucCorrectedFrame).Add(irproc::NucBlockMeans);
}

// The frame expected from a reset call: the last row is replaced by the one above it, then columns
// 1 and 2 by column 3. It needs at least 4 columns and 2 rows, or the copies would leave the
// buffer.
Frame Repaired(const Frame& in, Size s) {
    Frame r = in;
    std::copy(r.begin() + static_cast<ptrdiff_t>(s.height - 2) * s.width,
              r.begin() + static_cast<ptrdiff_t>(s.height - 1) * s.width,
              r.begin() + static_cast<ptrdiff_t>(s.height - 1) * s.width);
    for (int32_t y = 0; y < s.height; ++y) {
        uint16_t* row = r.data() + static_cast<size_t>(y) * s.width;
        // Assigned from right to left, with column 0 untouched: a row starting 9 8 7 6 becomes 9 6
        // 6 6.
        row[1] = row[2] = row[3];
    }
    return r;
}

TEST(SceneNucRobustness, StreamsChangingSizeAndReset) {
    // A reset call returns the repaired frame itself (the cleared map adds
    // nothing, and what the call learns acts from the next one on); other
    // calls keep every sample in range whatever the map learnt.
    ParamSource src(0x4E554331u);
    // Starts at 4 x 2, the smallest size Repaired can handle, and includes frames that are minimal
    // in only one direction.
    const Size sizes[] = {{4, 2}, {5, 3}, {4, 40}, {40, 2}, {16, 16}, {48, 32}, {64, 48}, {33, 17}};
    Size s = sizes[0];
    for (int iter = 0; iter < 500; ++iter) {
        // The size changes only now and then, so the map usually learns over several calls of one
        // size before it meets another.
        if (src.Chance(8)) s = sizes[src.Below(sizeof sizes / sizeof sizes[0])];
        const Frame in = iter % 3 ? RandomContentFrame(s, src) : MakeFrame(s.width, s.height, Content::Ramp, src.Rng());
        Frame f = in;
        // 0 requests a reset and other values keep the map. The random value may itself be 0,
        // which is why the check below tests keep and not how it was drawn.
        const int32_t keep = src.Chance(6) ? 0 : (src.Chance(2) ? src.Int() : 1);
        NucBilIntensity(f.data(), s.width, s.height, keep);
        if (keep == 0) {
            EXPECT_EQ(f, Repaired(in, s)) << "iteration " << iter;
        }
        for (int16_t v : irproc::NucOffsetMap) {
            // The only int16_t value below -32767 is -32768, so this rejects exactly that one. The
            // break reports it once instead of once per entry.
            if (v < -32767) {
                ADD_FAILURE() << "offset " << v << " beyond the map's range";
                break;
            }
        }
        if (HasFailure()) return;
    }
}

TEST(SceneNucRobustness, RefusedSizesChangeNothing) {
    ParamSource src(0x4E555231u);
    Frame warm = MakeFrame(48, 32, Content::Random16, src.Rng());
    // A reset call on an accepted size gives the stores a known starting point for the snapshot
    // below.
    NucBilIntensity(warm.data(), 48, 32, 0);
    const std::unique_ptr<StateSnapshot> before(new StateSnapshot(NucSnapshot()));
    std::vector<Size> refused(InvalidSizes());
    // Positive sizes that are still too small: each has fewer than 4 columns, fewer than 2 rows,
    // or both.
    refused.insert(refused.end(), {{3, 10}, {10, 1}, {1, 1}, {3, 1}, {1, 2}});
    for (const Size& s : refused) {
        Frame f = Canary16();
        NucBilIntensity(f.data(), s.width, s.height, src.Int());
        // Repeated with 0 because that value would clear the map: the size has to be refused
        // before the reset takes effect.
        NucBilIntensity(f.data(), s.width, s.height, 0);
        EXPECT_EQ(f, Canary16()) << s.width << "x" << s.height;
    }
    // The middle size meets the minimum width and height, so only its pixel count can refuse it.
    // Adding 1 after the integer division always exceeds the capacity: for a capacity of 10, 10 /
    // 4 + 1 = 3 rows of 4 make 12.
    for (const Size& s : {Size{FrameStoreCapacity + 1, 1}, Size{4, FrameStoreCapacity / 4 + 1}, Size{1281, 1280}}) {
        Frame f = MakeFrame(s.width, s.height, Content::Random16, src.Rng());
        const Frame in = f;
        NucBilIntensity(f.data(), s.width, s.height, 0);
        EXPECT_TRUE(f == in) << s.width << "x" << s.height;
    }
    // Compared once at the end, so it covers both loops, but a failure does not tell which size
    // caused it.
    EXPECT_TRUE(NucSnapshot() == *before);
}

}  // namespace
