// Laplace sharpening: the worked numbers (trimmed neighbourhood and its
// divisor, the margin of the rectangular window, the doubled gain and the
// 16-bit saturation of the plain Laplacian), and all three exports against a
// plain transcription that gathers the window and drops the first largest
// and first smallest sample, on many random frames.
#include "enhance/laplace_sharpen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "irproc.h"
#include "support/frames.h"

using irproc_test::RandomFrame;

namespace {

using Frame = std::vector<uint16_t>;

// 32-bit arithmetic throughout, as written: the cases keep it in range.
int32_t RefTrimmed(const Frame& f, int w, int x, int y, int rx, int ry) {
    // The caller must keep the whole window inside the frame, since no index is checked here. The
    // centre is left out, so radii 1/1 gather 8 samples and radii 3/4, the widest pair used below,
    // gather 7 x 9 - 1 = 62.
    std::vector<int32_t> window;
    for (int r = y - ry; r <= y + ry; ++r)
        for (int c = x - rx; c <= x + rx; ++c)
            if (r != y || c != x) window.push_back(f[static_cast<size_t>(r * w + c)]);
    size_t maxAt = 0, minAt = 0;
    // Strict comparisons keep the first index among equal samples. In a window of equal samples
    // both indexes stay 0, so one sample is dropped instead of two and m is 7, not 6, for eight
    // neighbours.
    for (size_t i = 1; i < window.size(); ++i) {
        if (window[i] > window[maxAt]) maxAt = i;
        if (window[i] < window[minAt]) minAt = i;
    }
    int32_t sum = 0, m = 0;
    for (size_t i = 0; i < window.size(); ++i)
        if (i != maxAt && i != minAt) {
            sum += window[i];
            ++m;
        }
    // Scaling the centre by the number of samples kept makes a flat window give exactly 0. At most
    // 61 samples are kept, so t stays within 65535 x 61 = 3997635, below 2^24, and converts to
    // float without loss.
    const int32_t t = f[static_cast<size_t>(y * w + x)] * m - sum;
    // The cast cuts toward zero on both sides: 20 over 6 gives 3, and -20 over 6 gives -3, not -4.
    return static_cast<int32_t>(static_cast<float>(t) / static_cast<float>(m));
}

int32_t Clip(int32_t v, int32_t lim) { return v < -lim ? -lim : (v > lim ? lim : v); }
uint16_t Sat(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); }

// Samples are read from f and written to out, so a sharpened pixel never feeds a neighbour's
// window, and what the loops skip keeps its source value. Both axes use ry as margin, which holds
// the window inside the frame only while rx <= ry.
Frame RefSharpen(const Frame& f, int w, int h, int rx, int ry, int gain) {
    Frame out = f;
    if (ry >= h - ry) return out;
    for (int y = ry; y <= h - ry - 1; ++y)
        for (int x = ry; x <= w - ry - 1; ++x) {
            // Halving after the product keeps more of it: L = 1 with gain 3 steps by 1, where
            // halving first would give 0. The clip comes last, so no gain moves a pixel by more
            // than 32.
            const int32_t delta = Clip(RefTrimmed(f, w, x, y, rx, ry) * gain / 2, 32);
            out[static_cast<size_t>(y * w + x)] = Sat(f[static_cast<size_t>(y * w + x)] + delta);
        }
    return out;
}

// The clip comes before the gain here, the reverse of RefSharpen, and nothing is halved: L = 100
// with gain 4 gives 32 x 4 = 128. Entries in the margin keep fill, which shows whether the export
// left them alone.
std::vector<int32_t> RefHigh(const Frame& f, int w, int h, int radius, int gain, int32_t fill) {
    std::vector<int32_t> d(f.size(), fill);
    for (int y = radius; y <= h - radius - 1; ++y)
        for (int x = radius; x <= w - radius - 1; ++x)
            d[static_cast<size_t>(y * w + x)] = Clip(RefTrimmed(f, w, x, y, radius, radius), 32) * gain;
    return d;
}

Frame RefOrg(const Frame& f, int w, int h, int gain) {
    Frame out = f;
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            // No sample is dropped in this variant: all eight neighbours count, and the divisor is
            // 8 whatever their values.
            int32_t s = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (dy || dx) s += f[static_cast<size_t>((y + dy) * w + x + dx)];
            const int32_t c = f[static_cast<size_t>(y * w + x)];
            const int32_t v = Clip((8 * c - s) * gain / 8, 32);
            // The gain enters a second time after the clip, so its sign cancels out. A centre of
            // 1000 among 900s with gain -1 gives v = -100, clipped to -32, and -32 x -1 still adds
            // 32.
            out[static_cast<size_t>(y * w + x)] = Sat(c + v * gain);
        }
    return out;
}

// A 3x3 frame: centre c, neighbours from the list in raster order.
Frame Patch(int c, std::vector<int> n) {
    // n must hold eight entries. The first four come before the centre and the last four after it,
    // so frame index i maps to n[i] below 4 and to n[i - 1] above 4.
    return {static_cast<uint16_t>(n[0]), static_cast<uint16_t>(n[1]), static_cast<uint16_t>(n[2]),
            static_cast<uint16_t>(n[3]), static_cast<uint16_t>(c),    static_cast<uint16_t>(n[4]),
            static_cast<uint16_t>(n[5]), static_cast<uint16_t>(n[6]), static_cast<uint16_t>(n[7])};
}

}  // namespace

TEST(LaplaceSharpen, WorkedNumbers) {
    // n lists the neighbours for Patch. sharpened and org are the expected centre samples of the
    // two in-place exports, while high is a signed detail value, not a sample.
    struct Case {
        const char* what;
        int c;
        std::vector<int> n;
        int gain;
        int sharpened, org, high;
    } cases[] = {
        // 7 samples kept (all equal: one dropped), T = 700, L = 100.
        {"worked example", 1000, {900, 900, 900, 900, 900, 900, 900, 900}, 1, 1032, 1032, 32},
        // 6 kept of 900: T = 910 x 6 - 5400 = 60, L = 10 (8 would give 8).
        {"divides by count - 2", 910, {900, 890, 900, 900, 920, 900, 900, 900}, 1, 915, 918, 10},
        // T = 5400 - 5403 = -3 over m = 6 truncates to 0; L = -1 halves to 0.
        {"small negative T", 900, {901, 901, 901, 900, 900, 905, 890, 900}, 1, 900, 900, 0},
        {"L = -1 halves to 0", 899, {900, 900, 900, 900, 900, 900, 900, 900}, 1, 899, 898, -1},
        // The plain Laplacian applies the gain again after the clip: +64.
        {"doubled gain", 1000, {900, 900, 900, 900, 900, 900, 900, 900}, 2, 1032, 1064, 64},
        {"saturates high", 65535, {0, 0, 0, 0, 0, 0, 0, 0}, 4, 65535, 65535, 128},
        {"saturates low", 10, {65535, 65535, 65535, 65535, 65535, 65535, 65535, 65535}, 4, 0, 0, -128},
        {"gain 0", 1000, {0, 5, 9, 3000, 7, 1, 1, 1}, 0, 1000, 1000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frame f = Patch(c.c, c.n);
        LaplaceSharpenDll(f.data(), 3, 3, 1, 1, c.gain);
        EXPECT_EQ(f[4], c.sharpened);
        // The frame has to be built again, because the call above has already changed the centre
        // of f.
        Frame g = Patch(c.c, c.n);
        LaplaceSharpenOrgDll(g.data(), 3, 3, c.gain);
        EXPECT_EQ(g[4], c.org);
        std::vector<int32_t> d(9, 7777);
        // The temporary frame lives until the end of the full expression, so its data pointer
        // stays valid during the call.
        LaplaceSharpenHighDll(Patch(c.c, c.n).data(), d.data(), 3, 3, 1, c.gain);
        EXPECT_EQ(d[4], c.high);
        for (int i : {0, 1, 2, 3, 5, 6, 7, 8}) {
            EXPECT_EQ(f[static_cast<size_t>(i)], c.n[static_cast<size_t>(i < 4 ? i : i - 1)]);
            EXPECT_EQ(d[static_cast<size_t>(i)], 7777) << "margin written";
        }
    }
}

TEST(LaplaceSharpen, RectangularWindowKeepsMarginOfRadiusY) {
    // radiusX 1 < radiusY 3: columns 1 and 2 from each side stay untouched
    // although their 3-wide window would fit.
    const int w = 12, h = 9;
    const Frame f = RandomFrame(w, h, 5, 1000, 1200);
    Frame g = f;
    LaplaceSharpenDll(g.data(), w, h, 1, 3, 3);
    EXPECT_EQ(g, RefSharpen(f, w, h, 1, 3, 3));
    // The comparisons alone would also pass if neither side changed a pixel, so the test counts
    // changes too. The interior here is rows 3 to 5 and columns 3 to 8, 18 pixels.
    int changed = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y * w + x);
            if (x < 3 || x >= w - 3 || y < 3 || y >= h - 3) {
                EXPECT_EQ(g[i], f[i]) << x << "," << y;
            }
            changed += g[i] != f[i];
        }
    EXPECT_GT(changed, 0);
}

TEST(LaplaceSharpen, MatchesTranscriptionOnRandomFrames) {
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {3, 3}, {5, 4}, {17, 13}, {31, 7}, {8, 21}, {40, 33}};
    // The seed advances for each size, range and gain, while the radius loops below share one
    // frame, so their results differ by radius only.
    uint32_t seed = 1;
    for (const Size& s : sizes)
        for (int hi : {300, 16383, 65535})
            for (int gain : {-7, -1, 1, 2, 5, 40}) {
                SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " hi " << hi << " gain " << gain);
                const Frame f = RandomFrame(s.w, s.h, seed++, 0, hi);
                // Each pair keeps the first radius no larger than the second, as RefSharpen needs
                // to stay inside the frame. The smallest sizes have no interior for some or all
                // pairs and check that such frames come back unchanged.
                for (auto r : {std::pair<int, int>{1, 1}, {1, 2}, {2, 2}, {1, 3}, {3, 4}}) {
                    Frame g = f;
                    LaplaceSharpenDll(g.data(), s.w, s.h, r.first, r.second, gain);
                    EXPECT_EQ(g, RefSharpen(f, s.w, s.h, r.first, r.second, gain)) << r.first << "/" << r.second;
                }
                for (int radius : {1, 2, 3}) {
                    std::vector<int32_t> d(f.size(), -99);
                    LaplaceSharpenHighDll(f.data(), d.data(), s.w, s.h, radius, gain);
                    EXPECT_EQ(d, RefHigh(f, s.w, s.h, radius, gain, -99)) << radius;
                }
                Frame g = f;
                LaplaceSharpenOrgDll(g.data(), s.w, s.h, gain);
                EXPECT_EQ(g, RefOrg(f, s.w, s.h, gain));
            }
}

TEST(LaplaceSharpen, FlatFramesAndFramesWithoutInterior) {
    const Frame flat(20 * 10, 4321);
    Frame f = flat;
    LaplaceSharpenDll(f.data(), 20, 10, 2, 3, 9);
    // This call takes the output of the one before. With equal samples the centre times the count
    // equals the sum, so both steps are 0 even with gain 9.
    LaplaceSharpenOrgDll(f.data(), 20, 10, 9);
    EXPECT_EQ(f, flat);
    // The fill of 5 separates a written 0 from an untouched entry: columns 2 to 17 and rows 2 to 7
    // must become 0, the rest must stay 5.
    std::vector<int32_t> d(flat.size(), 5);
    LaplaceSharpenHighDll(flat.data(), d.data(), 20, 10, 2, 9);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            EXPECT_EQ(d[static_cast<size_t>(y * 20 + x)], (x >= 2 && x < 18 && y >= 2 && y < 8) ? 0 : 5);

    // Height <= 2 radiusY (or <= 2 for the plain Laplacian): unchanged.
    const Frame r = RandomFrame(30, 6, 3);
    Frame a = r, b = RandomFrame(30, 2, 4), b0 = b;
    LaplaceSharpenDll(a.data(), 30, 6, 1, 3, 5);
    LaplaceSharpenOrgDll(b.data(), 30, 2, 5);
    EXPECT_EQ(a, r);
    EXPECT_EQ(b, b0);
}

// Out of contract: radii outside 1 <= radiusX <= radiusY (radius < 1) leave
// the frame and the detail plane untouched; empty frames do nothing; gains
// whose 32-bit products would overflow saturate instead (the sanitizer
// build checks that nothing overflows).
TEST(LaplaceSharpen, OutOfContractInput) {
    const Frame f = RandomFrame(16, 16, 9, 0, 65535);
    // Each pair breaks 1 <= radiusX or radiusX <= radiusY. For {3, 2} a margin of 2 would let the
    // 7-wide window reach past the row.
    for (auto r : {std::pair<int, int>{0, 1}, {2, 1}, {-1, -1}, {0, 0}, {3, 2}}) {
        Frame g = f;
        LaplaceSharpenDll(g.data(), 16, 16, r.first, r.second, 3);
        EXPECT_EQ(g, f) << r.first << "/" << r.second;
    }
    std::vector<int32_t> d(f.size(), 11);
    LaplaceSharpenHighDll(f.data(), d.data(), 16, 16, 0, 3);
    LaplaceSharpenHighDll(f.data(), d.data(), 16, 16, -4, 3);
    // Twice this radius does not fit in 32 bits, yet the plane must come back untouched.
    LaplaceSharpenHighDll(f.data(), d.data(), 16, 16, std::numeric_limits<int32_t>::max(), 3);
    EXPECT_EQ(d, std::vector<int32_t>(f.size(), 11));
    // One frame passes through all five calls, and the single comparison at the end catches a
    // change made by one of them.
    Frame g = f;
    LaplaceSharpenDll(g.data(), 16, 16, 1, std::numeric_limits<int32_t>::max(), 3);
    LaplaceSharpenDll(g.data(), 0, 16, 1, 1, 3);
    LaplaceSharpenDll(g.data(), -3, -3, 1, 1, 3);
    LaplaceSharpenOrgDll(g.data(), 16, 0, 3);
    LaplaceSharpenHighDll(g.data(), d.data(), 0, 0, 1, 3);
    EXPECT_EQ(g, f);

    const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
    for (int32_t gain : {big, small}) {
        Frame a = f, b = f;
        LaplaceSharpenDll(a.data(), 16, 16, 1, 2, gain);
        LaplaceSharpenOrgDll(b.data(), 16, 16, gain);
        std::vector<int32_t> e(f.size(), 0);
        LaplaceSharpenHighDll(f.data(), e.data(), 16, 16, 1, gain);
        // Rows and columns 2 to 13 are interior for both calls checked here, whose margins are 2
        // and 1.
        for (int y = 2; y < 14; ++y)
            for (int x = 2; x < 14; ++x) {
                const size_t i = static_cast<size_t>(y * 16 + x);
                // The reference runs without the gain, so it stays in 32-bit range. Even L = 1
                // times 2147483647, halved, is far beyond 32, so only the signs of L and gain
                // decide the step.
                const int l = RefTrimmed(f, 16, x, y, 1, 2);
                // Any L other than 0 drives the step to the +/-32 clip.
                const int step = l == 0 ? 0 : ((l > 0) == (gain > 0) ? 32 : -32);
                EXPECT_EQ(a[i], Sat(f[i] + step));
                // The detail export uses a square window of radius 1, so its L differs from the
                // 1/2 window above. Its gain comes after the clip, so 32 times 2147483647 has to
                // end at the int32 limit.
                const int32_t h = Clip(RefTrimmed(f, 16, x, y, 1, 1), 32);
                EXPECT_EQ(e[i], h == 0 ? 0 : ((h > 0) == (gain > 0) ? big : small));
            }
    }
}
