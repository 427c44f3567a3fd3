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

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {
HWY_EXPORT(NextMarkedKernel);
size_t NextMarkedSimd(const uint32_t* mask, size_t from, size_t count) {
    return HWY_DYNAMIC_DISPATCH(NextMarkedKernel)(mask, from, count);
}
}  // namespace irproc
#endif
