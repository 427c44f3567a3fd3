// The defect kernels' list of flagged pixels: the indices of a mask's set
// lanes, appended in lane order. Included by the kernels' per-target
// compilation, once per instruction set.
#if defined(IRPROC_DEFECT_FLAGGED_LANES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef IRPROC_DEFECT_FLAGGED_LANES_INL_H_
#undef IRPROC_DEFECT_FLAGGED_LANES_INL_H_
#else
#define IRPROC_DEFECT_FLAGGED_LANES_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {

// Appends k + j to flagged[found ...] for every set lane j >= skip of m (the
// vector at index k); returns the new count.
template <class D>
HWY_INLINE size_t AppendFlaggedLanes(D d, hwy::HWY_NAMESPACE::Mask<D> m, size_t k, size_t skip, int32_t* flagged,
                                     size_t found) {
    namespace hn = hwy::HWY_NAMESPACE;
    if (hn::AllFalse(d, m)) return found;
    using T = hn::TFromD<D>;
    HWY_ALIGN T lane[HWY_MAX_BYTES / sizeof(T)];
    hn::Store(hn::VecFromMask(d, m), d, lane);
    const size_t lanes = hn::Lanes(d);
    for (size_t j = skip; j < lanes; ++j)
        if (lane[j] != 0) flagged[found++] = static_cast<int32_t>(k + j);
    return found;
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#endif
