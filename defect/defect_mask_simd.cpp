// Vector kernel of the defect-mask scan (defect_mask_simd.h), compiled once
// per instruction set and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "defect/defect_mask_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "defect/defect_mask_simd.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

size_t NextMarkedKernel(const uint32_t* mask, size_t from, size_t count) {
    const hn::ScalableTag<uint32_t> d;
    const size_t lanes = hn::Lanes(d);
    const auto zero = hn::Zero(d);
    size_t i = from;
    for (; i + lanes <= count; i += lanes) {
        const auto marked = hn::Ne(hn::LoadU(d, mask + i), zero);
        if (!hn::AllFalse(d, marked)) return i + static_cast<size_t>(hn::FindFirstTrue(d, marked));
    }
    for (; i < count; ++i)
        if (mask[i] != 0) return i;
    return count;
}

// values[i] is the element at index k of the ascending order exactly when
// fewer than k + 1 values lie below it and more than k lie at or below it
// (count minus those above); the first such i is taken. Each rank is
// counted in vector lanes over a copy padded to whole vectors, the padding
// lanes masked off.
uint16_t UpperMedianKernel(const uint16_t* values, int32_t count) {
    const hn::ScalableTag<uint16_t> d;
    const size_t lanes = hn::Lanes(d);
    const size_t n = static_cast<size_t>(count), k = n / 2;
    HWY_ALIGN uint16_t padded[MedianSimdMax + HWY_MAX_BYTES / sizeof(uint16_t)] = {};
    for (size_t j = 0; j < n; ++j) padded[j] = values[j];
    for (size_t i = 0; i < n; ++i) {
        const auto v = hn::Set(d, values[i]);
        size_t below = 0, above = 0;
        for (size_t j = 0; j < n; j += lanes) {
            const auto inside = hn::FirstN(d, n - j);
            const auto w = hn::Load(d, padded + j);
            below += hn::CountTrue(d, hn::And(inside, hn::Lt(w, v)));
            above += hn::CountTrue(d, hn::And(inside, hn::Gt(w, v)));
        }
        if (below <= k && n - above > k) return values[i];
    }
    return values[0];  // not reached: some element has every rank
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {
HWY_EXPORT(NextMarkedKernel);
size_t NextMarkedSimd(const uint32_t* mask, size_t from, size_t count) {
    return HWY_DYNAMIC_DISPATCH(NextMarkedKernel)(mask, from, count);
}
HWY_EXPORT(UpperMedianKernel);
uint16_t UpperMedianSimd(const uint16_t* values, int32_t count) {
    return HWY_DYNAMIC_DISPATCH(UpperMedianKernel)(values, count);
}
}  // namespace irproc
#endif
