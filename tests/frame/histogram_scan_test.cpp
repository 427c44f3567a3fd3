/*
 * Pins down the two scans that add up histogram bins from either end until the running count
 * reaches a target, returning that bin's index, or the caller's fallback value when the total
 * falls short.
 */
#include "frame/histogram_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using irproc::FirstBinFromAbove;
using irproc::FirstBinFromBelow;

TEST(HistogramScan, FirstBinWhereTheRunningCountReachesTheTarget) {
    const std::vector<uint32_t> h = {0, 3, 0, 2, 5, 0};
    struct Case {
        int64_t count;
        int32_t below, above;
    };
    const Case cases[] = {
        {-7, 0, 5},  // any count <= 0 qualifies at the first bin examined
        {0, 0, 5},  {1, 1, 4},  {3, 1, 4},  {4, 3, 4},
        {5, 3, 4},  {6, 4, 3},  {8, 4, 1},  {10, 4, 1},
        {11, -1, -1},  // more than the total: none
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstBinFromBelow(h.data(), 6, c.count, -1), c.below) << c.count;
        EXPECT_EQ(FirstBinFromAbove(h.data(), 6, c.count, -1), c.above) << c.count;
    }
    EXPECT_EQ(FirstBinFromBelow(h.data(), 6, 11, 42), 42);
}

TEST(HistogramScan, RunningSumDoesNotWrapAt32Bits) {
    // The first two bins sum to 0x1FFFFFFFE; a 32-bit sum would hold 0xFFFFFFFE there and miss the
    // target at bin 1.
    const std::vector<uint32_t> h = {0xFFFFFFFFu, 0xFFFFFFFFu, 1};
    EXPECT_EQ(FirstBinFromBelow(h.data(), 3, int64_t{0x1FFFFFFFE}, -1), 1);
    EXPECT_EQ(FirstBinFromAbove(h.data(), 3, int64_t{0x100000000}, -1), 1);
    EXPECT_EQ(FirstBinFromBelow(h.data(), 3, int64_t{0x1FFFFFFFF}, -1), 2);
}

}  // namespace
