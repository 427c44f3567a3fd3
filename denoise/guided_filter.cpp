#include "denoise/guided_filter.h"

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

// One axis of the box sum: `count` lines of `length` values each, element k
// of line l at f[l * lineStep + k * step]. Running sums along each line into
// c, then the clipped window differences into out.
void BoxSumAxis(const double* f, double* c, double* out, int32_t lines, int32_t length, size_t lineStep,
                size_t step, int32_t r) {
    for (int32_t l = 0; l < lines; ++l) {
        const size_t base = static_cast<size_t>(l) * lineStep;
        double run = 0.0;
        for (int32_t k = 0; k < length; ++k) {
            const size_t i = base + static_cast<size_t>(k) * step;
            run += f[i];
            c[i] = run;
        }
        for (int32_t k = 0; k < length; ++k) {
            const int64_t upper = static_cast<int64_t>(k) + r > length - 1 ? length - 1 : static_cast<int64_t>(k) + r;
            const int64_t lower = static_cast<int64_t>(k) - r - 1;
            const double top = c[base + static_cast<size_t>(upper) * step];
            out[base + static_cast<size_t>(k) * step] =
                lower < 0 ? top : top - c[base + static_cast<size_t>(lower) * step];
        }
    }
}

}  // namespace

void GuideBoxSum(const double* f, double* out, int32_t width, int32_t height, int32_t r) {
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<double> cumulative(n), columns(n);
    // Down the columns first, then along the rows.
    BoxSumAxis(f, cumulative.data(), columns.data(), width, height, 1, static_cast<size_t>(width), r);
    BoxSumAxis(columns.data(), cumulative.data(), out, height, width, static_cast<size_t>(width), 1, r);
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
