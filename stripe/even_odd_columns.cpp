#include "stripe/even_odd_columns.h"

#include <algorithm>
#include <cstdlib>

#include "frame/conventions.h"
#include "irproc.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
int32_t EvenColumnPrevMeanOffset = 0;
// ---------------------------------------------------------------------------

void ResetEvenOddColumnsState() {
    EvenColumnPrevMeanOffset = 0;
}

std::vector<int64_t> EvenColumnOffsets(const uint16_t* frame, int32_t width, int32_t height, int32_t flatThreshold,
                                       int32_t maxOffset) {
    const int64_t w = width;
    // Sums and totals are 64-bit so that no frame height or width can
    // overflow them; the results are those of 32-bit sums wherever 32 bits
    // hold them. The column loops run in 64 bits because c + 2 may pass
    // INT32_MAX.
    std::vector<int64_t> sum(static_cast<size_t>(w), 0);
    std::vector<int32_t> count(static_cast<size_t>(w), 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* p = frame + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int64_t c = 2; c + 1 < w; c += 2) {
            const int32_t flat = std::abs(static_cast<int32_t>(p[c - 1]) - p[c + 1]);
            const int32_t step = static_cast<int32_t>(p[c]) - p[c + 1];
            if (flat < flatThreshold && std::abs(step) <= maxOffset) {
                sum[static_cast<size_t>(c)] += step;
                count[static_cast<size_t>(c)] += 1;
            }
        }
    }
    // Column 0 has no left neighbour and borrows the rows of column 2.
    if (w >= 3) {
        sum[0] = sum[2];
        count[0] = count[2];
    }

    std::vector<int64_t> offset(static_cast<size_t>(w), 0);
    int64_t total = 0, used = 0;
    const int64_t fallback = std::min<int64_t>(EvenColumnPrevMeanOffset, maxOffset);
    for (int64_t c = 0; c < w; c += 2) {
        const size_t i = static_cast<size_t>(c);
        if (count[i] > 0) {
            offset[i] = sum[i] / count[i];
            total += offset[i];
            ++used;
        } else {
            offset[i] = fallback;
        }
    }
    // Every counted offset lies within [-65535, 65535], and so does their mean.
    if (used > 0) EvenColumnPrevMeanOffset = static_cast<int32_t>(total / used);
    return offset;
}

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void VexaDeStripe(uint16_t* image, int32_t width, int32_t height, int32_t flatThreshold,
                                        int32_t maxOffset) {
    if (FramePixels(width, height) == 0) return;
    const std::vector<int64_t> offset = EvenColumnOffsets(image, width, height, flatThreshold, maxOffset);
    const int64_t w = width;
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* p = image + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int64_t c = 0; c < w; c += 2) {
            const size_t i = static_cast<size_t>(c);
            p[i] = static_cast<uint16_t>(Clamp<int64_t>(p[i] - offset[i], 0, 65535));
        }
    }
}
