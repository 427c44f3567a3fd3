#include "denoise/range_filter.h"

#include <cstring>
#include <vector>

#include "enhance/detail_filters.h"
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

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void BilateralFilterDll(uint16_t* image, int32_t width, int32_t height, int32_t rangeSigma,
                                              int32_t windowWidth, int32_t windowHeight) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    // The window mean of the detail filters, with this export's own table;
    // the result goes to a plane of its own, so every window is read from
    // the unfiltered frame.
    std::vector<uint16_t> result(static_cast<size_t>(n)), meanWeight(static_cast<size_t>(n));
    UpdateRangeFilterTable(rangeSigma);
    BaseSmoothGauss(image, result.data(), RangeFilterTable.weights, meanWeight.data(), width, height, windowWidth,
                    windowHeight);
    std::memcpy(image, result.data(), static_cast<size_t>(n) * sizeof(uint16_t));
}
