// Vector kernels of the detail-layer filters: the largest sample of a frame
// and the folded kernel smoothing, alone or turned into the clipped unsharp
// detail. Compiled once per instruction set (Highway dynamic dispatch).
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

uint16_t MaxSampleKernel(const uint16_t* samples, size_t n) {
    const hn::ScalableTag<uint16_t> d;
    const size_t lanes = hn::Lanes(d);
    size_t i = 0;
    uint16_t best = 0;
    if (n >= lanes) {
        auto m = hn::Zero(d);
        for (; i + lanes <= n; i += lanes) m = hn::Max(m, hn::LoadU(d, samples + i));
        best = hn::GetLane(hn::MaxOfLanes(d, m));
    }
    for (; i < n; ++i) best = samples[i] > best ? samples[i] : best;
    return best;
}

// The folded blur of one row. With the kernel symmetric about its centre row,
//   S(x) = sum over d = 0..r, j = 0..2r of kernel(r + d, j) x V_d(x - r + j),
// V_0 = row y, V_d = row y - d + row y + d: the cell-by-cell sum regrouped,
// the same integer. The frame's samples are at most 16383, so every V_d is at
// most 32766 and a signed 16-bit lane; so is every weight (at most 32767).
// Taps j and j + 1 of a row d form one term: the widening multiply-add of
// 16-bit pairs adds kernel(r + d, j) x V_d(x - r + j) + kernel(r + d, j + 1) x
// V_d(x - r + j + 1) into a 32-bit lane, for the even outputs x from one load
// and for the odd outputs from the load one column on (the last tap of a row
// pairs with a weight of 0). Every product and partial sum is nonnegative and
// at most S <= K x 16383 < 2^31, so nothing wraps.
struct FoldedTerm {
    const uint16_t* pairs;  // V_d + j: output i (column r + i) reads pairs[i] and pairs[i + 1]
    uint32_t weights;       // kernel(r + d, j) | kernel(r + d, j + 1) << 16
};

class FoldedRows {
public:
    FoldedRows(const uint16_t* frame, const uint16_t* kernel, size_t width, size_t r)
        : frame_(frame), width_(width), r_(r) {
        const hn::ScalableTag<uint16_t> d16;
        const size_t lanes = hn::Lanes(d16);
        inner_ = width - 2 * r;
        padded_ = (inner_ + lanes - 1) / lanes * lanes;
        // A block of outputs i0 .. i0 + lanes - 1 reads V_d up to index
        // i0 + lanes + 2r < padded_ + 2r + 1 <= width + lanes: the padding
        // (zeros) is read only for outputs beyond the row, which are dropped.
        stride_ = width + 2 * lanes;
        pairs_.assign((r + 1) * stride_, 0);
        const size_t side = 2 * r + 1;
        for (size_t d = 0; d <= r; ++d) {
            const uint16_t* krow = kernel + (r + d) * side;
            for (size_t j = 0; j < side; j += 2) {
                const uint32_t w0 = krow[j], w1 = j + 1 < side ? krow[j + 1] : 0u;
                if (w0 == 0 && w1 == 0) continue;
                terms_.push_back({pairs_.data() + d * stride_ + j, w0 | w1 << 16});
            }
        }
    }

    size_t Inner() const { return inner_; }
    // Outputs are written in whole vectors: buffers for a row of them hold this many.
    size_t Padded() const { return padded_; }
    // Row y itself (V_0), column x at index x, zeros past the row.
    const uint16_t* Centre() const { return pairs_.data(); }

    // Builds V_0 .. V_r of output row y (r <= y < height - r).
    void Load(size_t y) {
        const hn::ScalableTag<uint16_t> d16;
        const size_t lanes = hn::Lanes(d16);
        const uint16_t* centre = frame_ + y * width_;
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
    }

    // out[i] = S(r + i) / k for i < Padded() (meaningful for i < Inner()).
    // k < 2^24 and S / k <= 16383.
    void Blur(uint32_t k, uint16_t* out) const {
#if HWY_TARGET == HWY_SCALAR
        // One lane has no pairs: the same sums, one output at a time.
        for (size_t i = 0; i < inner_; ++i) {
            uint32_t s = 0;
            for (const FoldedTerm& t : terms_)
                s += (t.weights & 0xFFFFu) * t.pairs[i] + (t.weights >> 16) * t.pairs[i + 1];
            out[i] = static_cast<uint16_t>(s / k);
        }
#else
        const hn::ScalableTag<int16_t> d16;
        const hn::RebindToUnsigned<decltype(d16)> du16;
        const hn::RepartitionToWide<decltype(d16)> d32;
        const hn::RebindToUnsigned<decltype(d32)> du32;
        const hn::Rebind<float, decltype(d32)> df;
        const size_t lanes = hn::Lanes(d16);
        const auto kU = hn::Set(du32, k);
        const auto kS = hn::Set(d32, static_cast<int32_t>(k));
        const auto invK = hn::Set(df, 1.0f / static_cast<float>(k));
        const auto one = hn::Set(d32, 1);
        const auto zero = hn::Zero(d32);
        // S / k, truncated: S < 2^31 and k < 2^24 convert to float with a
        // relative error of at most 2^-24 each, as do 1 / k and the product,
        // so q0 = trunc(fl(S) x fl(1 / k)) is within 16384 x 3.01 x 2^-24 <
        // 0.01 of S / k and is the quotient or one off it. The remainder S -
        // q0 k (exact in 32 bits modulo 2^32, and within [-k, 2k)) tells
        // which: below 0 means one less, k or more one more.
        const auto quotient = [&](decltype(zero) s) {
            auto q = hn::ConvertTo(d32, hn::Mul(hn::ConvertTo(df, s), invK));
            const auto rem = hn::BitCast(d32, hn::Sub(hn::BitCast(du32, s), hn::Mul(hn::BitCast(du32, q), kU)));
            q = hn::IfThenElse(hn::Lt(rem, zero), hn::Sub(q, one), q);
            return hn::IfThenElse(hn::Lt(rem, kS), q, hn::Add(q, one));
        };
        for (size_t i0 = 0; i0 < padded_; i0 += lanes) {
            auto even0 = hn::Zero(d32), even1 = hn::Zero(d32), odd0 = hn::Zero(d32), odd1 = hn::Zero(d32);
            for (const FoldedTerm& t : terms_) {
                const auto w = hn::BitCast(d16, hn::Set(du32, t.weights));
                const uint16_t* p = t.pairs + i0;
                even0 = hn::ReorderWidenMulAccumulate(d32, hn::BitCast(d16, hn::LoadU(du16, p)), w, even0, even1);
                odd0 = hn::ReorderWidenMulAccumulate(d32, hn::BitCast(d16, hn::LoadU(du16, p + 1)), w, odd0, odd1);
            }
            const auto qEven = hn::BitCast(du32, quotient(hn::RearrangeToOddPlusEven(even0, even1)));
            const auto qOdd = hn::BitCast(du32, quotient(hn::RearrangeToOddPlusEven(odd0, odd1)));
            // Quotients are below 2^16: the even output in the low half of
            // each 32-bit lane, the odd one in the high half, is the pair of
            // 16-bit lanes in column order.
            hn::StoreU(hn::BitCast(du16, hn::Or(qEven, hn::ShiftLeft<16>(qOdd))), du16, out + i0);
        }
#endif
    }

private:
    const uint16_t* frame_;
    size_t width_, r_, inner_ = 0, padded_ = 0, stride_ = 0;
    std::vector<uint16_t> pairs_;  // V_0 .. V_r, stride_ apart
    std::vector<FoldedTerm> terms_;
};

void FoldedKernelSmoothKernel(const uint16_t* frame, uint16_t* smoothed, const uint16_t* kernel, int32_t width,
                              int32_t height, int32_t r, uint32_t k) {
    const size_t w = static_cast<size_t>(width), rU = static_cast<size_t>(r);
    FoldedRows rows(frame, kernel, w, rU);
    std::vector<uint16_t> out(rows.Padded());
    for (size_t y = rU; y < static_cast<size_t>(height) - rU; ++y) {
        rows.Load(y);
        rows.Blur(k, out.data());
        std::memcpy(smoothed + y * w + rU, out.data(), rows.Inner() * sizeof(uint16_t));
    }
}

void FoldedUnsharpDetailKernel(const uint16_t* frame, int8_t* detail, const uint16_t* kernel, int32_t width,
                               int32_t height, int32_t r, uint32_t k, int32_t limit) {
    const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height), rU = static_cast<size_t>(r);
    FoldedRows rows(frame, kernel, w, rU);
    std::vector<uint16_t> out(rows.Padded());
    std::vector<int8_t> clipped(rows.Padded());
    std::memset(detail, 0, rU * w);
    std::memset(detail + (h - rU) * w, 0, rU * w);
    const hn::ScalableTag<int16_t> d16;
    const hn::RebindToUnsigned<decltype(d16)> du16;
    const hn::Rebind<int8_t, decltype(d16)> d8;
    const size_t lanes = hn::Lanes(d16);
    const auto hi = hn::Set(d16, static_cast<int16_t>(limit));
    const auto lo = hn::Set(d16, static_cast<int16_t>(-limit));
    for (size_t y = rU; y < h - rU; ++y) {
        rows.Load(y);
        rows.Blur(k, out.data());
        // Samples and blurred values are at most 16383: their difference is
        // a signed 16-bit lane.
        const uint16_t* centre = rows.Centre() + rU;
        for (size_t i = 0; i < rows.Padded(); i += lanes) {
            const auto diff = hn::Sub(hn::BitCast(d16, hn::LoadU(du16, centre + i)),
                                      hn::BitCast(d16, hn::LoadU(du16, out.data() + i)));
            hn::StoreU(hn::DemoteTo(d8, hn::Min(hn::Max(diff, lo), hi)), d8, clipped.data() + i);
        }
        int8_t* row = detail + y * w;
        std::memset(row, 0, rU);
        std::memcpy(row + rU, clipped.data(), rows.Inner());
        std::memset(row + w - rU, 0, rU);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {

HWY_EXPORT(MaxSampleKernel);
HWY_EXPORT(FoldedKernelSmoothKernel);
HWY_EXPORT(FoldedUnsharpDetailKernel);

uint16_t MaxSampleSimd(const uint16_t* samples, size_t n) { return HWY_DYNAMIC_DISPATCH(MaxSampleKernel)(samples, n); }

void FoldedKernelSmoothSimd(const uint16_t* frame, uint16_t* smoothed, const uint16_t* kernel, int32_t width,
                            int32_t height, int32_t r, uint32_t k) {
    HWY_DYNAMIC_DISPATCH(FoldedKernelSmoothKernel)(frame, smoothed, kernel, width, height, r, k);
}

void FoldedUnsharpDetailSimd(const uint16_t* frame, int8_t* detail, const uint16_t* kernel, int32_t width,
                             int32_t height, int32_t r, uint32_t k, int32_t limit) {
    HWY_DYNAMIC_DISPATCH(FoldedUnsharpDetailKernel)(frame, detail, kernel, width, height, r, k, limit);
}

}  // namespace irproc
#endif
