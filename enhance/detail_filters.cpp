/*
 * Computes the base layers, detail layers and gain values that detail enhancement is built from,
 * on 16-bit frames with integer weights where possible. A range smoothing runs in two steps: a
 * weight table is filled first, then passed to BaseSmoothGauss as a parameter, so callers may use
 * BaseRangeTable or a table of their own. A kernel smoothing likewise fills a kernel with
 * GaussKernel and hands it to KernelSmooth, which picks between the plain reference, a folded
 * vector blur and row buffers. SobelMagnitude writes its plane and then takes the bounds from it
 * through PercentileBounds. BaseRangeTable is the one piece of process-wide state defined here, so
 * calls that rebuild it for different sigmas must not overlap.
 */
#include "enhance/detail_filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "enhance/detail_filters_simd.h"
#include "frame/conventions.h"
#include "frame/gauss_table.h"
#include "frame/histogram_scan.h"
#include "frame/neighbourhood3x3.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
uint16_t BaseRangeTable[BaseRangeTableSize] = {};
// ---------------------------------------------------------------------------

void ResetDetailFiltersState() {
    ZeroStore(BaseRangeTable);
}

namespace {

// A computed weight stored as a 4096-scale table or kernel entry. Valid
// arguments give 0..4096; NaN (sigma 0) gives 0 instead of an undefined
// conversion.
uint16_t WeightFromExp(double e) {
    // Adding 0.5 before the truncation rounds to nearest: exp(-0.5) = 0.60653 gives 2484.35, then
    // 2484.85, stored as 2484. The clamp comes before the narrowing cast, so an out-of-range value
    // saturates instead of wrapping.
    return static_cast<uint16_t>(Clamp<int32_t>(TruncToInt32(e * DetailWeightOne + 0.5), 0, 65535));
}

}  // namespace

// Refills the table on every call without checking which sigma it holds, unlike
// UpdateRangeFilterTable, which skips the work when the sigma is unchanged.
void BuildBaseRangeTable(int32_t sigma) {
    BuildStripeGaussTable(BaseRangeTable, BaseRangeTableSize, sigma < 1 ? 1 : sigma);
}

// Sums only the window cells inside the frame and accounts for the outside ones by multiplication,
// so a window far larger than the frame costs no more than one that just covers it.
void BaseSmoothGauss(const uint16_t* frame, uint16_t* smoothed, const uint16_t* table, uint16_t* meanWeight,
                     int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight) {
    if (FramePixels(width, height) == 0) return;
    int64_t ww = NearestOddSize(windowWidth), wh = NearestOddSize(windowHeight);
    // Sides below 2^31 keep the cell count below 2^62. Only a count beyond
    // what the 64-bit sums hold shortens the longer side; the other side is
    // below 2^31, so the shortened one is at least 2 before it is made odd.
    if (static_cast<uint64_t>(ww * wh) > BaseSmoothMaxCells) {
        int64_t& longer = ww >= wh ? ww : wh;
        // Must be read before the next statement writes through the reference: shortening `longer`
        // first could flip the comparison and pick the wrong side. With both sides 2147483647 the
        // quotient is 2, which then becomes 1.
        const int64_t other = ww >= wh ? wh : ww;
        longer = static_cast<int64_t>(BaseSmoothMaxCells / static_cast<uint64_t>(other));
        if (longer % 2 == 0) longer -= 1;
    }
    // Both sides are odd here, so the window is hx + 1 + hx cells wide and has a true centre cell.
    const int64_t hx = ww / 2, hy = wh / 2;
    const uint64_t area = static_cast<uint64_t>(ww * wh);
    const size_t w = static_cast<size_t>(width);

    for (int64_t y = 0; y < height; ++y) {
        // Window rows outside the frame are copies of row y: row y is read
        // once and counted 1 + extraRows times.
        const int64_t y0 = y - hy < 0 ? 0 : y - hy;
        const int64_t y1 = y + hy > height - 1 ? height - 1 : y + hy;
        const uint64_t extraRows = static_cast<uint64_t>(wh - (y1 - y0 + 1));
        for (int64_t x = 0; x < width; ++x) {
            const int64_t x0 = x - hx < 0 ? 0 : x - hx;
            const int64_t x1 = x + hx > width - 1 ? width - 1 : x + hx;
            // Example: width 10, ww = 7, x = 1 gives hx = 3, x0 = 0, x1 = 4, so 5 columns are read
            // and extraCols = 2, standing for columns -2 and -1.
            const uint64_t extraCols = static_cast<uint64_t>(ww - (x1 - x0 + 1));
            // The centre cell of an odd window is the pixel itself, read
            // before it is overwritten when smoothing in place.
            const int32_t c = frame[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
            uint64_t sumW = 0, sumS = 0;
            for (int64_t r = y0; r <= y1; ++r) {
                const uint16_t* row = frame + static_cast<size_t>(r) * w;
                uint64_t rowW = 0, rowS = 0;
                for (int64_t col = x0; col <= x1; ++col) {
                    const int32_t v = row[col];
                    const int32_t d = v > c ? v - c : c - v;
                    const uint32_t wt = table[d < BaseRangeTableSize - 1 ? d : BaseRangeTableSize - 1];
                    rowW += wt;
                    rowS += static_cast<uint64_t>(wt) * static_cast<uint32_t>(v);
                }
                if (extraCols != 0) {
                    // Columns outside the frame are copies of column x.
                    const int32_t v = row[x];
                    const int32_t d = v > c ? v - c : c - v;
                    const uint32_t wt = table[d < BaseRangeTableSize - 1 ? d : BaseRangeTableSize - 1];
                    rowW += extraCols * wt;
                    rowS += extraCols * (static_cast<uint64_t>(wt) * static_cast<uint32_t>(v));
                }
                // rowW already contains the column copies, so multiplying row y also covers the
                // corners: a cell outside in both directions counts as the centre pixel itself,
                // with weight table[0].
                const uint64_t mult = r == y ? 1 + extraRows : 1;
                sumW += mult * rowW;
                sumS += mult * rowS;
            }
            const size_t i = static_cast<size_t>(y) * w + static_cast<size_t>(x);
            // A weighted mean of 16-bit samples cannot exceed the largest of them, and a mean
            // weight cannot exceed the largest table entry, so both quotients fit 16 bits.
            smoothed[i] = sumW == 0 ? static_cast<uint16_t>(c) : static_cast<uint16_t>(sumS / sumW);
            meanWeight[i] = static_cast<uint16_t>(sumW / area);
        }
    }
}

// For an even size the peak lies on the lower of the two middle cells: size 4 gives c = 1. Such a
// kernel is not symmetric about its centre.
void GaussKernel(uint16_t* kernel, int32_t size, double sigma) {
    if (size < 1) return;
    const int64_t c = (static_cast<int64_t>(size) - 1) / 2;
    const double denominator = (sigma + sigma) * sigma;
    for (int64_t i = 0; i < size; ++i) {
        for (int64_t j = 0; j < size; ++j) {
            const int64_t e = -((j - c) * (j - c) + (i - c) * (i - c));
            // With sigma 1, a cell one step from the centre has e = -1 and weight 2484, a diagonal
            // one e = -2 and weight 1507. With sigma 0 the centre is 0 / 0, a NaN stored as 0, and
            // the other cells are exp(-infinity) = 0.
            kernel[i * size + j] = WeightFromExp(std::exp(static_cast<double>(e) / denominator));
        }
    }
}

// Compares each weight with the one in the mirrored row of the same column; the centre row meets
// itself. The result 0 means "not eligible", so an all-zero kernel is turned down as well.
uint32_t FoldedBlurSum(const uint16_t* kernel, int32_t r) {
    const size_t side = 2 * static_cast<size_t>(r) + 1;
    uint64_t k = 0;
    for (size_t i = 0; i < side; ++i)
        for (size_t j = 0; j < side; ++j) {
            const uint16_t wt = kernel[i * side + j];
            if (wt > 32767 || wt != kernel[(side - 1 - i) * side + j]) return 0;
            k += wt;
        }
    return k >= (uint64_t{1} << 24) ? 0 : static_cast<uint32_t>(k);
}

// Up to K = 131072 the 16383 cap decides; at K = 262144 the product bound takes over and gives
// 8191. A K of 0 is replaced by 1 to avoid dividing by zero.
uint16_t FoldedBlurSampleLimit(uint32_t k) {
    constexpr uint32_t FoldMaxSample = 16383;
    const uint32_t byProduct = static_cast<uint32_t>(((uint64_t{1} << 31) - 1) / (k == 0 ? 1 : k));
    return static_cast<uint16_t>(byProduct < FoldMaxSample ? byProduct : FoldMaxSample);
}

void KernelSmoothReference(const uint16_t* frame, uint16_t* smoothed, const uint16_t* kernel, int32_t width,
                           int32_t height, int32_t size) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    std::memcpy(smoothed, frame, static_cast<size_t>(n) * sizeof(uint16_t));
    const int32_t r = (size < 1 ? 1 : size) / 2;
    // The test amounts to 2r + 1 exceeding the side of the frame. With size 5, r = 2: height 4
    // returns the copy, height 5 filters a single row.
    if (r >= height - r || r >= width - r) return;
    const size_t side = 2 * static_cast<size_t>(r) + 1, w = static_cast<size_t>(width);
    uint64_t k = 0;
    for (size_t i = 0; i < side * side; ++i) k += kernel[i];
    if (k == 0) return;
    for (int32_t y = r; y < height - r; ++y)
        for (int32_t x = r; x < width - r; ++x) {
            uint64_t s = 0;
            for (size_t i = 0; i < side; ++i)
                for (size_t j = 0; j < side; ++j)
                    s += static_cast<uint64_t>(kernel[i * side + j]) *
                         frame[(static_cast<size_t>(y - r) + i) * w + static_cast<size_t>(x - r) + j];
            // s is at most 65535 k, so the quotient fits 16 bits even when the kernel is not
            // normalised to 4096.
            smoothed[static_cast<size_t>(y) * w + static_cast<size_t>(x)] = static_cast<uint16_t>(s / k);
        }
}

void KernelSmooth(const uint16_t* frame, uint16_t* smoothed, const uint16_t* kernel, int32_t width,
                  int32_t height, int32_t size) {
    if (!FastPathsEnabled) {
        KernelSmoothReference(frame, smoothed, kernel, width, height, size);
        return;
    }
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    std::memcpy(smoothed, frame, static_cast<size_t>(n) * sizeof(uint16_t));
    const int32_t r = (size < 1 ? 1 : size) / 2;
    // Past this test 2r + 1 is at most the height, so `side` cannot overflow and a kernel too tall
    // for the frame is not read.
    if (r >= height - r) return;
    const int32_t side = 2 * r + 1;
    uint64_t k = 0;
    for (int64_t i = 0; i < static_cast<int64_t>(side) * side; ++i) k += kernel[i];
    if (k == 0) return;  // no normalisation possible: keep the copy
    if (r >= width - r) return;
    // The folded blur stops at a sample beyond its limit; the row buffers
    // below then write every row again.
    if (const uint32_t folded = FoldedBlurSum(kernel, r))
        if (FoldedKernelSmoothSimd(frame, smoothed, kernel, width, height, r, folded, FoldedBlurSampleLimit(folded)))
            return;

    // Each output row is accumulated over the kernel cells in row buffers;
    // integer sums are exact in any order. A kernel row whose weights sum to
    // at most 65537 keeps its products below 2^32, so it is summed in 32 bits
    // (Gaussian kernel rows stay far below that) and then added into 64 bits.
    const size_t w = static_cast<size_t>(width);
    // Positive because of the width test above; counts the output pixels of one row, columns r to
    // width - r - 1.
    const size_t inner = static_cast<size_t>(width - 2 * r);
    std::vector<uint64_t> acc(inner);
    // With K < 2^32 the sums are at most 65535 K < 2^48 and the quotients
    // below 2^16, so they are taken in double precision (TruncatedQuotient).
    const bool quotientInDouble = k < (uint64_t{1} << 32);
    // Used only when K < 2^32, where both K and the sums stay below 2^53 and so convert to double
    // exactly.
    const double kd = static_cast<double>(k);
    std::vector<uint32_t> rowAcc(inner);
    std::vector<uint8_t> narrowRow(static_cast<size_t>(side));
    for (int32_t ky = 0; ky < side; ++ky) {
        uint64_t rowSum = 0;
        for (int32_t kx = 0; kx < side; ++kx) rowSum += kernel[static_cast<size_t>(ky) * side + kx];
        // 65537 is the exact limit: 65537 x 65535 = 2^32 - 1, the largest value a 32-bit
        // accumulator holds.
        narrowRow[static_cast<size_t>(ky)] = rowSum <= 65537 ? 1 : 0;
    }
    for (int32_t y = r; y < height - r; ++y) {
        std::fill(acc.begin(), acc.end(), 0);
        for (int32_t ky = 0; ky < side; ++ky) {
            const uint16_t* frow = frame + static_cast<size_t>(y - r + ky) * w;
            const uint16_t* krow = kernel + static_cast<size_t>(ky) * static_cast<size_t>(side);
            if (narrowRow[static_cast<size_t>(ky)]) {
                // Cleared for each kernel row, since its contents are added to acc at the end of
                // that row; leftovers would be counted twice.
                std::fill(rowAcc.begin(), rowAcc.end(), 0u);
                for (int32_t kx = 0; kx < side; ++kx) {
                    const uint16_t wt = krow[kx];
                    if (wt == 0) continue;
                    // The buffer index x stands for output column x + r, so f[x], frame column x +
                    // kx, is the sample kx - r columns away from it.
                    const uint16_t* f = frow + kx;
                    uint32_t* a = rowAcc.data();
                    for (size_t x = 0; x < inner; ++x)
                        a[x] += static_cast<uint32_t>(wt) * static_cast<uint32_t>(f[x]);
                }
                for (size_t x = 0; x < inner; ++x) acc[x] += rowAcc[x];
            } else {
                for (int32_t kx = 0; kx < side; ++kx) {
                    const uint32_t wt = krow[kx];
                    if (wt == 0) continue;
                    const uint16_t* f = frow + kx;
                    // The product is formed in 32 bits without wrapping, as 65535 x 65535 is below
                    // 2^32; only the running sum needs 64.
                    for (size_t x = 0; x < inner; ++x) acc[x] += static_cast<uint64_t>(wt * static_cast<uint32_t>(f[x]));
                }
            }
        }
        // Starts at column r, so the margins on both sides keep the values copied from the frame.
        uint16_t* out = smoothed + static_cast<size_t>(y) * w + static_cast<size_t>(r);
        if (quotientInDouble)
            for (size_t x = 0; x < inner; ++x)
                out[x] = static_cast<uint16_t>(TruncatedQuotient(static_cast<double>(acc[x]), kd));
        else
            for (size_t x = 0; x < inner; ++x) out[x] = static_cast<uint16_t>(acc[x] / k);
    }
}

void Laplace3x3Detail(const uint16_t* frame, int16_t* detail, int32_t width, int32_t height) {
    if (FramePixels(width, height) == 0) return;
    ForEach3x3(frame, width, height, [&](size_t i, int32_t x, const Neighbourhood3x3& nb) {
        const int32_t c = nb.mid[x];
        const int32_t neighbours = nb.up[nb.left] + nb.up[x] + nb.up[nb.right] + nb.mid[nb.left] + nb.mid[nb.right] +
                                   nb.down[nb.left] + nb.down[x] + nb.down[nb.right];
        // Division truncates toward zero, so positive and negative detail are treated alike: a
        // difference of 65 gives 8 and -65 gives -8, while anything within +/-7 vanishes.
        const int32_t v = (8 * c - neighbours) / 8;
        detail[i] = static_cast<int16_t>(Clamp(v, -Laplace3x3Limit, Laplace3x3Limit));
    });
}

PercentileRange PercentileBounds(const uint16_t* plane, int32_t width, int32_t height) {
    const int32_t n = FramePixels(width, height);
    // A 640 x 512 frame has 327680 pixels, so t = 3276 from either end.
    const int64_t t = TruncToInt32(static_cast<double>(n) * 0.01);
    std::vector<uint32_t> hist(SobelMagnitudeMax + 1, 0);
    for (int32_t i = 0; i < n; ++i) ++hist[plane[i] < SobelMagnitudeMax ? plane[i] : SobelMagnitudeMax];

    PercentileRange bounds;
    bounds.lower = FirstBinFromBelow(hist.data(), SobelMagnitudeMax + 1, t, 0);
    bounds.upper = FirstBinFromAbove(hist.data(), SobelMagnitudeMax + 1, t, 0);
    return bounds;
}

PercentileRange SobelMagnitude(const uint16_t* frame, uint16_t* magnitude, int32_t width, int32_t height) {
    if (FramePixels(width, height) == 0) return PercentileBounds(magnitude, 0, 0);
    ForEach3x3(frame, width, height, [&](size_t i, int32_t x, const Neighbourhood3x3& nb) {
        const int32_t m = SobelAbsSum(nb, x);
        // The sum of gradients of 16-bit samples can exceed 65535, so it is limited before the
        // narrowing cast. This also keeps every value within the bins counted afterwards.
        magnitude[i] = static_cast<uint16_t>(m < SobelMagnitudeMax ? m : SobelMagnitudeMax);
    });
    return PercentileBounds(magnitude, width, height);
}

// The tests run in ascending order and each relies on the earlier ones having failed. The pieces
// meet at 300 and 700 with 1.0 and at 1200 with 0.5; just below 3000 the curve is near 0.401 and
// then steps to 0.4. Negative v continues the first line below 0.4, reaching 0 at -200.
double AutoDetailGainCurve(int32_t v) {
    if (v < 300) return 0.4 + 0.002 * v;
    if (v < 700) return 1.0;
    if (v <= 1200) return 1.7 - 0.001 * v;
    if (v < 3000) return 0.5 - (v - 1200) * 0.0055 / 100;
    return 0.4;
}

float AutoDetailGain(int32_t v) { return static_cast<float>(AutoDetailGainCurve(v)); }

uint8_t DetailView(int32_t d, int32_t dMin, int32_t dMax) {
    // The added 1 keeps a flat plane (dMax = dMin) from dividing by zero and leaves the top just
    // under 255: for a span of -50 to 50 the divisor is 101, so d = 0 gives 126 and d = 50 gives
    // 252.
    const double divisor = static_cast<double>(dMax) - static_cast<double>(dMin) + 1.0;
    if (divisor == 0.0) return 0;
    double q = (static_cast<double>(d) - static_cast<double>(dMin)) * 255.0 / divisor;
    // Values of d outside the span are limited while still in double, because converting an
    // out-of-range double to uint8_t is undefined.
    if (q < 0.0) q = 0.0;
    if (q > 255.0) q = 255.0;
    return static_cast<uint8_t>(q);
}

}  // namespace irproc
