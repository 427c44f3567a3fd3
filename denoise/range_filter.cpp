#include "denoise/range_filter.h"

#include <cstring>
#include <vector>

#include "frame/conventions.h"
#include "frame/gauss_table.h"
#include "irproc.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
RangeFilterTableRecord RangeFilterTable = {};
// ---------------------------------------------------------------------------

void ResetRangeFilterState() { RangeFilterTable = RangeFilterTableRecord{}; }

bool UpdateRangeFilterTable(int32_t rangeSigma) {
    if (RangeFilterTable.built && RangeFilterTable.sigma == rangeSigma) return false;
    // 4096 exp(-d^2 / (2 sigma^2)) + 0.5, truncated: the quotient by the
    // negative divisor -2 sigma^2 is the same double as the negated quotient.
    BuildStripeGaussTable(RangeFilterTable.weights, RangeFilterTableSize, rangeSigma);
    RangeFilterTable.sigma = rangeSigma;
    RangeFilterTable.built = true;
    return true;
}

void RangeFilter(const uint16_t* in, uint16_t* out, int32_t width, int32_t height, const uint16_t* table,
                 int32_t windowWidth, int32_t windowHeight) {
    const int32_t hx = windowWidth / 2, hy = windowHeight / 2;
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        const int64_t top = y - static_cast<int64_t>(hy) < 0 ? 0 : y - static_cast<int64_t>(hy);
        const int64_t bottom = y + static_cast<int64_t>(hy) > height - 1 ? height - 1 : y + static_cast<int64_t>(hy);
        const int64_t rowsOutside = windowHeight - (bottom - top + 1);
        for (int32_t x = 0; x < width; ++x) {
            const int64_t left = x - static_cast<int64_t>(hx) < 0 ? 0 : x - static_cast<int64_t>(hx);
            const int64_t right = x + static_cast<int64_t>(hx) > width - 1 ? width - 1 : x + static_cast<int64_t>(hx);
            const int64_t colsOutside = windowWidth - (right - left + 1);
            const int32_t c = in[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
            // Sums of one window row read from frame row r: the columns inside
            // the frame, and those outside as copies of column x.
            auto rowSums = [&](int64_t r, int64_t& s, int64_t& ws) {
                const uint16_t* line = in + static_cast<size_t>(r) * w;
                int64_t rs = 0, rw = 0;
                for (int64_t u = left; u <= right; ++u) {
                    const int32_t v = line[u];
                    const int32_t d = v > c ? v - c : c - v;
                    const int32_t wt = table[d < RangeFilterTableSize - 1 ? d : RangeFilterTableSize - 1];
                    rs += v * wt;  // at most 65535 x 4096: a 32-bit product
                    rw += wt;
                }
                if (colsOutside > 0) {
                    const int32_t v = line[x];
                    const int32_t d = v > c ? v - c : c - v;
                    const int32_t wt = table[d < RangeFilterTableSize - 1 ? d : RangeFilterTableSize - 1];
                    rs += colsOutside * (v * wt);
                    rw += colsOutside * wt;
                }
                s += rs;
                ws += rw;
            };
            int64_t s = 0, ws = 0;
            for (int64_t r = top; r <= bottom; ++r) rowSums(r, s, ws);
            if (rowsOutside > 0) {
                int64_t es = 0, ew = 0;
                rowSums(y, es, ew);
                s += rowsOutside * es;
                ws += rowsOutside * ew;
            }
            // The centre weighs table[0] = 4096, so ws > 0.
            out[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = static_cast<uint16_t>(s / ws);
        }
    }
}

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void BilateralFilterDll(uint16_t* image, int32_t width, int32_t height, int32_t rangeSigma,
                                              int32_t windowWidth, int32_t windowHeight) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    int32_t ww = NearestOddSize(windowWidth), wh = NearestOddSize(windowHeight);
    if (static_cast<int64_t>(ww) * wh > RangeFilterMaxCells) {
        int32_t& longer = ww >= wh ? ww : wh;
        const int32_t other = ww >= wh ? wh : ww;
        longer = static_cast<int32_t>(RangeFilterMaxCells / other);
        if (longer % 2 == 0) longer -= 1;
    }
    std::vector<uint16_t> result(static_cast<size_t>(n));
    UpdateRangeFilterTable(rangeSigma);
    RangeFilter(image, result.data(), width, height, RangeFilterTable.weights, ww, wh);
    std::memcpy(image, result.data(), static_cast<size_t>(n) * sizeof(uint16_t));
}
