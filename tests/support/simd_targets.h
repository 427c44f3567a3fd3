// Runs a check once per SIMD instruction set the library's fast paths were
// compiled for and this CPU has (AVX-512, AVX2, SSE4, ... on x86; SVE, NEON
// on Arm; the one-lane scalar form where compiled), so that a comparison of a
// fast path with its plain reference covers every form the library may pick
// at run time, not only the best one.
#ifndef IRPROC_TESTS_SUPPORT_SIMD_TARGETS_H
#define IRPROC_TESTS_SUPPORT_SIMD_TARGETS_H

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace irproc_test {

// check(name) runs with the library's dispatch held to one instruction set;
// failures name it. The CPU's own choice is restored afterwards.
template <class Check>
void ForEachSimdTarget(Check check) {
    for (const int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        check(hwy::TargetName(target));
    }
    hwy::SetSupportedTargetsForTest(0);
}

// Row widths for comparisons of vector kernels: 1 .. 70 (shorter and longer
// than every vector, none a multiple of all of them), 127 .. 131 and a
// sensor row of 640.
inline std::vector<int> SimdTestWidths() {
    std::vector<int> widths(70);
    std::iota(widths.begin(), widths.end(), 1);
    for (int w : {127, 128, 129, 130, 131, 640}) widths.push_back(w);
    return widths;
}

}  // namespace irproc_test

#endif
