#include "stripe/horizontal_stripes.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "frame/conventions.h"
#include "irproc.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
HorStripeGaussTableRecord HorStripeGaussTable = {};
// ---------------------------------------------------------------------------

void HorStripeSmooth(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width, int32_t height,
                     int32_t windowHeight, const uint16_t* table) {
    const size_t w = static_cast<size_t>(width);
    const int64_t h = windowHeight / 2;
    // Per-column sums of the current row, filled window row by window row so
    // that the frame is read along its rows.
    std::vector<int64_t> sums(w), weights(w);
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* centre = frame + static_cast<size_t>(y) * w;
        std::fill(sums.begin(), sums.end(), 0);
        std::fill(weights.begin(), weights.end(), 0);
        const int64_t top = std::max<int64_t>(0, y - h);
        const int64_t bottom = std::min<int64_t>(height - 1, y + h);
        for (int64_t r = top; r <= bottom; ++r) {
            const uint16_t* row = frame + static_cast<size_t>(r) * w;
            for (size_t x = 0; x < w; ++x) {
                const int32_t v = row[x];
                const int32_t d = std::min(std::abs(v - static_cast<int32_t>(centre[x])), HorStripeGaussTableSize - 1);
                const int32_t wt = table[d];
                sums[x] += v * wt;  // <= 65535 * 4096, fits 32 bits
                weights[x] += wt;
            }
        }
        // Window rows outside the frame repeat the centre sample, which
        // weighs table[0].
        const int64_t outside = windowHeight - (bottom - top + 1);
        for (size_t x = 0; x < w; ++x) {
            const int64_t c = centre[x];
            const int64_t s = sums[x] + outside * c * table[0];
            const int64_t wt = weights[x] + outside * table[0];
            // The centre weighs table[0] = 4096, so wt > 0.
            smoothed[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(s / wt);
            meanWeight[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(wt / windowHeight);
        }
    }
}

void HorStripeRowOffsets(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                         int32_t height, int32_t weightThreshold, int32_t limit, int32_t* offsets) {
    const int32_t lim = limit < 0 ? 0 : limit;
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        // 64-bit sum: a row wider than 32768 columns could overflow 32 bits.
        int64_t sum = 0, count = 0;
        for (size_t x = 0; x < w; ++x) {
            if (meanWeight[row + x] > weightThreshold) {
                const int32_t r = static_cast<int32_t>(frame[row + x]) - smoothed[row + x];
                sum += Clamp(r, -lim, lim);
                ++count;
            }
        }
        offsets[y] = count == 0 ? 0 : static_cast<int32_t>(sum / count);
    }
}

void HorStripeCorrect(uint16_t* frame, int32_t width, int32_t height, const int32_t* offsets) {
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* row = frame + static_cast<size_t>(y) * w;
        const int32_t off = offsets[y];
        if (off == 0) continue;
        for (size_t x = 0; x < w; ++x) row[x] = static_cast<uint16_t>(Clamp(row[x] - off, 0, 65535));
    }
}

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void RemoveHorStripeNoise(uint16_t* image, int32_t width, int32_t height, int32_t sigma,
                                                int32_t windowHeight, int32_t weightThreshold, int32_t limit) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const int32_t window = NearestOddSize(windowHeight);
    const int32_t s = sigma == 0 ? 1 : sigma;

    // All working memory is taken before the table or the frame changes.
    std::vector<uint16_t> smoothed(static_cast<size_t>(n)), meanWeight(static_cast<size_t>(n));
    std::vector<int32_t> offsets(static_cast<size_t>(height));

    HorStripeGaussTableRecord& table = HorStripeGaussTable;
    if (!table.built || table.sigma != s || table.windowHeight != window) {
        HorStripeBuildGaussTable(table.entries, s);
        table.built = true;
        table.sigma = s;
        table.windowHeight = window;
    }

    HorStripeSmooth(image, smoothed.data(), meanWeight.data(), width, height, window, table.entries);
    HorStripeRowOffsets(image, smoothed.data(), meanWeight.data(), width, height, weightThreshold, limit,
                        offsets.data());
    HorStripeCorrect(image, width, height, offsets.data());
}
