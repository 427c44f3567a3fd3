// Vector kernels of the detail-layer filters: the folded kernel smoothing,
// alone or turned into the clipped unsharp detail. Compiled once per
// instruction set (Highway dynamic dispatch).
#include <cstring>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "enhance/detail_filters_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "enhance/detail_filters_simd.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Whether every sample of the rows is at most limit.
bool RowsWithin(const uint16_t* samples, size_t n, uint16_t limit) {
    const hn::ScalableTag<uint16_t> d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
    if (n >= lanes) {
        auto m = hn::Zero(d);
        for (; i + lanes <= n; i += lanes) m = hn::Max(m, hn::LoadU(d, samples + i));
        if (hn::GetLane(hn::MaxOfLanes(d, m)) > limit) return false;
    }
    for (; i < n; ++i)
        if (samples[i] > limit) return false;
    return true;
}

// Stores the 2N outputs of a block from the window sums of its even outputs
// (32-bit lane t: output 2t) and of its odd ones, each S / k as (S x m) >>
// shift (FoldedRows::BlurRow).
template <class V32, class VM>
void StoreQuotients(V32 evenSums, V32 oddSums, VM m, int shift, uint16_t* out) {
    const hn::DFromV<VM> du32;
    const hn::RepartitionToWide<decltype(du32)> du64;
    const hn::Repartition<uint16_t, decltype(du32)> du16;
    // The quotients of the 32-bit lanes 2t and 2t + 1 of a sum vector, in
    // the low 32 bits of the 64-bit lanes t.
    const auto evenU = hn::BitCast(du32, evenSums), oddU = hn::BitCast(du32, oddSums);
    const auto evenLo = hn::ShiftRightSame(hn::MulEven(evenU, m), shift);
    const auto oddLo = hn::ShiftRightSame(hn::MulEven(oddU, m), shift);
    const auto evenHi =
        hn::ShiftRightSame(hn::MulEven(hn::BitCast(du32, hn::ShiftRight<32>(hn::BitCast(du64, evenU))), m), shift);
    const auto oddHi =
        hn::ShiftRightSame(hn::MulEven(hn::BitCast(du32, hn::ShiftRight<32>(hn::BitCast(du64, oddU))), m), shift);
    // Quotients are below 2^16. Outputs 4t .. 4t + 3 are the even and odd
    // ones of lane 2t, then of lane 2t + 1: the 16-bit lanes 4t .. 4t + 3 of
    // one 64-bit lane t, lowest first.
    const auto pairLo = hn::Or(evenLo, hn::ShiftLeft<16>(oddLo));
    const auto pairHi = hn::Or(evenHi, hn::ShiftLeft<16>(oddHi));
    hn::StoreU(hn::BitCast(du16, hn::Or(pairLo, hn::ShiftLeft<32>(pairHi))), du16, out);
}

// The folded blur of one row. With the kernel symmetric about its centre row,
//   S(x) = sum over d = 0..r, j = 0..2r of kernel(r + d, j) x V_d(x - r + j),
// V_0 = row y, V_d = row y - d + row y + d: the cell-by-cell sum regrouped,
// the same integer. The frame's samples are at most 16383, so every V_d is at
// most 32766 and a signed 16-bit lane; so is every weight (at most 32767).
// The samples are checked against the caller's limit as their rows first
// come into the window, so that the frame is read in one pass.
// Taps j and j + 1 of a row d form one term: the widening multiply-add of
// 16-bit pairs adds kernel(r + d, j) x V_d(x - r + j) + kernel(r + d, j + 1) x
// V_d(x - r + j + 1) into a 32-bit lane, for the even outputs x from one load
// and for the odd outputs from the load one column on (the last tap of a row
// pairs with a weight of 0). Every product and partial sum is nonnegative and
// at most S <= K x the sample limit < 2^31, so nothing wraps.
class FoldedRows {
public:
    FoldedRows(const uint16_t* frame, const uint16_t* kernel, size_t width, size_t r)
        : frame_(frame), width_(width), r_(r) {
        const hn::ScalableTag<uint16_t> d16;
        const size_t lanes = hn::Lanes(d16);
        inner_ = width - 2 * r;
        padded_ = (inner_ + 2 * lanes - 1) / (2 * lanes) * (2 * lanes);
        // A block of outputs i0 .. i0 + lanes - 1 reads V_d up to index
        // i0 + lanes + 2r <= padded_ + 2r <= width + 2 lanes - 1: the padding
        // (zeros) is read only for outputs beyond the row, which are dropped.
        stride_ = width + 2 * lanes;
        pairs_.assign((r + 1) * stride_, 0);
        // Term (d, p): taps j = 2p and 2p + 1 of kernel row r + d, packed
        // as the 16-bit pair kernel(r + d, j) | kernel(r + d, j + 1) << 16.
        const size_t side = 2 * r + 1;
        for (size_t d = 0; d <= r; ++d) {
            const uint16_t* krow = kernel + (r + d) * side;
            for (size_t j = 0; j < side; j += 2)
                weights_.push_back(krow[j] | (j + 1 < side ? uint32_t{krow[j + 1]} : 0u) << 16);
        }
    }

    size_t Inner() const { return inner_; }
    // Outputs are written in whole vectors: buffers for a row of them hold this many.
    size_t Padded() const { return padded_; }
    // Row y itself (V_0), column x at index x, zeros past the row.
    const uint16_t* Centre() const { return pairs_.data(); }

    // Builds V_0 .. V_r of output row y (r <= y < height - r, in rising
    // order from r). False when a sample of a row it reads for the first
    // time is above limit.
    bool Load(size_t y, uint16_t limit) {
        const hn::ScalableTag<uint16_t> d16;
        const size_t lanes = hn::Lanes(d16);
        const uint16_t* centre = frame_ + y * width_;
        const size_t firstNew = y == r_ ? 0 : y + r_;
        if (!RowsWithin(frame_ + firstNew * width_, (y + r_ + 1 - firstNew) * width_, limit)) return false;
        std::memcpy(pairs_.data(), centre, width_ * sizeof(uint16_t));
        for (size_t d = 1; d <= r_; ++d) {
            const uint16_t* up = centre - d * width_;
            const uint16_t* down = centre + d * width_;
            uint16_t* v = pairs_.data() + d * stride_;
            size_t x = 0;
            for (; x + lanes <= width_; x += lanes)
                hn::StoreU(hn::Add(hn::LoadU(d16, up + x), hn::LoadU(d16, down + x)), d16, v + x);
            for (; x < width_; ++x) v[x] = static_cast<uint16_t>(up[x] + down[x]);
        }
        return true;
    }

    // out[i] = S(r + i) / k for i < Padded() (meaningful for i < Inner()).
    // k < 2^24 and S / k <= 16383.
    void Blur(uint32_t k, uint16_t* out) const {
        switch (r_) {
            case 1: return BlurRow<1>(k, out);
            case 2: return BlurRow<2>(k, out);
            case 3: return BlurRow<3>(k, out);
            case 4: return BlurRow<4>(k, out);
            default: return BlurRow<0>(k, out);
        }
    }

private:
    // Kr is r for the kernel sides of the enhancements, whose loops then
    // unroll with their weights held in registers; 0 for any other r.
    template <size_t Kr>
    void BlurRow(uint32_t k, uint16_t* out) const {
        const size_t r = Kr != 0 ? Kr : r_;
        const uint32_t* weights = weights_.data();
#if HWY_TARGET == HWY_SCALAR
        // One lane has no pairs: the same sums, one output at a time.
        for (size_t i = 0; i < inner_; ++i) {
            uint32_t s = 0;
            for (size_t d = 0; d <= r; ++d)
                for (size_t p = 0; p <= r; ++p) {
                    const uint16_t* v = pairs_.data() + d * stride_ + 2 * p + i;
                    const uint32_t w = weights[d * (r + 1) + p];
                    s += (w & 0xFFFFu) * v[0] + (w >> 16) * v[1];
                }
            out[i] = static_cast<uint16_t>(s / k);
        }
#else
        const hn::ScalableTag<int16_t> d16;
        const hn::RebindToUnsigned<decltype(d16)> du16;
        const hn::RepartitionToWide<decltype(d16)> d32;
        const hn::RebindToUnsigned<decltype(d32)> du32;
        const size_t lanes = hn::Lanes(d16);
        // S / k, truncated, as (S x m) >> shift with l = ceil(log2 k),
        // shift = 31 + l and m = ceil(2^shift / k) < 2^32. With m k = 2^shift
        // + e, 0 <= e < k, S m / 2^shift = S / k + S e / (k 2^shift), and for
        // S < 2^31 the excess is below 2^-l <= 1 / k: it never reaches the
        // next whole number, as S / k is at most (k - 1) / k above its
        // quotient. S m < 2^63 is exact in 64-bit lanes.
        int l = 0;
        while ((uint64_t{1} << l) < k) ++l;
        const int shift = 31 + l;
        const auto m = hn::Set(du32, static_cast<uint32_t>(((uint64_t{1} << shift) + k - 1) / k));
        // Two blocks of outputs at a time, each weight serving four loads.
        for (size_t i0 = 0; i0 < padded_; i0 += 2 * lanes) {
            auto even0 = hn::Zero(d32), even1 = hn::Zero(d32), odd0 = hn::Zero(d32), odd1 = hn::Zero(d32);
            auto nextEven0 = hn::Zero(d32), nextEven1 = hn::Zero(d32), nextOdd0 = hn::Zero(d32),
                 nextOdd1 = hn::Zero(d32);
            for (size_t d = 0; d <= r; ++d) {
                const uint16_t* v = pairs_.data() + d * stride_ + i0;
                for (size_t p = 0; p <= r; ++p) {
                    const auto w = hn::BitCast(d16, hn::Set(du32, weights[d * (r + 1) + p]));
                    const uint16_t* a = v + 2 * p;
                    even0 = hn::ReorderWidenMulAccumulate(d32, hn::BitCast(d16, hn::LoadU(du16, a)), w, even0, even1);
                    odd0 = hn::ReorderWidenMulAccumulate(d32, hn::BitCast(d16, hn::LoadU(du16, a + 1)), w, odd0, odd1);
                    nextEven0 = hn::ReorderWidenMulAccumulate(d32, hn::BitCast(d16, hn::LoadU(du16, a + lanes)), w,
                                                              nextEven0, nextEven1);
                    nextOdd0 = hn::ReorderWidenMulAccumulate(d32, hn::BitCast(d16, hn::LoadU(du16, a + lanes + 1)),
                                                             w, nextOdd0, nextOdd1);
                }
            }
            StoreQuotients(hn::RearrangeToOddPlusEven(even0, even1), hn::RearrangeToOddPlusEven(odd0, odd1), m,
                           shift, out + i0);
            StoreQuotients(hn::RearrangeToOddPlusEven(nextEven0, nextEven1),
                           hn::RearrangeToOddPlusEven(nextOdd0, nextOdd1), m, shift, out + i0 + lanes);
        }
#endif
    }

    const uint16_t* frame_;
    size_t width_, r_, inner_ = 0, padded_ = 0, stride_ = 0;
    std::vector<uint16_t> pairs_;  // V_0 .. V_r, stride_ apart
    std::vector<uint32_t> weights_;  // (r + 1)^2 terms, row d at d x (r + 1)
};

bool FoldedKernelSmoothKernel(const uint16_t* frame, uint16_t* smoothed, const uint16_t* kernel, int32_t width,
                              int32_t height, int32_t r, uint32_t k, uint16_t limit) {
    const size_t w = static_cast<size_t>(width), rU = static_cast<size_t>(r);
    FoldedRows rows(frame, kernel, w, rU);
    std::vector<uint16_t> out(rows.Padded());
    for (size_t y = rU; y < static_cast<size_t>(height) - rU; ++y) {
        if (!rows.Load(y, limit)) return false;
        rows.Blur(k, out.data());
        std::memcpy(smoothed + y * w + rU, out.data(), rows.Inner() * sizeof(uint16_t));
    }
    return true;
}

bool FoldedUnsharpDetailKernel(const uint16_t* frame, int8_t* detail, const uint16_t* kernel, int32_t width,
                               int32_t height, int32_t r, uint32_t k, uint16_t sampleLimit, int32_t limit) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height), rU = static_cast<size_t>(r);
    FoldedRows rows(frame, kernel, w, rU);
    std::vector<uint16_t> out(rows.Padded());
    std::vector<int8_t> clipped(hn::Lanes(hn::ScalableTag<int16_t>()));
    std::memset(detail, 0, rU * w);
    std::memset(detail + (h - rU) * w, 0, rU * w);
    const hn::ScalableTag<int16_t> d16;
    const hn::RebindToUnsigned<decltype(d16)> du16;
    const hn::Rebind<int8_t, decltype(d16)> d8;
    const size_t lanes = hn::Lanes(d16);
    const auto hi = hn::Set(d16, static_cast<int16_t>(limit));
    const auto lo = hn::Set(d16, static_cast<int16_t>(-limit));
    for (size_t y = rU; y < h - rU; ++y) {
        if (!rows.Load(y, sampleLimit)) return false;
        rows.Blur(k, out.data());
        // Samples and blurred values are at most 16383: their difference is
        // a signed 16-bit lane. Whole vectors inside the row go straight to
        // it, the last one through a buffer.
        const uint16_t* centre = rows.Centre() + rU;
        int8_t* row = detail + y * w;
        for (size_t i = 0; i < rows.Inner(); i += lanes) {
            const auto diff = hn::Sub(hn::BitCast(d16, hn::LoadU(du16, centre + i)),
                                      hn::BitCast(d16, hn::LoadU(du16, out.data() + i)));
            const auto clippedDiff = hn::DemoteTo(d8, hn::Min(hn::Max(diff, lo), hi));
            if (i + lanes <= rows.Inner()) {
                hn::StoreU(clippedDiff, d8, row + rU + i);
            } else {
                hn::StoreU(clippedDiff, d8, clipped.data());
                std::memcpy(row + rU + i, clipped.data(), rows.Inner() - i);
            }
        }
        std::memset(row, 0, rU);
        std::memset(row + w - rU, 0, rU);
    }
    return true;
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {

HWY_EXPORT(FoldedKernelSmoothKernel);
HWY_EXPORT(FoldedUnsharpDetailKernel);

bool FoldedKernelSmoothSimd(const uint16_t* frame, uint16_t* smoothed, const uint16_t* kernel, int32_t width,
                            int32_t height, int32_t r, uint32_t k, uint16_t sampleLimit) {
    return HWY_DYNAMIC_DISPATCH(FoldedKernelSmoothKernel)(frame, smoothed, kernel, width, height, r, k, sampleLimit);
}

bool FoldedUnsharpDetailSimd(const uint16_t* frame, int8_t* detail, const uint16_t* kernel, int32_t width,
                             int32_t height, int32_t r, uint32_t k, uint16_t sampleLimit, int32_t limit) {
    return HWY_DYNAMIC_DISPATCH(FoldedUnsharpDetailKernel)(frame, detail, kernel, width, height, r, k, sampleLimit,
                                                           limit);
}

}  // namespace irproc
#endif
