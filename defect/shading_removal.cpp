#include "defect/shading_removal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "defect/shading_removal_simd.h"
#include "irproc.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
std::array<uint16_t, FrameStoreCapacity> ShadingTemplate = {};
std::array<int16_t, FrameStoreCapacity> ShadingDeviation = {};
ShadingStrengthRecord ShadingStrength = {};
// ---------------------------------------------------------------------------

void ResetShadingRemovalState() {
    ZeroStore(ShadingTemplate);
    ZeroStore(ShadingDeviation);
    ZeroStore(ShadingStrength);
}

void ShadingLoadTemplate(const uint16_t* shadingTemplate, int32_t n) {
    std::memcpy(ShadingTemplate.data(), shadingTemplate, static_cast<size_t>(n) * sizeof(uint16_t));
    // The sum of at most 1638400 samples is exact in a double, whatever the order.
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += shadingTemplate[i];
    const int32_t mean = static_cast<int32_t>(static_cast<double>(sum) / static_cast<double>(n));
    for (int32_t i = 0; i < n; ++i) {
        // A sample further than 32767 from the mean would not fit the 16-bit
        // deviation; it saturates instead of wrapping to the opposite sign.
        const int32_t dev = static_cast<int32_t>(shadingTemplate[i]) - mean;
        ShadingDeviation[static_cast<size_t>(i)] = static_cast<int16_t>(Clamp(dev, -32768, 32767));
    }
}

bool ShadingOutlierBlock(double cov, float var) {
    // var 0 is decided without dividing by zero.
    if (var == 0.0f) return cov != 0.0;
    const double slope = cov / static_cast<double>(var);
    return std::fabs(slope) > static_cast<double>(ShadingOutlierSlope);
}

namespace {

// The sums of x = deviation, x^2, y = sample and x * y over each block of
// the row of blocks by, into sums[4 bx ..]. Every term is an integer (x^2
// and x * y fit 32 bits: |x| <= 32768, y <= 65535) and every total stays
// below 2^53 for frames within the store, so the 64-bit integer sums equal
// the double-precision sums in any order.
void BlockRowSums(const uint16_t* image, int32_t width, int32_t side, int32_t across, int32_t by, int64_t* sums) {
    std::fill(sums, sums + 4 * static_cast<size_t>(across), 0);
    for (int32_t y = by * side; y < (by + 1) * side; ++y) {
        const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(width);
        const uint16_t* img = image + rowStart;
        const int16_t* dev = ShadingDeviation.data() + rowStart;
        for (int32_t bx = 0; bx < across; ++bx) {
            int64_t a = 0, aa = 0, b = 0, ab = 0;
            for (int32_t x = bx * side; x < (bx + 1) * side; ++x) {
                const int32_t xv = dev[x], yv = img[x];
                a += xv;
                aa += xv * xv;
                b += yv;
                ab += xv * yv;
            }
            int64_t* const s = sums + 4 * static_cast<size_t>(bx);
            s[0] += a;
            s[1] += aa;
            s[2] += b;
            s[3] += ab;
        }
    }
}

// The block statistics, the row sums of the blocks taken by the vector
// kernel where it applies (fast) or by the plain loops.
std::vector<ShadingBlock> BlockStatistics(const uint16_t* image, int32_t width, int32_t height, bool fast) {
    const int32_t side = width / ShadingBlocksAcross;
    const int32_t across = width / side, down = height / side;
    std::vector<ShadingBlock> blocks(static_cast<size_t>(across) * static_cast<size_t>(down));
    const double area = static_cast<double>(static_cast<int64_t>(side) * side);
    std::vector<int64_t> sums(4 * static_cast<size_t>(across));
    for (int32_t by = 0; by < down; ++by) {
        const size_t top = static_cast<size_t>(by) * static_cast<size_t>(side) * static_cast<size_t>(width);
        if (!fast || !ShadingBlockRowSumsSimd(image + top, ShadingDeviation.data() + top, static_cast<size_t>(width),
                                              side, across, sums.data()))
            BlockRowSums(image, width, side, across, by, sums.data());
        for (int32_t bx = 0; bx < across; ++bx) {
            const int64_t* const s = sums.data() + 4 * static_cast<size_t>(bx);
            const double mx = static_cast<double>(s[0]) / area;
            const double mxx = static_cast<double>(s[1]) / area;
            const double my = static_cast<double>(s[2]) / area;
            const double mxy = static_cast<double>(s[3]) / area;
            ShadingBlock& blk = blocks[static_cast<size_t>(by) * static_cast<size_t>(across) + static_cast<size_t>(bx)];
            blk.var = static_cast<float>(mxx - mx * mx);
            blk.cov = mxy - my * static_cast<double>(static_cast<float>(mx));
            blk.outlier = ShadingOutlierBlock(blk.cov, blk.var);
        }
    }
    return blocks;
}

}  // namespace

std::vector<ShadingBlock> ShadingBlockStatisticsReference(const uint16_t* image, int32_t width, int32_t height) {
    return BlockStatistics(image, width, height, false);
}

std::vector<ShadingBlock> ShadingBlockStatistics(const uint16_t* image, int32_t width, int32_t height) {
    return BlockStatistics(image, width, height, FastPathsEnabled);
}

double ShadingFrameEstimate(const std::vector<ShadingBlock>& blocks) {
    double covSum = 0.0, varSum = 0.0;
    for (const ShadingBlock& b : blocks) {
        covSum += b.cov;
        varSum += static_cast<double>(b.var);
    }
    float varTotal = static_cast<float>(varSum);
    for (const ShadingBlock& b : blocks) {
        if (!b.outlier) continue;
        covSum = static_cast<double>(static_cast<float>(covSum) - static_cast<float>(b.cov));
        varTotal = varTotal - b.var;
    }
    return varTotal == 0.0f ? 0.0 : covSum / static_cast<double>(varTotal);
}

double ShadingStrengthUpdate(double estimate) {
    const int32_t count = ShadingStrength.callCount;
    ShadingStrength.ring[count % ShadingRingSize] = estimate;
    ShadingStrength.callCount =
        count == std::numeric_limits<int32_t>::max() ? ShadingCounterWrap : count + 1;
    if (count < ShadingOwnEstimateCalls) return estimate;
    double sum = 0.0;
    for (int32_t i = 0; i < ShadingRingSize; ++i) sum += ShadingStrength.ring[i];
    return sum / static_cast<double>(ShadingRingSize);
}

void ShadingSubtractReference(uint16_t* image, int32_t n, double k) {
    const int16_t* const dev = ShadingDeviation.data();
    for (int32_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(image[i]) - static_cast<double>(dev[i]) * k;
        // A NaN (unreachable with finite strengths) would land in the last
        // branch and write 0 rather than convert undefined.
        image[i] = v >= 0.0 ? (v <= 65535.0 ? static_cast<uint16_t>(v) : uint16_t{65535}) : uint16_t{0};
    }
}

void ShadingSubtract(uint16_t* image, int32_t n, double k) {
    // The vector kernel clamps before it converts, which is what the plain
    // branches do for every finite difference; the strength is always
    // finite (a finite covariance sum over a non-zero single-precision
    // total, or the mean of such), the guard keeps it so.
    if (!FastPathsEnabled || !std::isfinite(k)) return ShadingSubtractReference(image, n, k);
    ShadingSubtractSimd(image, ShadingDeviation.data(), static_cast<size_t>(n), k);
}

}  // namespace irproc

extern "C" IRPROC_API void DeGuoGai(uint16_t* image, int32_t width, int32_t height, int32_t loadTemplate,
                                    const uint16_t* shadingTemplate) {
    using namespace irproc;
    const int32_t n = FramePixels(width, height);
    if (n == 0 || n > FrameStoreCapacity || width < ShadingBlocksAcross) return;

    if (loadTemplate != 0) ShadingLoadTemplate(shadingTemplate, n);
    const std::vector<ShadingBlock> blocks = ShadingBlockStatistics(image, width, height);
    const double k = ShadingStrengthUpdate(ShadingFrameEstimate(blocks));
    ShadingSubtract(image, n, k);
}
