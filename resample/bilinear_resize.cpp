#include "resample/bilinear_resize.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/conventions.h"
#include "irproc.h"

// The dump file's path comes from the build (CMake cache variable
// IRPROC_RESIZE_DUMP_PATH); without it there is no dump.
#ifndef IRPROC_RESIZE_DUMP_PATH
#define IRPROC_RESIZE_DUMP_PATH ""
#endif

namespace irproc {

const char* const ResizeDumpPath = IRPROC_RESIZE_DUMP_PATH;

namespace {

constexpr int32_t S = ResizeFixedPointOne;

bool UsableFactor(float scale) { return scale > 0.0f && !std::isinf(scale); }

template <class T>
T BilinearSampleOf(const T* source, int32_t width, int32_t height, int32_t x, int32_t y) {
    const int32_t i = x / S, f = x - S * i;
    const int32_t j = y / S, g = y - S * j;
    const bool xPast = x > static_cast<int64_t>(width - 1) * S;
    const bool yPast = y > static_cast<int64_t>(height - 1) * S;
    // Indices are clamped into the source as they are read.
    auto at = [&](int32_t c, int32_t r) -> int32_t {
        return source[static_cast<size_t>(Clamp(r, 0, height - 1)) * static_cast<size_t>(width) +
                      static_cast<size_t>(Clamp(c, 0, width - 1))];
    };
    const int32_t p00 = at(i, j);
    if (xPast && yPast) return static_cast<T>(p00);
    if (yPast) {
        if (f == 0) return static_cast<T>(p00);
        return static_cast<T>(p00 + ((at(i + 1, j) - p00) * f) / S);
    }
    if (xPast) {
        if (g == 0) return static_cast<T>(p00);
        return static_cast<T>(p00 + ((at(i, j + 1) - p00) * g) / S);
    }
    int64_t sum = static_cast<int64_t>(p00) * (S - f) * (S - g);
    if (f != 0) sum += static_cast<int64_t>(at(i + 1, j)) * f * (S - g);
    if (g != 0) sum += static_cast<int64_t>(at(i, j + 1)) * (S - f) * g;
    if (f != 0 && g != 0) sum += static_cast<int64_t>(at(i + 1, j + 1)) * f * g;
    return static_cast<T>(sum / (static_cast<int64_t>(S) * S));
}

// FitResizedToFrame from a window of the resized image: resized pixel (X, Y)
// is window[(Y - row0) x stride + X - col0]. The window must hold every
// pixel that fitting reads.
void FitWindowToFrame(uint8_t* frame, const uint8_t* window, size_t stride, int32_t col0, int32_t row0,
                      int32_t width, int32_t height, int32_t newW, int32_t newH, float scaleX, float scaleY) {
    const int32_t dx = (newW - width) / 2, dy = (newH - height) / 2;
    const bool black = scaleX < 1.0f && scaleY < 1.0f;
    // Frame columns [0, left) lie left of the image, [left, right) on it.
    const int32_t left = static_cast<int32_t>(Clamp<int64_t>(-static_cast<int64_t>(dx), 0, width));
    const int32_t right = static_cast<int32_t>(Clamp<int64_t>(static_cast<int64_t>(newW) - dx, left, width));
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* out = frame + static_cast<size_t>(y) * w;
        const int64_t rowIndex = static_cast<int64_t>(y) + dy;
        if (black && (rowIndex < 0 || rowIndex >= newH)) {
            std::memset(out, 0, w);
            continue;
        }
        const int64_t r = Clamp<int64_t>(rowIndex, 0, newH - 1);
        const uint8_t* row = window + static_cast<size_t>(r - row0) * stride;
        if (left > 0) std::memset(out, black ? 0 : row[0 - col0], static_cast<size_t>(left));
        if (right > left)
            std::memcpy(out + left, row + (static_cast<int64_t>(left) + dx - col0), static_cast<size_t>(right - left));
        if (right < width)
            std::memset(out + right, black ? 0 : row[newW - 1 - col0], static_cast<size_t>(width - right));
    }
}

// Where each shown resized column (or row) samples the source.
struct Taps {
    std::vector<int32_t> coordinate;  // fixed point, unclamped
    std::vector<int32_t> lower;       // index, clamped into the source
    std::vector<int32_t> upper;       // index + 1, clamped into the source
    std::vector<int32_t> fraction;    // 0 for a coordinate past the last sample
    int32_t firstPast;                // the coordinates from here on lie past the last sample
};

// Whether every shown column lies on a whole source sample, and if so the
// step between successive ones when it is the same all along (0 otherwise).
struct WholeSamples {
    bool whole;
    int32_t step;
};

// out[c] = src[c x step] for c < n, with the common steps spelt out so that
// the loops vectorise.
void CopyStrided(const uint8_t* src, int32_t step, uint8_t* out, size_t n) {
    switch (step) {
        case 1: std::memcpy(out, src, n); break;
        case 2: for (size_t c = 0; c < n; ++c) out[c] = src[2 * c]; break;
        case 3: for (size_t c = 0; c < n; ++c) out[c] = src[3 * c]; break;
        case 4: for (size_t c = 0; c < n; ++c) out[c] = src[4 * c]; break;
        default: for (size_t c = 0; c < n; ++c) out[c] = src[c * static_cast<size_t>(step)]; break;
    }
}

Taps ShownTaps(ShownSpan span, int32_t side, float scale) {
    Taps t;
    const size_t n = static_cast<size_t>(span.count);
    t.coordinate.resize(n);
    t.lower.resize(n);
    t.upper.resize(n);
    t.fraction.resize(n);
    t.firstPast = span.count;
    const int64_t last = static_cast<int64_t>(side - 1) * S;
    for (int32_t k = span.count - 1; k >= 0; --k) {
        const size_t u = static_cast<size_t>(k);
        const int32_t c = ResizeSourceCoordinate(S, span.first + k, scale);
        const int32_t i = c / S;
        const bool past = c > last;
        // The coordinates grow with the index, so the past ones are a suffix.
        if (past) t.firstPast = k;
        t.coordinate[u] = c;
        t.lower[u] = Clamp(i, 0, side - 1);
        t.upper[u] = past ? t.lower[u] : Clamp(i + 1, 0, side - 1);
        t.fraction[u] = past ? 0 : c - S * i;
    }
    return t;
}

}  // namespace

bool PlanZoom(int32_t width, int32_t height, float scaleX, float scaleY, int32_t minSide, ZoomSizes* sizes) {
    if (FramePixels(width, height) == 0 || width < minSide || height < minSide) return false;
    if (width > ZoomMaxSide || height > ZoomMaxSide) return false;
    if (!UsableFactor(scaleX) || !UsableFactor(scaleY)) return false;
    if (scaleX == 1.0f && scaleY == 1.0f) return false;
    const int32_t newW = TruncToInt32(static_cast<float>(width) * scaleX);
    const int32_t newH = TruncToInt32(static_cast<float>(height) * scaleY);
    if (newW < 1 || newH < 1 || newW > ZoomMaxSide || newH > ZoomMaxSide) return false;
    sizes->newW = newW;
    sizes->newH = newH;
    return true;
}

int32_t ResizeSourceCoordinate(int32_t unit, int32_t x, float scale) {
    // The callers keep unit x x within 32 bits; the 64-bit product converts
    // to the same float.
    const float product = static_cast<float>(static_cast<int64_t>(unit) * x);
    return TruncToInt32(product / scale);
}

uint8_t BilinearSample8(const uint8_t* source, int32_t width, int32_t height, int32_t x, int32_t y) {
    return BilinearSampleOf(source, width, height, x, y);
}

uint16_t BilinearSample16(const uint16_t* source, int32_t width, int32_t height, int32_t x, int32_t y) {
    return BilinearSampleOf(source, width, height, x, y);
}

ShownSpan ShownResizedSpan(int32_t side, int32_t newSide) {
    const int32_t d = (newSide - side) / 2;
    return {d > 0 ? d : 0, newSide < side ? newSide : side};
}

void FitResizedToFrame(uint8_t* frame, const uint8_t* resized, int32_t width, int32_t height, int32_t newW,
                       int32_t newH, float scaleX, float scaleY) {
    FitWindowToFrame(frame, resized, static_cast<size_t>(newW), 0, 0, width, height, newW, newH, scaleX, scaleY);
}

void FitShownToFrame(uint8_t* frame, const uint8_t* shown, int32_t width, int32_t height, int32_t newW,
                     int32_t newH, float scaleX, float scaleY) {
    const ShownSpan columns = ShownResizedSpan(width, newW), rows = ShownResizedSpan(height, newH);
    FitWindowToFrame(frame, shown, static_cast<size_t>(columns.count), columns.first, rows.first, width, height,
                     newW, newH, scaleX, scaleY);
}

void BilinearResizedImage(const uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY,
                          ZoomSizes z, uint8_t* resized) {
    for (int32_t y = 0; y < z.newH; ++y) {
        const int32_t sy = ResizeSourceCoordinate(S, y, scaleY);
        uint8_t* out = resized + static_cast<size_t>(y) * static_cast<size_t>(z.newW);
        for (int32_t x = 0; x < z.newW; ++x)
            out[x] = BilinearSample8(image, width, height, ResizeSourceCoordinate(S, x, scaleX), sy);
    }
}

void BilinearResizeY8Reference(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY) {
    ZoomSizes z;
    if (!PlanZoom(width, height, scaleX, scaleY, 1, &z)) return;
    std::vector<uint8_t> resized(static_cast<size_t>(z.newW) * static_cast<size_t>(z.newH));
    BilinearResizedImage(image, width, height, scaleX, scaleY, z, resized.data());
    FitResizedToFrame(image, resized.data(), width, height, z.newW, z.newH, scaleX, scaleY);
}

void BilinearResizeY8Shown(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY) {
    ZoomSizes z;
    if (!PlanZoom(width, height, scaleX, scaleY, 1, &z)) return;
    const ShownSpan columns = ShownResizedSpan(width, z.newW), rows = ShownResizedSpan(height, z.newH);
    const Taps cx = ShownTaps(columns, width, scaleX);
    const Taps cy = ShownTaps(rows, height, scaleY);
    const size_t n = static_cast<size_t>(columns.count);
    const int32_t firstPast = cx.firstPast;
    std::vector<uint8_t> shown(n * static_cast<size_t>(rows.count));

    // Columns that all fall on whole samples (factors 1/k) need no mix in a
    // row whose vertical fraction is 0 either: such a row is a plain copy of
    // every step-th sample when the step is regular.
    WholeSamples columnsWhole{true, 0};
    for (size_t c = 0; c < n && columnsWhole.whole; ++c) columnsWhole.whole = cx.fraction[c] == 0;
    if (columnsWhole.whole && n > 0) {
        const int32_t step = n > 1 ? cx.lower[1] - cx.lower[0] : 1;
        bool regular = step >= 1;
        for (size_t c = 1; c < n && regular; ++c) regular = cx.lower[c] - cx.lower[c - 1] == step;
        columnsWhole.step = regular ? step : 0;
    }

    // The horizontal mix of a source row at every shown column,
    // s(lower) (1024 - f) + s(upper) f (at most 255 x 1024), for the two
    // source rows most recently used. With the vertical mix
    // h0 (1024 - g) + h1 g (below 2^28) it gives the four-sample sum of
    // BilinearSample8 exactly, divided by 1024^2 with a shift (it is not
    // negative). Columns past the last source column take the one-direction
    // formula from BilinearSample8 itself.
    std::vector<int32_t> mix[2] = {std::vector<int32_t>(n), std::vector<int32_t>(n)};
    int32_t mixRow[2] = {-1, -1};
    auto mixOf = [&](int32_t r, int32_t keep) -> const int32_t* {
        for (int s = 0; s < 2; ++s)
            if (mixRow[s] == r) return mix[s].data();
        const int s = mixRow[0] == keep ? 1 : 0;
        const uint8_t* src = image + static_cast<size_t>(r) * static_cast<size_t>(width);
        int32_t* h = mix[s].data();
        const int32_t* lo = cx.lower.data();
        const int32_t* hi = cx.upper.data();
        const int32_t* f = cx.fraction.data();
        for (size_t k = 0; k < n; ++k) h[k] = src[lo[k]] * (S - f[k]) + src[hi[k]] * f[k];
        mixRow[s] = r;
        return h;
    };

    for (int32_t k = 0; k < rows.count; ++k) {
        const size_t v = static_cast<size_t>(k);
        uint8_t* out = shown.data() + v * n;
        const int32_t g = cy.fraction[v];
        if (k >= cy.firstPast) {
            // Past the last source row: the one-direction formulas.
            for (size_t c = 0; c < n; ++c)
                out[c] = BilinearSample8(image, width, height, cx.coordinate[c], cy.coordinate[v]);
            continue;
        }
        const int32_t r0 = cy.lower[v], r1 = cy.upper[v];
        if (g == 0 && columnsWhole.whole) {
            // Every sample taken whole: source(lower, r0).
            const uint8_t* src = image + static_cast<size_t>(r0) * static_cast<size_t>(width);
            if (columnsWhole.step > 0) {
                CopyStrided(src + cx.lower[0], columnsWhole.step, out, n);
            } else {
                for (size_t c = 0; c < n; ++c) out[c] = src[cx.lower[c]];
            }
            continue;
        }
        const int32_t* h0 = mixOf(r0, r1);
        if (g == 0) {
            // 1024 h0 / 1024^2; past columns hold 1024 s(lower), the nearest
            // sample, which is what their formula gives for g = 0.
            for (size_t c = 0; c < n; ++c) out[c] = static_cast<uint8_t>(h0[c] >> 10);
            continue;
        }
        const int32_t* h1 = mixOf(r1, r0);
        const int32_t wg = S - g;
        const size_t inner = static_cast<size_t>(firstPast);
        for (size_t c = 0; c < inner; ++c) out[c] = static_cast<uint8_t>((h0[c] * wg + h1[c] * g) >> 20);
        for (size_t c = inner; c < n; ++c)
            out[c] = BilinearSample8(image, width, height, cx.coordinate[c], cy.coordinate[v]);
    }
    FitShownToFrame(image, shown.data(), width, height, z.newW, z.newH, scaleX, scaleY);
}

}  // namespace irproc

extern "C" {

IRPROC_API void bilinearResizeY8(uint8_t* image, int32_t width, int32_t height, float scaleX, float scaleY) {
    // The one place that picks the implementation.
    if (irproc::FastPathsEnabled) {
        irproc::BilinearResizeY8Shown(image, width, height, scaleX, scaleY);
    } else {
        irproc::BilinearResizeY8Reference(image, width, height, scaleX, scaleY);
    }
}

IRPROC_API void bilinearResizeY16(uint16_t* image, int32_t width, int32_t height, float scaleX, float scaleY) {
    using namespace irproc;
    if (FramePixels(width, height) == 0) return;
    if (!UsableFactor(scaleX) || !UsableFactor(scaleY)) return;
    if (scaleX == 1.0f && scaleY == 1.0f) return;
    if ((scaleY > 1.0f && scaleX < 1.0f) || (scaleY < 1.0f && scaleX > 1.0f)) return;
    if (width > CanvasMaxSide / 2 || height > CanvasMaxSide / 2) return;

    const int32_t cw = 2 * width, ch = 2 * height;
    const size_t count = static_cast<size_t>(cw) * static_cast<size_t>(ch);
    std::vector<uint16_t> canvas(count, 0);
    const bool enlarging = scaleX >= 1.0f && scaleY >= 1.0f;
    const size_t copied = enlarging ? count : static_cast<size_t>(width) * static_cast<size_t>(height);
    std::memcpy(canvas.data(), image, copied * sizeof(uint16_t));

    std::vector<int32_t> columns(static_cast<size_t>(cw));
    for (int32_t x = 0; x < cw; ++x) columns[static_cast<size_t>(x)] = ResizeSourceCoordinate(2 * S, x, scaleX);
    for (int32_t y = 0; y < ch; ++y) {
        const int32_t sy = ResizeSourceCoordinate(2 * S, y, scaleY);
        uint16_t* out = image + static_cast<size_t>(y) * static_cast<size_t>(cw);
        for (int32_t x = 0; x < cw; ++x)
            out[x] = BilinearSample16(canvas.data(), cw, ch, columns[static_cast<size_t>(x)], sy);
    }

    // Diagnostic dump: the whole canvas appended in the machine's byte order;
    // a file that cannot be opened is ignored.
    if (ResizeDumpPath[0] != '\0') {
        if (std::FILE* file = std::fopen(ResizeDumpPath, "ab+")) {
            std::fwrite(canvas.data(), sizeof(uint16_t), count, file);
            std::fclose(file);
        }
    }
}

}  // extern "C"
