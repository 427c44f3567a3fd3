// Vector kernels of the AGC statistics, compiled for every instruction set
// the library dispatches between.
#ifndef IRPROC_TONEMAP_AGC_STATISTICS_SIMD_H
#define IRPROC_TONEMAP_AGC_STATISTICS_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// Sum, smallest and largest of n samples (n >= 1).
struct AgcSampleSummary {
    uint64_t sum;
    uint16_t low, high;
};
AgcSampleSummary AgcSummarizeSamplesSimd(const uint16_t* samples, size_t n);

}  // namespace irproc

#endif
