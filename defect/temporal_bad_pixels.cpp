#include "defect/temporal_bad_pixels.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "defect/defect_mask.h"
#include "defect/defect_mask_simd.h"
#include "defect/temporal_bad_pixels_simd.h"
#include "irproc.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
TemporalDetectorRecord TemporalDetector = {};
TemporalCandidateRecord TemporalCandidates = {};
// ---------------------------------------------------------------------------

void ResetTemporalBadPixelsState() {
    ZeroStore(TemporalDetector);
    ZeroStore(TemporalCandidates);
}

namespace {

// The rings as 0/1 patterns, row by row: the border of the 3 x 3, 5 x 5 and
// 7 x 7 windows (8, 16 and 24 samples).
constexpr uint8_t RingPattern3[9] = {
    1, 1, 1,
    1, 0, 1,
    1, 1, 1,
};
constexpr uint8_t RingPattern5[25] = {
    1, 1, 1, 1, 1,
    1, 0, 0, 0, 1,
    1, 0, 0, 0, 1,
    1, 0, 0, 0, 1,
    1, 1, 1, 1, 1,
};
constexpr uint8_t RingPattern7[49] = {
    1, 1, 1, 1, 1, 1, 1,
    1, 0, 0, 0, 0, 0, 1,
    1, 0, 0, 0, 0, 0, 1,
    1, 0, 0, 0, 0, 0, 1,
    1, 0, 0, 0, 0, 0, 1,
    1, 0, 0, 0, 0, 0, 1,
    1, 1, 1, 1, 1, 1, 1,
};

bool SupportedWindow(int32_t windowSize) { return windowSize == 3 || windowSize == 5 || windowSize == 7; }

// Offsets of the ring positions from the centre in a padded frame of the
// given row length, in the patterns' row-by-row order.
struct RingOffsets {
    int32_t n = 0;
    int32_t offset[24] = {};
};

RingOffsets MakeRingOffsets(int32_t windowSize, int32_t paddedWidth) {
    const uint8_t* const pattern = windowSize == 3 ? RingPattern3 : (windowSize == 5 ? RingPattern5 : RingPattern7);
    const int32_t half = windowSize / 2;
    RingOffsets r;
    for (int32_t dy = 0; dy < windowSize; ++dy) {
        for (int32_t dx = 0; dx < windowSize; ++dx) {
            if (pattern[dy * windowSize + dx] != 0) r.offset[r.n++] = (dy - half) * paddedWidth + (dx - half);
        }
    }
    return r;
}

RingStats RingStatisticsAt(const uint16_t* centre, const RingOffsets& ring) {
    RingStats s{};
    s.n = ring.n;
    s.centre = *centre;
    s.min = 32767;
    s.max = -32768;
    // Every partial sum is a whole number far below 2^53, so summing in 64-bit
    // integers and converting once gives exactly the double-precision sums.
    int64_t sum = 0, squares = 0;
    for (int32_t k = 0; k < ring.n; ++k) {
        const int32_t r = centre[ring.offset[k]];
        sum += r;
        squares += static_cast<int64_t>(r) * r;  // 64 bits: a sample above 32767 would overflow 32
        if (r < s.min) s.min = r;
        if (r > s.max) s.max = r;
    }
    s.sum = static_cast<double>(sum);
    s.squares = static_cast<double>(squares);
    s.v = static_cast<double>(ring.n) * s.squares - s.sum * s.sum;
    const double deviation = static_cast<double>(ring.n * s.centre) - s.sum;
    s.d = deviation * deviation;
    return s;
}

bool Textured(const RingStats& s) {
    return s.v > TemporalTexturedSigma * TemporalTexturedSigma * static_cast<double>(s.n * s.n);
}
bool Flat(const RingStats& s) { return s.v < TemporalFlatSigma * TemporalFlatSigma * static_cast<double>(s.n * s.n); }
bool OutsideFlatRing(const RingStats& s) {
    return s.min - s.centre > TemporalFlatMargin || s.centre - s.max > TemporalFlatMargin;
}

// A stored candidate's ring lies inside the current padded frame. Always
// true within a stream; false only for a candidate left over from a frame of
// another size or window.
bool RingInside(int32_t column, int32_t row, int32_t half, int32_t paddedWidth, int32_t paddedHeight) {
    return column - half >= 0 && column + half < paddedWidth && row - half >= 0 && row + half < paddedHeight;
}

}  // namespace

void BuildPaddedFrame(const uint16_t* image, int32_t width, int32_t height, int32_t half, uint16_t* padded) {
    const int32_t pw = width + 2 * half;
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* const src = image + static_cast<size_t>(y) * width;
        uint16_t* const dst = padded + static_cast<size_t>(y + half) * pw;
        std::memcpy(dst + half, src, static_cast<size_t>(width) * sizeof(uint16_t));
        for (int32_t m = 0; m < half; ++m) {
            dst[half - 1 - m] = src[1 + m];
            dst[half + width + m] = src[width - 2 - m];
        }
    }
    const size_t rowBytes = static_cast<size_t>(pw) * sizeof(uint16_t);
    for (int32_t m = 0; m < half; ++m) {
        std::memcpy(padded + static_cast<size_t>(half - 1 - m) * pw, padded + static_cast<size_t>(half + 1 + m) * pw,
                    rowBytes);
        std::memcpy(padded + static_cast<size_t>(half + height + m) * pw,
                    padded + static_cast<size_t>(half + height - 1 - m) * pw, rowBytes);
    }
}

namespace {

// The replacement of the marked position (x, y) of the padded frame: the
// upper median of its unmarked 3 x 3 neighbours inside the padded frame;
// with none it keeps its sample. Marked positions are never sources, so the
// order of the writes does not matter.
// The fast form takes the median by vector ranks (the same value).
void ReplacePaddedAt(uint16_t* padded, int32_t paddedWidth, int32_t paddedHeight, int32_t x, int32_t y, bool fast) {
    const uint32_t* const mask = DefectMask.entry;
    uint16_t kept[8];
    int32_t count = 0;
    for (int32_t v = y - 1; v <= y + 1; ++v) {
        if (v < 0 || v >= paddedHeight) continue;
        for (int32_t u = x - 1; u <= x + 1; ++u) {
            if (u < 0 || u >= paddedWidth || (u == x && v == y)) continue;
            const int32_t j = v * paddedWidth + u;
            if (mask[j] == 0) kept[count++] = padded[j];
        }
    }
    if (count > 0) padded[y * paddedWidth + x] = fast ? UpperMedianSimd(kept, count) : UpperMedian(kept, count);
}

}  // namespace

void ReplacePaddedDefectsReference(uint16_t* padded, int32_t paddedWidth, int32_t paddedHeight) {
    for (int32_t y = 0; y < paddedHeight; ++y)
        for (int32_t x = 0; x < paddedWidth; ++x)
            if (DefectMask.entry[y * paddedWidth + x] != 0) ReplacePaddedAt(padded, paddedWidth, paddedHeight, x, y, false);
}

void ReplacePaddedDefects(uint16_t* padded, int32_t paddedWidth, int32_t paddedHeight, MarkList* replaced) {
    if (!FastPathsEnabled) return ReplacePaddedDefectsReference(padded, paddedWidth, paddedHeight);
    // The same positions in the same order, found by a vector scan of the mask.
    const size_t n = static_cast<size_t>(paddedWidth) * static_cast<size_t>(paddedHeight);
    for (size_t i = NextMarkedSimd(DefectMask.entry, 0, n); i < n; i = NextMarkedSimd(DefectMask.entry, i + 1, n)) {
        const int32_t y = static_cast<int32_t>(i / static_cast<size_t>(paddedWidth));
        ReplacePaddedAt(padded, paddedWidth, paddedHeight, static_cast<int32_t>(i) - y * paddedWidth, y, true);
        if (replaced) replaced->Add(static_cast<int32_t>(i));
    }
}

namespace {

// The motion test, with the block sums of each row of blocks from the
// vector kernel (fast) or summed pixel by pixel; both are the same exact
// integers.
bool MotionTest(const uint16_t* image, int32_t width, int32_t height, bool fast) {
    const int32_t across = width / MotionBlockSize, down = height / MotionBlockSize;
    int32_t changed = 0;
    std::vector<int32_t> sums(static_cast<size_t>(across));
    for (int32_t by = 0; by < down; ++by) {
        const uint16_t* const top = image + static_cast<size_t>(by * MotionBlockSize) * static_cast<size_t>(width);
        if (fast) {
            MotionBlockSumsSimd(top, static_cast<size_t>(width), across, sums.data());
        } else {
            for (int32_t bx = 0; bx < across; ++bx) {
                int32_t sum = 0;  // at most 256 x 65535
                for (int32_t v = 0; v < MotionBlockSize; ++v) {
                    const uint16_t* const row = top + static_cast<size_t>(v) * width + bx * MotionBlockSize;
                    for (int32_t u = 0; u < MotionBlockSize; ++u) sum += row[u];
                }
                sums[static_cast<size_t>(bx)] = sum;
            }
        }
        for (int32_t bx = 0; bx < across; ++bx) {
            const double mean = static_cast<double>(sums[static_cast<size_t>(bx)]) * (1.0 / 256.0);
            double& stored = TemporalDetector.blockMean[by * across + bx];
            if (std::fabs(mean - stored) > MotionBlockChange) ++changed;
            stored = mean;
        }
    }
    return changed > MotionChangedBlocks;
}

}  // namespace

bool SceneMovesReference(const uint16_t* image, int32_t width, int32_t height) {
    return MotionTest(image, width, height, false);
}

bool SceneMoves(const uint16_t* image, int32_t width, int32_t height) {
    return MotionTest(image, width, height, FastPathsEnabled);
}

RingStats RingStatistics(const uint16_t* padded, int32_t paddedWidth, int32_t column, int32_t row,
                         int32_t windowSize) {
    return RingStatisticsAt(padded + static_cast<size_t>(row) * paddedWidth + column,
                            MakeRingOffsets(windowSize, paddedWidth));
}

bool IsTemporalCandidate(const RingStats& s) {
    if (s.d == 0.0) return false;
    if (Textured(s)) return false;
    if (Flat(s)) return OutsideFlatRing(s);
    return s.d >= TemporalCandidateFactor * s.v;
}

int32_t TemporalPoints(const RingStats& s) {
    if (s.d == 0.0 || Textured(s)) return 0;
    if (Flat(s)) return OutsideFlatRing(s) ? TemporalStrongScore : 0;
    if (s.d >= TemporalStrongFactor * s.v) return TemporalStrongScore;
    if (s.d >= TemporalCandidateFactor * s.v) return TemporalWeakScore;
    return 0;
}

namespace {

void AppendCandidate(int32_t& count, int32_t column, int32_t row) {
    TemporalCandidates.column[count] = column;
    TemporalCandidates.row[count] = row;
    TemporalCandidates.score[count] = 0;
    ++count;
}

// Inner runs go to the vector kernel in pieces of this many positions, so
// that the list of flagged positions fits on the stack.
constexpr int32_t ScanRunLength = 1024;

}  // namespace

void ScanCandidatesReference(const uint16_t* padded, int32_t width, int32_t height, int32_t windowSize) {
    const int32_t half = windowSize / 2, pw = width + 2 * half;
    const RingOffsets ring = MakeRingOffsets(windowSize, pw);
    int32_t count = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* const row = padded + static_cast<size_t>(y + half) * pw + half;
        for (int32_t x = 0; x < width; ++x)
            if (IsTemporalCandidate(RingStatisticsAt(row + x, ring))) AppendCandidate(count, x + half, y + half);
    }
    TemporalDetector.candidateCount = count;
}

void ScanCandidates(const uint16_t* padded, int32_t width, int32_t height, int32_t windowSize) {
    if (!FastPathsEnabled) return ScanCandidatesReference(padded, width, height, windowSize);
    const int32_t half = windowSize / 2, pw = width + 2 * half;
    const RingOffsets ring = MakeRingOffsets(windowSize, pw);
    int32_t count = 0;
    int32_t flagged[ScanRunLength];
    for (int32_t y = 0; y < height; ++y) {
        const uint16_t* const row = padded + static_cast<size_t>(y + half) * pw + half;
        for (int32_t start = 0; start < width; start += ScanRunLength) {
            const int32_t len = width - start < ScanRunLength ? width - start : ScanRunLength;
            size_t covered = 0;
            const size_t found =
                TemporalScanRunSimd(row + start, ring.offset, ring.n, static_cast<size_t>(len), flagged, &covered);
            for (size_t k = 0; k < found; ++k) AppendCandidate(count, start + flagged[k] + half, y + half);
            // A run shorter than a vector, one position at a time.
            for (int32_t x = start + static_cast<int32_t>(covered); x < start + len; ++x)
                if (IsTemporalCandidate(RingStatisticsAt(row + x, ring))) AppendCandidate(count, x + half, y + half);
        }
    }
    TemporalDetector.candidateCount = count;
}

namespace {

void ScoreCandidates(const uint16_t* padded, int32_t pw, int32_t ph, int32_t half, const RingOffsets& ring) {
    for (int32_t i = 0; i < TemporalDetector.candidateCount; ++i) {
        const int32_t column = TemporalCandidates.column[i], row = TemporalCandidates.row[i];
        if (!RingInside(column, row, half, pw, ph)) continue;
        TemporalCandidates.score[i] +=
            TemporalPoints(RingStatisticsAt(padded + static_cast<size_t>(row) * pw + column, ring));
    }
}

void DecideCandidates(int32_t pw, int32_t ph, int32_t half, int32_t scoreThreshold, int32_t* defectCount) {
    for (int32_t i = 0; i < TemporalDetector.candidateCount; ++i) {
        const int32_t column = TemporalCandidates.column[i], row = TemporalCandidates.row[i];
        if (TemporalCandidates.score[i] < scoreThreshold || !RingInside(column, row, half, pw, ph)) continue;
        DefectMask.entry[row * pw + column] = 1;
        // Cannot overflow: the total was below the limit when learning began
        // and grows by at most one per candidate.
        *defectCount += 1;
    }
}

}  // namespace

}  // namespace irproc

extern "C" IRPROC_API void BtmRemoveBadPixel(uint16_t* image, int32_t width, int32_t height, int32_t windowSize,
                                             int32_t scoreThreshold, int32_t* defectCount) {
    using namespace irproc;
    const int32_t n = FramePixels(width, height);
    if (n == 0 || n > FrameStoreCapacity) return;
    if (static_cast<int64_t>(width / MotionBlockSize) * (height / MotionBlockSize) > BlockStoreCapacity) return;
    const bool supported = SupportedWindow(windowSize);
    const int32_t half = supported ? windowSize / 2 : 0;
    const int64_t paddedPixels = (static_cast<int64_t>(width) + 2 * half) * (static_cast<int64_t>(height) + 2 * half);
    // The padded frame must fit the mask, and the mirror needs a column and a
    // row beyond the edge ones.
    if (paddedPixels > FrameStoreCapacity || width <= half || height <= half) return;

    // The counter stops at its largest value instead of wrapping, so only the
    // first call of the process is ever skipped.
    if (TemporalDetector.callCount != UINT32_MAX) TemporalDetector.callCount += 1;
    if (TemporalDetector.callCount == 1) return;
    if (!supported) return;

    const int32_t pw = width + 2 * half, ph = height + 2 * half;
    // Every entry is written by BuildPaddedFrame, so the frame is left
    // uninitialised until then.
    const std::unique_ptr<uint16_t[]> padded(new uint16_t[static_cast<size_t>(paddedPixels)]);
    // The fast path lists the positions it replaces, to write back only
    // those: elsewhere the central region still holds the frame's samples.
    MarkList replaced(FastPathsEnabled ? MarkListCapacity(static_cast<size_t>(paddedPixels)) : 0);
    BuildPaddedFrame(image, width, height, half, padded.get());
    ReplacePaddedDefects(padded.get(), pw, ph, FastPathsEnabled ? &replaced : nullptr);

    const bool moving = SceneMoves(image, width, height);
    if (*defectCount < TemporalDefectLimit && moving) {
        int32_t& position = TemporalDetector.cyclePosition;
        if (position == 0) {
            position = TemporalDetector.candidateCount > 0 ? 1 : 0;
        } else if (++position > TemporalCycleLength) {
            position = 0;
            TemporalDetector.candidateCount = 0;
        }
        const RingOffsets ring = MakeRingOffsets(windowSize, pw);
        if (position == 0) {
            ScanCandidates(padded.get(), width, height, windowSize);
        } else if (position < TemporalCycleLength) {
            ScoreCandidates(padded.get(), pw, ph, half, ring);
        } else {
            DecideCandidates(pw, ph, half, scoreThreshold, defectCount);
        }
    }

    if (FastPathsEnabled && replaced.complete) {
        for (const int32_t i : replaced.entries) {
            const int32_t x = i % pw - half, y = i / pw - half;
            if (x >= 0 && x < width && y >= 0 && y < height) image[y * width + x] = padded[static_cast<size_t>(i)];
        }
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(image + static_cast<size_t>(y) * width, padded.get() + static_cast<size_t>(y + half) * pw + half,
                    static_cast<size_t>(width) * sizeof(uint16_t));
    }
}
