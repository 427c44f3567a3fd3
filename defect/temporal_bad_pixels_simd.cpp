// Vector kernels of the temporal bad-pixel detection
// (temporal_bad_pixels_simd.h), compiled once per instruction set and chosen
// at run time.
//
// The candidate test in 32-bit lanes, exactly. The ring statistics are
// those of the plain test: S and Q the sum and sum of squares of the n ring
// samples, V = n Q - S^2, D = (n c - S)^2, min and max (the plain search
// starts from min = 32767, so its min is min(32767, the true minimum); max
// is the true maximum, samples being >= 0).
//  - A ring whose range R = max - min has R^2 > 80000 n is textured, with no
//    need to form V: the minimum and the maximum alone put V = n^2 sigma^2
//    at or above n R^2 / 2 (each of them lies at least R / 2 from the mean),
//    above 40000 n^2. Such a position is no candidate. So only rings with R
//    up to Rmax = floor(sqrt(80000 n)) (800, 1131, 1385 for n = 8, 16, 24)
//    are worked out.
//  - For those, V = n Q - S^2 and t = n c - S are worked out in 32-bit
//    unsigned lanes, modulo 2^32: the identity holds modulo 2^32 as it does
//    for the whole numbers, whatever S and Q themselves wrap to. V is the
//    same for the samples shifted by the ring's first sample r0, where
//    |r - r0| <= R puts n Q' <= 24 * 23 * 1385^2 and S'^2 below 2^31; so the
//    true V lies in [0, 2^31) and the lane holds it exactly. |t| <= 24 *
//    65535, so the lane read as int32 is t. And V <= 40000 n^2 (not
//    textured) puts 81 V below 1.87e9.
//  - D = t^2 may not fit 32 bits, but where |t| > 46340 it is above 2^31,
//    above 9 V: clamping |t| to 46340 (46340^2 = 2147395600, still above
//    9 V) leaves every comparison of D, and D = 0, as it was.
// The lanes are unsigned, so every sum wraps instead of overflowing.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "defect/temporal_bad_pixels_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "defect/flagged_lanes-inl.h"

#include "defect/temporal_bad_pixels_simd.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace {

using DU = hn::ScalableTag<uint32_t>;
using DI = hn::RebindToSigned<DU>;
using D16 = hn::Rebind<uint16_t, DU>;

HWY_INLINE hn::Vec<DU> LoadSamples(const uint16_t* p) { return hn::PromoteTo(DU(), hn::LoadU(D16(), p)); }

// Largest R with R^2 <= 80000 n.
int32_t WorkedOutRange(int32_t n) {
    int32_t r = 0;
    while (static_cast<int64_t>(r + 1) * (r + 1) <= int64_t{80000} * n) ++r;
    return r;
}

// Candidate lanes of the vector at c.
HWY_INLINE hn::Mask<DI> CandidateVector(const uint16_t* c, const int32_t* offsets, int32_t n, int32_t rangeLimit) {
    const DU du;
    const DI di;
    const auto centre = LoadSamples(c);
    auto lo = LoadSamples(c + offsets[0]), hi = lo;
    auto s = lo, q = hn::Mul(lo, lo);
    for (int32_t k = 1; k < n; ++k) {
        const auto r = LoadSamples(c + offsets[k]);
        lo = hn::Min(lo, r);
        hi = hn::Max(hi, r);
        s = hn::Add(s, r);
        q = hn::Add(q, hn::Mul(r, r));
    }
    const auto nv = hn::Set(du, static_cast<uint32_t>(n));
    const auto vu = hn::Sub(hn::Mul(nv, q), hn::Mul(s, s));
    const auto v = hn::BitCast(di, vu);
    const auto tu = hn::Sub(hn::Mul(nv, centre), s);
    const auto t = hn::BitCast(di, tu);
    const auto zero = hn::Zero(di);
    // |t| as unsigned (so that no lane can overflow), clamped, squared.
    const auto absT = hn::IfThenElse(hn::RebindMask(du, hn::Lt(t, zero)), hn::Sub(hn::Zero(du), tu), tu);
    const auto tc = hn::Min(absT, hn::Set(du, 46340u));
    const auto d = hn::BitCast(di, hn::Mul(tc, tc));
    const auto nineV = hn::BitCast(di, hn::Mul(hn::Set(du, 9u), vu));
    const auto ci = hn::BitCast(di, centre);
    const auto loi = hn::BitCast(di, lo), hii = hn::BitCast(di, hi);
    const auto beyondRange = hn::Gt(hn::Sub(hii, loi), hn::Set(di, rangeLimit));
    const auto textured = hn::Or(beyondRange, hn::Gt(v, hn::Set(di, 40000 * n * n)));
    const auto flat = hn::Lt(v, hn::Set(di, 9 * n * n));
    const auto margin = hn::Set(di, 20);
    const auto searchMin = hn::Min(loi, hn::Set(di, 32767));
    const auto outside = hn::Or(hn::Gt(hn::Sub(searchMin, ci), margin), hn::Gt(hn::Sub(ci, hii), margin));
    const auto far = hn::Not(hn::Gt(nineV, d));
    const auto hit = hn::IfThenElse(flat, hn::VecFromMask(di, outside), hn::VecFromMask(di, far));
    return hn::AndNot(hn::Or(textured, hn::Eq(t, zero)), hn::Ne(hit, zero));
}

}  // namespace

size_t TemporalScanRunKernel(const uint16_t* centre, const int32_t* offsets, int32_t ringSize, size_t len,
                             int32_t* flagged, size_t* covered) {
    const DI di;
    const size_t lanes = hn::Lanes(di);
    *covered = 0;
    if (len < lanes) return 0;
    const int32_t rangeLimit = WorkedOutRange(ringSize);
    size_t found = 0;
    auto report = [&](size_t k, size_t skip, hn::Mask<DI> m) {
        found = AppendFlaggedLanes(di, m, k, skip, flagged, found);
    };
    size_t k = 0;
    for (; k + lanes <= len; k += lanes) report(k, 0, CandidateVector(centre + k, offsets, ringSize, rangeLimit));
    if (k < len) {
        // The last vector ends at len, overlapping the previous one; only
        // its new lanes are reported.
        const size_t last = len - lanes;
        report(last, k - last, CandidateVector(centre + last, offsets, ringSize, rangeLimit));
    }
    *covered = len;
    return found;
}

void MotionBlockSumsKernel(const uint16_t* image, size_t stride, int32_t across, int32_t* sums) {
    // Column sums of the 16 rows (at most 16 x 65535), then 16 columns per
    // block; integer sums, so the order is free.
    const DU du;
    const size_t lanes = hn::Lanes(du);
    constexpr size_t block = 16;
    const size_t columns = static_cast<size_t>(across) * block;
    HWY_ALIGN uint32_t column[HWY_MAX_BYTES / sizeof(uint32_t)];
    for (int32_t b = 0; b < across; ++b) sums[b] = 0;
    size_t x = 0;
    auto addColumns = [&](size_t from, size_t count) {
        for (size_t j = 0; j < count; ++j) {
            const size_t col = from + j;
            sums[col / block] += static_cast<int32_t>(column[j]);
        }
    };
    for (; x + lanes <= columns; x += lanes) {
        auto acc = hn::Zero(du);
        for (size_t v = 0; v < block; ++v) acc = hn::Add(acc, LoadSamples(image + v * stride + x));
        hn::Store(acc, du, column);
        addColumns(x, lanes);
    }
    for (; x < columns; ++x) {
        uint32_t acc = 0;
        for (size_t v = 0; v < block; ++v) acc += image[v * stride + x];
        sums[x / block] += static_cast<int32_t>(acc);
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {
HWY_EXPORT(TemporalScanRunKernel);
HWY_EXPORT(MotionBlockSumsKernel);
size_t TemporalScanRunSimd(const uint16_t* centre, const int32_t* offsets, int32_t ringSize, size_t len,
                           int32_t* flagged, size_t* covered) {
    return HWY_DYNAMIC_DISPATCH(TemporalScanRunKernel)(centre, offsets, ringSize, len, flagged, covered);
}
void MotionBlockSumsSimd(const uint16_t* image, size_t stride, int32_t across, int32_t* sums) {
    HWY_DYNAMIC_DISPATCH(MotionBlockSumsKernel)(image, stride, across, sums);
}
}  // namespace irproc
#endif
