#include "stripe/horizontal_stripes.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "frame/conventions.h"
#include "frame/gauss_table.h"
#include "irproc.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
HorStripeGaussTableRecord HorStripeGaussTable = {};
// ---------------------------------------------------------------------------

void HorStripeSmooth(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width, int32_t height,
                     int32_t windowHeight, const uint16_t* table) {
    const size_t w = static_cast<size_t>(width);
    const int64_t h = windowHeight / 2;
    for (int32_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        const int64_t top = std::max<int64_t>(0, y - h);
        const int64_t bottom = std::min<int64_t>(height - 1, y + h);
        const uint16_t* first = frame + static_cast<size_t>(top) * w;
        const int64_t rows = bottom - top + 1;
        // Window rows outside the frame repeat the centre sample, which
        // weighs table[0].
        const int64_t outside = windowHeight - rows;
        for (size_t x = 0; x < w; ++x) {
            const int32_t c = frame[row + x];
            int64_t s = outside * c * table[0];
            int64_t wsum = outside * table[0];
            const uint16_t* cell = first + x;
            for (int64_t r = 0; r < rows; ++r, cell += w) {
                const int32_t v = *cell;
                const int32_t wt = table[std::min(std::abs(v - c), HorStripeGaussTableSize - 1)];
                s += v * wt;  // <= 65535 * 4096, fits 32 bits
                wsum += wt;
            }
            // The centre weighs table[0] = 4096, so wsum > 0.
            smoothed[row + x] = static_cast<uint16_t>(s / wsum);
            meanWeight[row + x] = static_cast<uint16_t>(wsum / windowHeight);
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
        BuildStripeGaussTable(table.entries, HorStripeGaussTableSize, s);
        table.built = true;
        table.sigma = s;
        table.windowHeight = window;
    }

    HorStripeSmooth(image, smoothed.data(), meanWeight.data(), width, height, window, table.entries);
    HorStripeRowOffsets(image, smoothed.data(), meanWeight.data(), width, height, weightThreshold, limit,
                        offsets.data());
    HorStripeCorrect(image, width, height, offsets.data());
}
