/*
 * Sharpens 16-bit frames in place, or writes a signed detail plane, from the difference between a
 * pixel and its neighbours. Two exports share TrimmedLaplacian with a caller-chosen window; the
 * third forms a fixed 3x3 sum of its own. The in-place exports read the untouched frame, collect
 * results in a working copy and copy it back at the end, so no window sees a sharpened pixel.
 * Pixels too near the border for a full window keep their value, or in the detail plane are not
 * written.
 */
#include "enhance/laplace_sharpen.h"

#include <cstring>
#include <vector>

#include "frame/conventions.h"
#include "irproc.h"

namespace irproc {

// One pass gathers sum, extremes and count, and the extremes are subtracted afterwards. With c =
// 100, seven neighbours of 90 and one of 130, the sum is 760, kept is 760 - 130 - 90 = 540, m is
// 6, t is 600 - 540 = 60 and L is 10: the outlier has no effect.
int32_t TrimmedLaplacian(const uint16_t* frame, int32_t width, int32_t x, int32_t y, int32_t radiusX,
                         int32_t radiusY) {
    const size_t w = static_cast<size_t>(width);
    const int32_t c = frame[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
    // Which sample is dropped does not change the kept sum: only the values
    // of the largest and the smallest neighbour matter.
    int64_t sum = 0;
    // The limits start crossed, so the first neighbour sets both, and lo == hi afterwards means
    // that all neighbours are equal.
    int32_t lo = 65535, hi = 0;
    int64_t count = 0;
    for (int32_t r = y - radiusY; r <= y + radiusY; ++r) {
        const uint16_t* row = frame + static_cast<size_t>(r) * w;
        for (int32_t col = x - radiusX; col <= x + radiusX; ++col) {
            if (r == y && col == x) continue;
            const int32_t v = row[col];
            sum += v;
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
            ++count;
        }
    }
    const bool allEqual = lo == hi;
    const int64_t kept = allEqual ? sum - hi : sum - hi - lo;
    const int64_t m = allEqual ? count - 1 : count - 2;
    const int64_t t = static_cast<int64_t>(c) * m - kept;
    // Radii of at least 1 give eight or more neighbours, so m is at least 6 and the division is
    // defined. Truncation is towards zero: t = -20 with m = 6 gives -3.
    return TruncToInt32(static_cast<float>(t) / static_cast<float>(m));
}

}  // namespace irproc

using namespace irproc;

namespace {

// A sample plus a sharpening step, saturated to the 16-bit range.
uint16_t Sharpened(int32_t c, int64_t step) { return static_cast<uint16_t>(Clamp<int64_t>(c + step, 0, 65535)); }

}  // namespace

extern "C" IRPROC_API void LaplaceSharpenDll(uint16_t* image, int32_t width, int32_t height, int32_t radiusX,
                                             int32_t radiusY, int32_t gain) {
    const int32_t n = FramePixels(width, height);
    // The loops keep only radiusY away from the left and right edges, so a wider radiusX would let
    // the window leave its row.
    if (n == 0 || radiusX < 1 || radiusX > radiusY) return;
    // The margin is radiusY on all four sides.
    if (radiusY >= height - radiusY || radiusY >= width - radiusY) return;
    // Windows read the frame as it came in; results go to a working copy.
    std::vector<uint16_t> work(image, image + n);
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = radiusY; y < height - radiusY; ++y) {
        for (int32_t x = radiusY; x < width - radiusY; ++x) {
            // Gain 2 adds L itself: L = 10 with gain 3 gives a step of 15, while L = 40 with gain
            // 2 is held to 32.
            const int32_t l = TrimmedLaplacian(image, width, x, y, radiusX, radiusY);
            // L x gain in 64 bits: the 32-bit product wherever it fits.
            const int64_t delta = Clamp<int64_t>(static_cast<int64_t>(l) * gain / 2, -LaplaceSharpenLimit,
                                                 LaplaceSharpenLimit);
            const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
            work[i] = Sharpened(image[i], delta);
        }
    }
    std::memcpy(image, work.data(), static_cast<size_t>(n) * sizeof(uint16_t));
}

extern "C" IRPROC_API void LaplaceSharpenHighDll(const uint16_t* image, int32_t* detail, int32_t width,
                                                 int32_t height, int32_t radius, int32_t gain) {
    // The early returns leave detail as the caller passed it, as does the margin, so a caller that
    // reads the whole plane must clear it first.
    if (FramePixels(width, height) == 0 || radius < 1) return;
    if (radius >= height - radius || radius >= width - radius) return;
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = radius; y < height - radius; ++y) {
        for (int32_t x = radius; x < width - radius; ++x) {
            // The limit applies before the gain, so the stored detail can reach 32 times the gain.
            const int32_t l = Clamp(TrimmedLaplacian(image, width, x, y, radius, radius), -LaplaceSharpenLimit,
                                    LaplaceSharpenLimit);
            detail[static_cast<size_t>(y) * w + static_cast<size_t>(x)] =
                SaturateToInt32(static_cast<int64_t>(l) * gain);
        }
    }
}

extern "C" IRPROC_API void LaplaceSharpenOrgDll(uint16_t* image, int32_t width, int32_t height, int32_t gain) {
    const int32_t n = FramePixels(width, height);
    if (n == 0 || width < 3 || height < 3) return;
    std::vector<uint16_t> work(image, image + n);
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 1; y < height - 1; ++y) {
        const uint16_t* up = image + static_cast<size_t>(y - 1) * w;
        const uint16_t* mid = up + w;
        const uint16_t* down = mid + w;
        for (int32_t x = 1; x < width - 1; ++x) {
            const int32_t c = mid[x];
            const int32_t neighbours = up[x - 1] + up[x] + up[x + 1] + mid[x - 1] + mid[x + 1] + down[x - 1] +
                                       down[x] + down[x + 1];
            // No neighbour is trimmed here, and L is eight times the mean difference, which the
            // division by 8 below undoes. Its magnitude is at most 8 x 65535, well inside 32 bits.
            const int32_t l = 8 * c - neighbours;
            // The products are formed in 64 bits: the 32-bit ones wherever
            // they fit, and the sum before the clamp cannot overflow.
            const int64_t v = Clamp<int64_t>(static_cast<int64_t>(l) * gain / 8, -LaplaceSharpenLimit,
                                             LaplaceSharpenLimit);
            // The gain enters a second time, after the limit: L = 40 with gain 2 gives v = 10 and
            // a step of 20.
            work[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = Sharpened(c, v * gain);
        }
    }
    std::memcpy(image, work.data(), static_cast<size_t>(n) * sizeof(uint16_t));
}
