#include "denoise/guided_filter.h"

#include <algorithm>
#include <vector>

#include "frame/conventions.h"
#include "irproc.h"

namespace irproc {

GuideBounds GuideFilterBounds(const uint16_t* image, int32_t n) {
    std::vector<int32_t> hist(GuideHistogramBins, 0);
    for (int32_t i = 0; i < n; ++i) hist[image[i] < GuideHistogramBins ? image[i] : GuideHistogramBins - 1] += 1;
    const int64_t t = (2 * static_cast<int64_t>(n)) / 100;
    GuideBounds b{0, GuideHistogramBins - 1};
    int64_t count = 0;
    for (int32_t g = 0; g < GuideHistogramBins; ++g) {
        count += hist[static_cast<size_t>(g)];
        if (count >= t) {
            b.lo = g;
            break;
        }
    }
    count = 0;
    for (int32_t g = GuideHistogramBins - 1; g >= 0; --g) {
        count += hist[static_cast<size_t>(g)];
        if (count >= t) {
            b.hi = g;
            break;
        }
    }
    return b;
}

namespace {

// The clipped window rows (or columns) of position k on an axis of length
// len: the cumulative sum at min(k + r, len - 1), less the one at k - r - 1
// where that exists.
struct WindowEnds {
    int64_t upper, lower;
    WindowEnds(int32_t k, int32_t len, int32_t r)
        : upper(static_cast<int64_t>(k) + r > len - 1 ? len - 1 : static_cast<int64_t>(k) + r),
          lower(static_cast<int64_t>(k) - r - 1) {}
};

}  // namespace

void GuideBoxSum(const double* f, double* out, int32_t width, int32_t height, int32_t r) {
    const size_t w = static_cast<size_t>(width);
    const size_t n = w * static_cast<size_t>(height);
    std::vector<double> c(n), columns(n);
    // Down the columns: every column's running sum, row after row (each
    // column's additions in the same order as walking it alone).
    for (size_t x = 0; x < w; ++x) c[x] = f[x];
    for (int32_t y = 1; y < height; ++y) {
        const double* above = c.data() + static_cast<size_t>(y - 1) * w;
        const double* in = f + static_cast<size_t>(y) * w;
        double* row = c.data() + static_cast<size_t>(y) * w;
        for (size_t x = 0; x < w; ++x) row[x] = above[x] + in[x];
    }
    for (int32_t y = 0; y < height; ++y) {
        const WindowEnds e(y, height, r);
        const double* top = c.data() + static_cast<size_t>(e.upper) * w;
        double* dst = columns.data() + static_cast<size_t>(y) * w;
        if (e.lower < 0) {
            std::copy(top, top + w, dst);
        } else {
            const double* below = c.data() + static_cast<size_t>(e.lower) * w;
            for (size_t x = 0; x < w; ++x) dst[x] = top[x] - below[x];
        }
    }
    // Then along the rows of that result.
    for (int32_t y = 0; y < height; ++y) {
        const double* in = columns.data() + static_cast<size_t>(y) * w;
        double* run = c.data() + static_cast<size_t>(y) * w;
        double sum = 0.0;
        for (size_t x = 0; x < w; ++x) run[x] = sum += in[x];
        double* dst = out + static_cast<size_t>(y) * w;
        for (int32_t x = 0; x < width; ++x) {
            const WindowEnds e(x, width, r);
            dst[x] = e.lower < 0 ? run[e.upper] : run[e.upper] - run[e.lower];
        }
    }
}

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void GuideFilter(uint16_t* image, int32_t width, int32_t height, int32_t radius, float epsilon) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const GuideBounds b = GuideFilterBounds(image, n);
    if (b.lo == b.hi) {
        // No spread to normalise by: every pixel becomes the bound.
        for (int32_t i = 0; i < n; ++i) image[i] = static_cast<uint16_t>(b.lo);
        return;
    }
    const int32_t r = radius < 0 ? 0 : radius;
    const size_t count = static_cast<size_t>(n);
    const double range = static_cast<double>(b.hi - b.lo);
    std::vector<double> norm(count), square(count), ones(count, 1.0), windows(count), s1(count), s2(count);
    for (size_t i = 0; i < count; ++i) {
        const int32_t s = Clamp<int32_t>(image[i], b.lo, b.hi);
        norm[i] = static_cast<double>(s - b.lo) / range;
        square[i] = norm[i] * norm[i];
    }
    GuideBoxSum(ones.data(), windows.data(), width, height, r);
    GuideBoxSum(norm.data(), s1.data(), width, height, r);
    GuideBoxSum(square.data(), s2.data(), width, height, r);
    const double eps = static_cast<double>(epsilon);
    for (size_t i = 0; i < count; ++i) {
        const double m = s1[i] / windows[i];
        const double mm = s2[i] / windows[i];
        const double var = mm - m * m;
        const double a = var / (var + eps);
        const double bb = m - m * a;
        const double q = norm[i] * a + bb;
        const double v = range * q + static_cast<double>(b.lo);
        // A NaN (0 / 0 from a non-positive epsilon) falls back to the lower
        // bound; anything else saturates into the sample range.
        image[i] = v != v ? static_cast<uint16_t>(b.lo) : static_cast<uint16_t>(Clamp(TruncToInt32(v), 0, 65535));
    }
}
