// Running-count scans of a histogram from either end: the bound searches of
// the tone mappers and the percentile searches of the detail filters.
#ifndef IRPROC_FRAME_HISTOGRAM_SCAN_H
#define IRPROC_FRAME_HISTOGRAM_SCAN_H

#include <cstdint>

namespace irproc {

// The first bin, walking up from bin 0, at which the running sum of the
// counts passed (that bin included) is >= count, compared as signed values:
// a count of 0 or less qualifies at bin 0. none when no bin qualifies. The
// running sum is 64-bit, so no total of bins x 2^32 can wrap.
inline int32_t FirstBinFromBelow(const uint32_t* hist, int32_t bins, int64_t count, int32_t none) {
    int64_t running = 0;
    for (int32_t bin = 0; bin < bins; ++bin) {
        running += hist[bin];
        if (running >= count) return bin;
    }
    return none;
}

// The same walking down from bin bins - 1.
inline int32_t FirstBinFromAbove(const uint32_t* hist, int32_t bins, int64_t count, int32_t none) {
    int64_t running = 0;
    for (int32_t bin = bins - 1; bin >= 0; --bin) {
        running += hist[bin];
        if (running >= count) return bin;
    }
    return none;
}

}  // namespace irproc

#endif
