#include "resample/cubic_resize.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "frame/conventions.h"
#include "irproc.h"
#include "resample/bilinear_resize.h"

namespace irproc {

// ---- process-wide state ---------------------------------------------------
float CubicKernelTable[CubicKernelEntries] = {};
bool CubicKernelBuilt = false;
std::vector<CubicTap> CubicColumnTable = {};
std::vector<CubicTap> CubicRowTable = {};
CubicTableSizesRecord CubicTableSizes = {};
std::vector<float> CubicRowBuffers[4] = {};
// ---------------------------------------------------------------------------

void ResetCubicResizeState() {
    std::fill(std::begin(CubicKernelTable), std::end(CubicKernelTable), 0.0f);
    CubicKernelBuilt = false;
    CubicColumnTable = {};
    CubicRowTable = {};
    CubicTableSizes = {};
    for (std::vector<float>& b : CubicRowBuffers) b = {};
}

void BuildCubicKernelTable() {
    if (CubicKernelBuilt) return;
    const float step = 1.0f / static_cast<float>(CubicKernelSteps);
    for (int32_t i = 0; i <= CubicKernelSteps; ++i) {
        const double t = static_cast<double>(static_cast<float>(i) * step);
        const double u = 1.0 + t;
        // K(t) on [0, 1] and K(1 + t) on [1, 2].
        CubicKernelTable[2 * i] = static_cast<float>((1.25 * t - 2.25) * (t * t) + 1.0);
        CubicKernelTable[2 * i + 1] = static_cast<float>(((3.75 - 0.75 * u) * u - 6.0) * u + 3.0);
    }
    CubicKernelBuilt = true;
}

CubicTap CubicPosition(int32_t x, float ratio, int32_t side) {
    const float s = static_cast<float>(x) * ratio;
    const int32_t t = TruncToInt32(s);
    const float part = (s - static_cast<float>(t)) * static_cast<float>(CubicKernelSteps);
    const int32_t fraction = TruncToInt32(static_cast<double>(part) + 0.5);
    return {Clamp(t, 1, side - 3), fraction};
}

bool UpdateCubicTables(int32_t width, int32_t height, int32_t newW, int32_t newH) {
    const CubicTableSizesRecord& z = CubicTableSizes;
    if (z.built && z.width == width && z.height == height && z.newW == newW && z.newH == newH) return false;
    BuildCubicKernelTable();
    // Marked unbuilt until both tables are complete, so an allocation failure
    // leaves nothing that a later call would take as valid.
    CubicTableSizes.built = false;
    const float rx = static_cast<float>(width) / static_cast<float>(newW);
    const float ry = static_cast<float>(height) / static_cast<float>(newH);
    CubicColumnTable.resize(static_cast<size_t>(newW));
    for (int32_t x = 0; x < newW; ++x) CubicColumnTable[static_cast<size_t>(x)] = CubicPosition(x, rx, width);
    CubicRowTable.resize(static_cast<size_t>(newH));
    for (int32_t y = 0; y < newH; ++y) CubicRowTable[static_cast<size_t>(y)] = CubicPosition(y, ry, height);
    CubicTableSizes = {width, height, newW, newH, true};
    return true;
}

namespace {

// The four weights of a fraction f, for the taps at -1, 0, +1 and +2:
// table entries 2f + 1, 2f, 2 (1024 - f) and 2 (1024 - f) + 1.
struct CubicWeights {
    float w[4];
};

CubicWeights WeightsOf(int32_t f) {
    const int32_t o = CubicKernelSteps - f;
    return {{CubicKernelTable[2 * f + 1], CubicKernelTable[2 * f], CubicKernelTable[2 * o],
             CubicKernelTable[2 * o + 1]}};
}

// Resized columns first .. first + count - 1 of a source row: where each
// reads (index - 1) and its weights.
struct ColumnTaps {
    std::vector<int32_t> start;
    std::vector<float> w0, w1, w2, w3;
    bool whole;  // every fraction 0: the weights are K(1), K(0), K(1), K(2) = 0, 1, 0, 0
};

ColumnTaps ColumnTapsOf(int32_t first, int32_t count) {
    ColumnTaps c;
    const size_t n = static_cast<size_t>(count);
    c.start.resize(n);
    c.w0.resize(n);
    c.w1.resize(n);
    c.w2.resize(n);
    c.w3.resize(n);
    c.whole = true;
    for (size_t k = 0; k < n; ++k) {
        const CubicTap& tap = CubicColumnTable[static_cast<size_t>(first) + k];
        c.whole = c.whole && tap.fraction == 0;
        const CubicWeights w = WeightsOf(tap.fraction);
        c.start[k] = tap.index - 1;
        c.w0[k] = w.w[0];
        c.w1[k] = w.w[1];
        c.w2[k] = w.w[2];
        c.w3[k] = w.w[3];
    }
    return c;
}

// The horizontal pass of one source row: the single-precision sum, in this
// order, of the four taps times their weights.
void FilterRow(const uint8_t* src, const ColumnTaps& c, float* out) {
    const size_t n = c.start.size();
    const int32_t* start = c.start.data();
    const float *w0 = c.w0.data(), *w1 = c.w1.data(), *w2 = c.w2.data(), *w3 = c.w3.data();
    for (size_t k = 0; k < n; ++k) {
        const uint8_t* p = src + start[k];
        out[k] = ((static_cast<float>(p[0]) * w0[k] + static_cast<float>(p[1]) * w1[k]) +
                  static_cast<float>(p[2]) * w2[k]) +
                 static_cast<float>(p[3]) * w3[k];
    }
}

// Resized rows first .. first + count - 1 into out (count rows of the
// column count of c), through the four-row ring: when the source index j
// advances by k < 4 the 4 - k rows still needed move to the front in order
// and only the k new ones are filtered; an unchanged j reuses all four.
// With wholeShortcut, a row of fraction 0 whose columns all have fraction 0
// is copied from the source samples themselves: with the weights 0, 1, 0, 0
// both passes give exactly the sample (x 0 adds +0 or -0, x 1 is exact),
// and the rounding of a whole number gives it back.
void CubicRows(const uint8_t* image, int32_t width, int32_t first, int32_t count, const ColumnTaps& c,
               bool wholeShortcut, uint8_t* out) {
    const size_t n = c.start.size();
    for (std::vector<float>& b : CubicRowBuffers) b.resize(n);
    auto filter = [&](int32_t slot, int32_t sourceRow) {
        FilterRow(image + static_cast<size_t>(sourceRow) * static_cast<size_t>(width), c,
                  CubicRowBuffers[slot].data());
    };
    int32_t held = 0;  // source index j the ring holds, when ringValid
    bool ringValid = false;
    for (int32_t y = first; y < first + count; ++y) {
        const CubicTap& tap = CubicRowTable[static_cast<size_t>(y)];
        const int32_t j = tap.index;
        if (wholeShortcut && c.whole && tap.fraction == 0) {
            const uint8_t* src = image + static_cast<size_t>(j) * static_cast<size_t>(width) + 1;
            uint8_t* o = out + static_cast<size_t>(y - first) * n;
            for (size_t x = 0; x < n; ++x) o[x] = src[c.start[x]];
            continue;
        }
        const int64_t advance = static_cast<int64_t>(j) - held;
        if (!ringValid || advance < 0 || advance >= 4) {
            for (int32_t s = 0; s < 4; ++s) filter(s, j - 1 + s);
        } else if (advance > 0) {
            const int32_t k = static_cast<int32_t>(advance);
            std::rotate(std::begin(CubicRowBuffers), std::begin(CubicRowBuffers) + k, std::end(CubicRowBuffers));
            for (int32_t s = 4 - k; s < 4; ++s) filter(s, j - 1 + s);
        }
        held = j;
        ringValid = true;
        const CubicWeights w = WeightsOf(tap.fraction);
        // Row j first, then j - 1, j + 1 and j + 2.
        const float v0 = w.w[0], v1 = w.w[1], v2 = w.w[2], v3 = w.w[3];
        const float *b0 = CubicRowBuffers[0].data(), *b1 = CubicRowBuffers[1].data();
        const float *b2 = CubicRowBuffers[2].data(), *b3 = CubicRowBuffers[3].data();
        uint8_t* o = out + static_cast<size_t>(y - first) * n;
        for (size_t x = 0; x < n; ++x) {
            const float sum = ((b1[x] * v1 + b0[x] * v0) + b2[x] * v2) + b3[x] * v3;
            // |sum| stays below 255 x 1.7 (the weights' absolute sum over both
            // passes): the conversion is always defined.
            const int32_t v = static_cast<int32_t>(static_cast<double>(sum) + 0.5);
            o[x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}

}  // namespace

void CubicResizedPart(const uint8_t* image, int32_t width, int32_t firstColumn, int32_t columnCount,
                      int32_t firstRow, int32_t rowCount, uint8_t* out) {
    CubicRows(image, width, firstRow, rowCount, ColumnTapsOf(firstColumn, columnCount), false, out);
}

void CubicResizeReference(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY) {
    ZoomSizes z;
    if (!PlanZoom(width, height, scaleX, scaleY, CubicMinSide, &z)) return;
    UpdateCubicTables(width, height, z.newW, z.newH);
    std::vector<uint8_t> resized(static_cast<size_t>(z.newW) * static_cast<size_t>(z.newH));
    CubicResizedPart(image, width, 0, z.newW, 0, z.newH, resized.data());
    FitResizedToFrame(image, resized.data(), width, height, z.newW, z.newH, scaleX, scaleY);
}

void CubicResizeShown(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY) {
    ZoomSizes z;
    if (!PlanZoom(width, height, scaleX, scaleY, CubicMinSide, &z)) return;
    UpdateCubicTables(width, height, z.newW, z.newH);
    const ShownSpan columns = ShownResizedSpan(width, z.newW), rows = ShownResizedSpan(height, z.newH);
    std::vector<uint8_t> shown(static_cast<size_t>(columns.count) * static_cast<size_t>(rows.count));
    CubicRows(image, width, rows.first, rows.count, ColumnTapsOf(columns.first, columns.count), true, shown.data());
    FitShownToFrame(image, shown.data(), width, height, z.newW, z.newH, scaleX, scaleY);
}

}  // namespace irproc

extern "C" {

IRPROC_API void cubicResize(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY) {
    // The one place that picks the implementation.
    if (irproc::FastPathsEnabled) {
        irproc::CubicResizeShown(image, width, height, scaleX, scaleY);
    } else {
        irproc::CubicResizeReference(image, width, height, scaleX, scaleY);
    }
}

}  // extern "C"
