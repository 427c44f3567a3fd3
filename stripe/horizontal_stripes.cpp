#include "stripe/horizontal_stripes.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "frame/conventions.h"
#include "frame/gauss_table.h"
#include "frame/range_weights.h"
#include "irproc.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
HorStripeGaussTableRecord HorStripeGaussTable = {};
// ---------------------------------------------------------------------------

namespace {

// HorStripeSmooth with sums of type Acc (uint32_t when windowHeight <= 15:
// 15 x 65535 x 4096 < 2^32). The weight of the cells of rows y and y + k in
// one column depends only on their difference, the same whichever of the two
// is the centre, so each in-frame pair is weighed once and added to both
// rows' sums (integer sums do not depend on the order of their terms). The
// sums of the rows that still await pairs, y .. y + K, live in a ring of
// K + 1 rows, K = min(h, height - 1) being the largest distance of a pair.
template <class Acc>
void HorStripeSmoothPairs(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width,
                          int32_t height, int32_t windowHeight, const uint16_t* table) {
    const size_t w = static_cast<size_t>(width);
    const int32_t h = windowHeight / 2;
    const int32_t reach = std::min(h, height - 1);
    const size_t slots = static_cast<size_t>(reach) + 1;
    std::vector<Acc> sum(slots * w), total(slots * w);
    std::vector<uint16_t> pair(w);
    const Acc t0 = table[0];
    // A new row's sums start with its centre sample, once for itself and
    // once for each window row outside the frame, all of weight table[0].
    auto start = [&](int32_t y) {
        const int64_t top = std::max<int64_t>(0, static_cast<int64_t>(y) - h);
        const int64_t bottom = std::min<int64_t>(height - 1, static_cast<int64_t>(y) + h);
        const Acc same = static_cast<Acc>(static_cast<int64_t>(windowHeight) - (bottom - top));
        const uint16_t* v = frame + static_cast<size_t>(y) * w;
        Acc* s = sum.data() + static_cast<size_t>(y % static_cast<int32_t>(slots)) * w;
        Acc* t = total.data() + static_cast<size_t>(y % static_cast<int32_t>(slots)) * w;
        for (size_t x = 0; x < w; ++x) {
            s[x] = static_cast<Acc>(v[x]) * t0 * same;
            t[x] = t0 * same;
        }
    };
    for (int32_t y = 0; y < reach; ++y) start(y);
    for (int32_t y = 0; y < height; ++y) {
        if (y + reach < height) start(y + reach);
        const uint16_t* a = frame + static_cast<size_t>(y) * w;
        Acc* sa = sum.data() + static_cast<size_t>(y % static_cast<int32_t>(slots)) * w;
        Acc* ta = total.data() + static_cast<size_t>(y % static_cast<int32_t>(slots)) * w;
        for (int32_t k = 1; k <= reach && y + k < height; ++k) {
            const uint16_t* b = a + static_cast<size_t>(k) * w;
            // Table indices in a loop of their own, which vectorises; then
            // the lookups.
            for (size_t x = 0; x < w; ++x) {
                const uint16_t d = static_cast<uint16_t>(a[x] > b[x] ? a[x] - b[x] : b[x] - a[x]);
                pair[x] = d < HorStripeGaussTableSize - 1 ? d : HorStripeGaussTableSize - 1;
            }
            for (size_t x = 0; x < w; ++x) pair[x] = table[pair[x]];
            Acc* sb = sum.data() + static_cast<size_t>((y + k) % static_cast<int32_t>(slots)) * w;
            Acc* tb = total.data() + static_cast<size_t>((y + k) % static_cast<int32_t>(slots)) * w;
            for (size_t x = 0; x < w; ++x) {
                const Acc p = pair[x];
                sa[x] += static_cast<Acc>(b[x]) * p;
                ta[x] += p;
                sb[x] += static_cast<Acc>(a[x]) * p;
                tb[x] += p;
            }
        }
        const size_t row = static_cast<size_t>(y) * w;
        range_window::WindowQuotients(sa, ta, a, windowHeight, t0 > 0, width, smoothed + row, meanWeight + row);
    }
}

}  // namespace

void HorStripeSmooth(const uint16_t* frame, uint16_t* smoothed, uint16_t* meanWeight, int32_t width, int32_t height,
                     int32_t windowHeight, const uint16_t* table) {
    if (windowHeight <= 15)
        HorStripeSmoothPairs<uint32_t>(frame, smoothed, meanWeight, width, height, windowHeight, table);
    else
        HorStripeSmoothPairs<uint64_t>(frame, smoothed, meanWeight, width, height, windowHeight, table);
}

void HorStripeRowOffsets(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, int32_t width,
                         int32_t height, int32_t weightThreshold, int32_t limit, int32_t* offsets) {
    const int32_t lim = limit < 0 ? 0 : limit;
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        const size_t row = static_cast<size_t>(y) * w;
        // 64-bit sum: a row wider than 32768 columns could overflow 32 bits.
        // It gathers 32-bit partial sums of 32768 columns (each residual is
        // within +-65535), so that the inner loop vectorises.
        int64_t sum = 0, count = 0;
        for (size_t x0 = 0; x0 < w; x0 += 32768) {
            const size_t x1 = std::min(w, x0 + 32768);
            int32_t part = 0, partCount = 0;
            for (size_t x = x0; x < x1; ++x) {
                const int32_t r = Clamp(static_cast<int32_t>(frame[row + x]) - smoothed[row + x], -lim, lim);
                const bool takes = meanWeight[row + x] > weightThreshold;
                part += takes ? r : 0;
                partCount += takes ? 1 : 0;
            }
            sum += part;
            count += partCount;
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

    // A new table is built aside and stored only once the smoothing, which
    // takes working memory of its own, has run.
    HorStripeGaussTableRecord& table = HorStripeGaussTable;
    const bool rebuild = !table.built || table.sigma != s || table.windowHeight != window;
    uint16_t fresh[HorStripeGaussTableSize];
    if (rebuild) BuildStripeGaussTable(fresh, HorStripeGaussTableSize, s);
    HorStripeSmooth(image, smoothed.data(), meanWeight.data(), width, height, window,
                    rebuild ? fresh : table.entries);
    if (rebuild) {
        std::copy(fresh, fresh + HorStripeGaussTableSize, table.entries);
        table.built = true;
        table.sigma = s;
        table.windowHeight = window;
    }

    HorStripeRowOffsets(image, smoothed.data(), meanWeight.data(), width, height, weightThreshold, limit,
                        offsets.data());
    HorStripeCorrect(image, width, height, offsets.data());
}
