// Vector kernels of the shading removal (shading_removal_simd.h), compiled
// once per instruction set and chosen at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "defect/shading_removal_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#include "defect/shading_removal_simd.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The sums of a block, vector by vector. The widening multiply-accumulate
// adds to each 32-bit lane the products of (at most) two 16-bit lane pairs;
// which pairs go to which lane differs between instruction sets, but a block
// is a whole number of vectors, so only the total over all lanes is used,
// and that is the sum over the block's pixels whatever the arrangement.
// With y' = y - 32768 in int16, x * y = x * y' + 32768 x and
// y = y' + 32768, so four products of int16 lanes give the four sums:
// x * 1, y' * 1, x * x and x * y'. With |x| <= M <= 32767 (a deviation of
// -32768 is left to the plain code) a step adds at most 2 * 32768,
// 2 * 32768, 2 M^2 and 2 * 32768 M to a lane, each at most 2147418112 < 2^31;
// the lanes are emptied into 64-bit totals before the steps since the last
// emptying could add up to more than 2^31 - 1, so no lane ever overflows.
bool ShadingBlockRowSumsKernel(const uint16_t* image, const int16_t* dev, size_t stride, int32_t side,
                               int32_t across, int64_t* sums) {
    const hn::ScalableTag<int16_t> d16;
    const hn::RebindToUnsigned<decltype(d16)> du16;
    const hn::RepartitionToWide<decltype(d16)> d32;
    using V32 = hn::Vec<decltype(d32)>;
    const size_t lanes = hn::Lanes(d16);
    const size_t width = static_cast<size_t>(side) * static_cast<size_t>(across);
    if (static_cast<size_t>(side) % lanes != 0) return false;

    // The largest deviation of the block row bounds the products.
    auto lo = hn::Set(d16, 32767), hi = hn::Set(d16, -32768);
    for (int32_t v = 0; v < side; ++v) {
        const int16_t* const row = dev + static_cast<size_t>(v) * stride;
        for (size_t i = 0; i < width; i += lanes) {
            const auto x = hn::LoadU(d16, row + i);
            lo = hn::Min(lo, x);
            hi = hn::Max(hi, x);
        }
    }
    const int32_t least = hn::GetLane(hn::MinOfLanes(d16, lo)), most = hn::GetLane(hn::MaxOfLanes(d16, hi));
    if (least == -32768) return false;
    const int64_t m = most > -least ? most : -least;
    int64_t step = 2 * 32768;
    if (2 * m * m > step) step = 2 * m * m;
    if (2 * 32768 * m > step) step = 2 * 32768 * m;
    const int64_t stepsPerEmptying = (int64_t{2147483647}) / step;  // at least 1

    const auto ones = hn::Set(d16, 1);
    const auto bias = hn::Set(du16, 0x8000);
    HWY_ALIGN int32_t lane[HWY_MAX_BYTES / sizeof(int32_t)];
    const size_t lanes32 = hn::Lanes(d32);
    // Adds the lanes of a and b to total, each as a 64-bit value (two lanes
    // may together pass 2^31 - 1).
    auto addLanes = [&](V32 a, V32 b, int64_t& total) {
        hn::Store(a, d32, lane);
        for (size_t j = 0; j < lanes32; ++j) total += lane[j];
        hn::Store(b, d32, lane);
        for (size_t j = 0; j < lanes32; ++j) total += lane[j];
    };
    for (int32_t b = 0; b < across; ++b) {
        int64_t total[4] = {0, 0, 0, 0};
        // Two accumulators for each sum (SVE vectors cannot form arrays).
        V32 x0 = hn::Zero(d32), x1 = x0, xx0 = x0, xx1 = x0, y0 = x0, y1 = x0, xy0 = x0, xy1 = x0;
        int64_t steps = 0;
        for (int32_t v = 0; v < side; ++v) {
            const size_t rowStart = static_cast<size_t>(v) * stride + static_cast<size_t>(b) * static_cast<size_t>(side);
            for (size_t i = 0; i < static_cast<size_t>(side); i += lanes) {
                if (steps == stepsPerEmptying) {
                    addLanes(x0, x1, total[0]);
                    addLanes(xx0, xx1, total[1]);
                    addLanes(y0, y1, total[2]);
                    addLanes(xy0, xy1, total[3]);
                    x0 = x1 = xx0 = xx1 = y0 = y1 = xy0 = xy1 = hn::Zero(d32);
                    steps = 0;
                }
                const auto x = hn::LoadU(d16, dev + rowStart + i);
                const auto y = hn::BitCast(d16, hn::Xor(hn::LoadU(du16, image + rowStart + i), bias));
                x0 = hn::ReorderWidenMulAccumulate(d32, x, ones, x0, x1);
                xx0 = hn::ReorderWidenMulAccumulate(d32, x, x, xx0, xx1);
                y0 = hn::ReorderWidenMulAccumulate(d32, y, ones, y0, y1);
                xy0 = hn::ReorderWidenMulAccumulate(d32, x, y, xy0, xy1);
                ++steps;
            }
        }
        addLanes(x0, x1, total[0]);
        addLanes(xx0, xx1, total[1]);
        addLanes(y0, y1, total[2]);
        addLanes(xy0, xy1, total[3]);
        const int64_t area = static_cast<int64_t>(side) * side;
        sums[4 * b + 0] = total[0];
        sums[4 * b + 1] = total[1];
        sums[4 * b + 2] = total[2] + 32768 * area;
        sums[4 * b + 3] = total[3] + 32768 * total[0];
    }
    return true;
}

// In double lanes, in the order of the plain code: the product, then the
// difference; the clamp to [0, 65535] before the truncating conversion gives
// what the plain branches give for every finite value.
void ShadingSubtractKernel(uint16_t* image, const int16_t* dev, size_t n, double k) {
    const hn::ScalableTag<double> dd;
    const hn::Rebind<int32_t, decltype(dd)> d32;
    const hn::Rebind<int16_t, decltype(dd)> d16;
    const hn::Rebind<uint16_t, decltype(dd)> du16;
    const size_t lanes = hn::Lanes(dd);
    const auto kv = hn::Set(dd, k);
    const auto zero = hn::Zero(dd);
    const auto top = hn::Set(dd, 65535.0);
    size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto x = hn::PromoteTo(dd, hn::PromoteTo(d32, hn::LoadU(d16, dev + i)));
        const auto y = hn::PromoteTo(dd, hn::PromoteTo(d32, hn::LoadU(du16, image + i)));
        const auto v = hn::Min(hn::Max(hn::Sub(y, hn::Mul(x, kv)), zero), top);
        // Truncating conversions: v is in [0, 65535].
        hn::StoreU(hn::DemoteTo(du16, hn::DemoteTo(d32, v)), du16, image + i);
    }
    for (; i < n; ++i) {
        const double v = static_cast<double>(image[i]) - static_cast<double>(dev[i]) * k;
        image[i] = v >= 0.0 ? (v <= 65535.0 ? static_cast<uint16_t>(v) : uint16_t{65535}) : uint16_t{0};
    }
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {
HWY_EXPORT(ShadingBlockRowSumsKernel);
HWY_EXPORT(ShadingSubtractKernel);
bool ShadingBlockRowSumsSimd(const uint16_t* image, const int16_t* dev, size_t stride, int32_t side, int32_t across,
                             int64_t* sums) {
    return HWY_DYNAMIC_DISPATCH(ShadingBlockRowSumsKernel)(image, dev, stride, side, across, sums);
}
void ShadingSubtractSimd(uint16_t* image, const int16_t* dev, size_t n, double k) {
    HWY_DYNAMIC_DISPATCH(ShadingSubtractKernel)(image, dev, n, k);
}
}  // namespace irproc
#endif
