// The statistics' pass over the samples in vector lanes: 16-bit minimum and
// maximum, and the sum in 32-bit lanes (each takes two samples per vector,
// emptied into 64-bit lanes before it can wrap), which is exact.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tonemap/agc_statistics_simd.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "tonemap/agc_statistics_simd.h"

#include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

AgcSampleSummary AgcSummarizeSamplesKernel(const uint16_t* samples, size_t n) {
    AgcSampleSummary out{0, samples[0], samples[0]};
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> d16;
    const hn::Repartition<uint32_t, decltype(d16)> d32;
    const hn::Repartition<uint64_t, decltype(d16)> d64;
    const size_t lanes = hn::Lanes(d16);
    const auto low16 = hn::Set(d32, 0xFFFFu);
    const auto low32 = hn::Set(d64, 0xFFFFFFFFull);
    auto low = hn::Set(d16, samples[0]), high = low;
    auto total = hn::Zero(d64);
    // A 32-bit lane gains at most 2 x 65535 per vector: 16384 vectors stay
    // below 2^32.
    constexpr size_t kBlock = 16384;
    while (i + lanes <= n) {
        auto sum32 = hn::Zero(d32);
        const size_t stop = std::min(n - (n - i) % lanes, i + kBlock * lanes);
        for (; i < stop; i += lanes) {
            const auto v = hn::LoadU(d16, samples + i);
            low = hn::Min(low, v);
            high = hn::Max(high, v);
            const auto pairs = hn::BitCast(d32, v);
            sum32 = hn::Add(sum32, hn::Add(hn::And(pairs, low16), hn::ShiftRight<16>(pairs)));
        }
        const auto quads = hn::BitCast(d64, sum32);
        total = hn::Add(total, hn::Add(hn::And(quads, low32), hn::ShiftRight<32>(quads)));
    }
    out.sum = hn::GetLane(hn::SumOfLanes(d64, total));
    out.low = hn::GetLane(hn::MinOfLanes(d16, low));
    out.high = hn::GetLane(hn::MaxOfLanes(d16, high));
#endif
    for (; i < n; ++i) {
        out.sum += samples[i];
        out.low = std::min(out.low, samples[i]);
        out.high = std::max(out.high, samples[i]);
    }
    return out;
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {
HWY_EXPORT(AgcSummarizeSamplesKernel);
AgcSampleSummary AgcSummarizeSamplesSimd(const uint16_t* samples, size_t n) {
    return HWY_DYNAMIC_DISPATCH(AgcSummarizeSamplesKernel)(samples, n);
}
}  // namespace irproc
#endif
