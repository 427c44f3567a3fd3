/*
 * Learns per-pixel offsets from a stream of 16-bit frames and removes them. Each call repairs the
 * frame's edges in place, adds the offset map to form the corrected frame, and compares block
 * means with those of the previous call. If enough blocks changed, it adjusts the map, then copies
 * the corrected frame back, so an adjustment first shows in the next call. The map and block means
 * persist in process-wide stores laid out for the current width, so a new stream or frame size
 * calls for keepState 0.
 */
#include "nuc/scene_nuc.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "irproc.h"
#include "nuc/scene_nuc_simd.h"

namespace irproc {

// The last entry serves every difference of 149 or more. It still scales to 1 (0.0001 x 16384 =
// 1.6384, truncated), so no weight is 0.
constexpr double NucRangeWeightTable[NucRangeWeightEntries] = {
    1.0000, 0.9996, 0.9984, 0.9963, 0.9935, 0.9898, 0.9854, 0.9802, 0.9742, 0.9675,
    0.9600, 0.9518, 0.9429, 0.9333, 0.9231, 0.9123, 0.9008, 0.8887, 0.8761, 0.8630,
    0.8494, 0.8353, 0.8207, 0.8058, 0.7905, 0.7748, 0.7589, 0.7426, 0.7261, 0.7094,
    0.6926, 0.6755, 0.6584, 0.6412, 0.6239, 0.6065, 0.5892, 0.5719, 0.5547, 0.5375,
    0.5205, 0.5035, 0.4868, 0.4702, 0.4538, 0.4376, 0.4216, 0.4059, 0.3905, 0.3753,
    0.3604, 0.3459, 0.3317, 0.3177, 0.3042, 0.2909, 0.2780, 0.2655, 0.2533, 0.2415,
    0.2301, 0.2190, 0.2083, 0.1979, 0.1879, 0.1783, 0.1690, 0.1601, 0.1515, 0.1432,
    0.1353, 0.1278, 0.1205, 0.1136, 0.1070, 0.1007, 0.0947, 0.0889, 0.0835, 0.0783,
    0.0734, 0.0687, 0.0643, 0.0601, 0.0561, 0.0524, 0.0489, 0.0455, 0.0424, 0.0394,
    0.0367, 0.0340, 0.0316, 0.0293, 0.0271, 0.0251, 0.0232, 0.0215, 0.0198, 0.0183,
    0.0169, 0.0156, 0.0143, 0.0132, 0.0121, 0.0111, 0.0102, 0.0093, 0.0086, 0.0078,
    0.0072, 0.0065, 0.0060, 0.0055, 0.0050, 0.0045, 0.0041, 0.0037, 0.0034, 0.0031,
    0.0028, 0.0025, 0.0023, 0.0021, 0.0019, 0.0017, 0.0015, 0.0014, 0.0012, 0.0011,
    0.0010, 0.0009, 0.0008, 0.0007, 0.0007, 0.0006, 0.0005, 0.0005, 0.0004, 0.0004,
    0.0003, 0.0003, 0.0003, 0.0002, 0.0002, 0.0002, 0.0002, 0.0001, 0.0001, 0.0001,
};

namespace {

// The fixed-point weights, trunc(entry * 16384), formed at compile time
// (scaling by a power of two is exact, so this is the run-time product).
constexpr std::array<int32_t, NucRangeWeightEntries> MakeNucFixedWeights() {
    std::array<int32_t, NucRangeWeightEntries> w{};
    // Entry 1 gives 0.9996 x 16384 = 16377.4, stored as 16377.
    for (int32_t d = 0; d < NucRangeWeightEntries; ++d)
        w[static_cast<size_t>(d)] = static_cast<int32_t>(NucRangeWeightTable[d] * static_cast<double>(NucWeightScale));
    return w;
}

}  // namespace

constexpr std::array<int32_t, NucRangeWeightEntries> NucFixedWeights = MakeNucFixedWeights();

namespace {

// Whether exactly the weights of index >= NucWideWeightEntries fit one byte.
constexpr bool WideWeightsEndRight() {
    // Index 100 weighs 276 and index 101 weighs 255, so the split falls at 101; the fast path's
    // byte tables leave out high bytes on the strength of this.
    for (int32_t d = 0; d < NucRangeWeightEntries; ++d)
        if ((NucFixedWeights[static_cast<size_t>(d)] < 256) != (d >= NucWideWeightEntries)) return false;
    return true;
}
static_assert(WideWeightsEndRight(), "NucWideWeightEntries must match the weight table");

}  // namespace

// ---- process-wide state --------------------------------------------------
std::array<int16_t, FrameStoreCapacity> NucOffsetMap = {};
std::array<uint16_t, FrameStoreCapacity> NucCorrectedFrame = {};
std::array<uint16_t, BlockStoreCapacity> NucBlockMeans = {};
// ---------------------------------------------------------------------------

void ResetSceneNucState() {
    ZeroStore(NucOffsetMap);
    ZeroStore(NucCorrectedFrame);
    ZeroStore(NucBlockMeans);
}

void NucRepairEdges(uint16_t* image, int32_t width, int32_t height) {
    std::memcpy(image + static_cast<size_t>(height - 1) * width, image + static_cast<size_t>(height - 2) * width,
                static_cast<size_t>(width) * sizeof(uint16_t));
    for (int32_t y = 0; y < height; ++y) {
        uint16_t* row = image + static_cast<size_t>(y) * width;
        row[1] = row[3];
        row[2] = row[3];
    }
}

void NucApplyOffsets(const uint16_t* image, int32_t n) {
    if (FastPathsEnabled) {
        NucApplyOffsetsSimd(image, NucOffsetMap.data(), NucCorrectedFrame.data(), n);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        // The 32-bit sum may leave the 16-bit range and is clamped instead of wrapping: a sample
        // of 10 with offset -30 gives 0, not 65516.
        const int32_t v = static_cast<int32_t>(image[i]) + NucOffsetMap[static_cast<size_t>(i)];
        NucCorrectedFrame[static_cast<size_t>(i)] = static_cast<uint16_t>(Clamp(v, 0, 65535));
    }
}

bool NucSceneMoved(const uint16_t* image, int32_t width, int32_t height) {
    // Partial blocks at the right and bottom are ignored: a width of 100 gives 6 blocks and leaves
    // out 4 columns. A frame with fewer than 9 complete blocks never reports motion.
    const int32_t blocksX = width / NucBlockSize, blocksY = height / NucBlockSize;
    int32_t changed = 0;
    for (int32_t by = 0; by < blocksY; ++by) {
        for (int32_t bx = 0; bx < blocksX; ++bx) {
            // 256 samples of at most 65535: the sum fits 32 bits and its
            // truncated mean equals that of the double-precision mean.
            int32_t sum = 0;
            for (int32_t y = by * NucBlockSize; y < (by + 1) * NucBlockSize; ++y) {
                const uint16_t* row = image + static_cast<size_t>(y) * width + bx * NucBlockSize;
                for (int32_t x = 0; x < NucBlockSize; ++x) sum += row[x];
            }
            const int32_t mean = sum / (NucBlockSize * NucBlockSize);
            uint16_t& stored = NucBlockMeans[static_cast<size_t>(by * blocksX + bx)];
            if (std::abs(mean - static_cast<int32_t>(stored)) > NucBlockChangeThreshold) ++changed;
            // Stored whether or not the block changed, so the next comparison sees only this call:
            // a mean drifting 1000, 1002, 1004 never counts as changed.
            stored = static_cast<uint16_t>(mean);
        }
    }
    return changed >= NucMotionBlocks;
}

namespace {

// The two-pixel border of the map copies the nearest interior row and
// column: rows first, then columns within every row. Frames smaller than
// 3 x 3 have no row or column to copy from.
void NucFillMapBorder(int16_t* map, int32_t width, int32_t height) {
    if (width < 3 || height < 3) return;
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(int16_t);
    auto row = [&](int32_t y) { return map + static_cast<size_t>(y) * width; };
    std::memcpy(row(0), row(2), rowBytes);
    std::memcpy(row(1), row(2), rowBytes);
    std::memcpy(row(height - 1), row(height - 3), rowBytes);
    std::memcpy(row(height - 2), row(height - 3), rowBytes);
    // Running over all rows after the row copies settles the corners: (0, 0) takes column 2 of row
    // 0, already a copy of (2, 2).
    for (int32_t y = 0; y < height; ++y) {
        int16_t* p = row(y);
        p[0] = p[2];
        p[1] = p[2];
        p[width - 1] = p[width - 3];
        p[width - 2] = p[width - 3];
    }
}

}  // namespace

void NucUpdateOffsetsReference(const uint16_t* image, const uint16_t* corrected, int16_t* map, int32_t width,
                               int32_t height) {
    const int32_t r = NucWindowRadius;
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = r; y < height - r; ++y) {
        for (int32_t x = r; x < width - r; ++x) {
            const int32_t c = corrected[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
            // The squares of 25 samples can sum to about 1.07e11, beyond 32 bits.
            int64_t s = 0, wsum = 0, sum = 0, sq = 0;
            for (int32_t dy = -r; dy <= r; ++dy)
                for (int32_t dx = -r; dx <= r; ++dx) {
                    const size_t i = static_cast<size_t>(y + dy) * w + static_cast<size_t>(x + dx);
                    const int32_t v = corrected[i];
                    // The weight depends on the difference in value, not on distance, so
                    // neighbours across a strong edge barely pull the mean.
                    const int32_t wt = NucFixedWeights[static_cast<size_t>(NucRangeWeightIndex(v - c))];
                    s += static_cast<int64_t>(v) * wt;
                    wsum += wt;
                    sum += image[i];
                    sq += static_cast<int64_t>(image[i]) * image[i];
                }
            // The centre alone contributes 16384 to wsum, so the divisor is never 0.
            const int64_t mean = s / wsum;
            const int64_t m = sum / NucWindowArea;
            // Never negative: m is truncated, so m * m cannot exceed the truncated mean of the
            // squares, and variance + 1 below is at least 1.
            const int64_t variance = sq / NucWindowArea - m * m;
            // Flat areas learn fast and textured ones slowly: variance 0 or 1 gives the full
            // ceiling, variance 3 half of it, variance 99 only 2 percent.
            double g = std::trunc(NucGainNumerator / static_cast<double>(variance + 1));
            if (g > NucGainCeiling) g = NucGainCeiling;
            double e = static_cast<double>(mean - c) * g / NucGainCeiling;
            // Small errors act differently by sign: at variance 99 a difference of -10 gives -0.2
            // and steps by -1, while +10 gives 0.2 and truncates to no step.
            if (e < 0.0 && e > -1.0) e = -1.0;
            int16_t& o = map[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
            o = static_cast<int16_t>(Clamp<int32_t>(o + static_cast<int32_t>(e), -NucOffsetLimit, NucOffsetLimit));
        }
    }
    NucFillMapBorder(map, width, height);
}

void NucUpdateOffsets(const uint16_t* image, int32_t width, int32_t height) {
    const uint16_t* const corrected = NucCorrectedFrame.data();
    int16_t* const map = NucOffsetMap.data();
    if (!FastPathsEnabled) {
        NucUpdateOffsetsReference(image, corrected, map, width, height);
        return;
    }
    // The store's full size goes along because the vector code may read two samples past the frame
    // when the store has room for them.
    NucLearnInteriorSimd(image, corrected, NucCorrectedFrame.size(), map, width, height);
    NucFillMapBorder(map, width, height);
}

}  // namespace irproc

extern "C" IRPROC_API void NucBilIntensity(uint16_t* image, int32_t width, int32_t height, int32_t keepState) {
    using namespace irproc;
    const int32_t n = FramePixels(width, height);
    if (n == 0 || n > FrameStoreCapacity || width < 4 || height < 2) return;
    if ((width / NucBlockSize) * (height / NucBlockSize) > BlockStoreCapacity) return;

    NucRepairEdges(image, width, height);
    // With the offsets cleared, this frame passes through with only its edges repaired, and its
    // block means are compared with 0.
    if (keepState == 0) {
        NucOffsetMap.fill(0);
        NucCorrectedFrame.fill(0);
        NucBlockMeans.fill(0);
    }
    NucApplyOffsets(image, n);
    if (NucSceneMoved(image, width, height)) NucUpdateOffsets(image, width, height);
    // Copied back last, because learning takes its variance from the uncorrected input still held
    // in image.
    std::memcpy(image, NucCorrectedFrame.data(), static_cast<size_t>(n) * sizeof(uint16_t));
}
