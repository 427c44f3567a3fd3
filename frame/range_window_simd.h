// Vector kernels of the range window smoothing one row high (see
// frame/range_weights.h), dispatched at run time to the best instruction
// set of the CPU.
#ifndef IRPROC_FRAME_RANGE_WINDOW_SIMD_H
#define IRPROC_FRAME_RANGE_WINDOW_SIMD_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// The weights a row kernel evaluates in vector lanes: either a straight
// line, clamp(base - slope x min(d, beyond), 0, 4096) and 0 at d >= beyond
// (StripeLinearWeight), or a table, table16[min(d, lastIndex)].
struct RowWindowWeights {
    const uint16_t* table16;  // null for the line
    uint16_t lastIndex;
    int16_t slope, base;
    uint16_t beyond;
    int32_t largest;  // no weight is larger
    int32_t reach;    // every d > reach weighs 0
    int32_t maxTerm;  // no d x weight(d) is larger
    // For a table whose weights are 0 past index 254 (reach <= 254): its
    // entries 0 .. 255 as byte tables of 16 entries, row k holding indices
    // 16 k .. 16 k + 15: lowBytes[16 k + e] and highBytes[16 k + e] are the
    // low and high byte of table16[16 k + e] (0 past reach). byteRows rows
    // (reach / 16 + 1) and highRows rows (the last with a high byte above 0,
    // plus 1) are read; every index of a row >= byteRows weighs 0. byteRows
    // is 0 where the entries are read one by one.
    const uint8_t* lowBytes;
    const uint8_t* highBytes;
    int32_t byteRows, highRows;
};

// Room for the byte tables of RowWindowWeights: 256 low bytes, then 256 high
// bytes.
using RowWindowByteTables = uint8_t[512];

// Sets the byte tables of a table's weights (table16 not null) into
// `storage`, which must outlive every use of `w`, when every index past 254
// weighs 0: then every difference d of the row kernel, taken as min(d, 255),
// reads entry table16[min(d, lastIndex)] from them, because an index past
// reach weighs 0 either way (past lastIndex the last entry stands for every
// larger d, and it lies at or before reach only when it is not 0).
inline void DescribeRowWindowBytes(RowWindowWeights& w, RowWindowByteTables& storage) {
    w.byteRows = 0;
    if (w.table16 == nullptr || w.reach > 254) return;
    w.lowBytes = storage;
    w.highBytes = storage + 256;
    w.highRows = 0;
    for (int32_t i = 0; i < 256; ++i) {
        const uint16_t e = i <= w.reach ? w.table16[i] : uint16_t{0};
        storage[i] = static_cast<uint8_t>(e & 0xFF);
        storage[256 + i] = static_cast<uint8_t>(e >> 8);
        if (e >> 8 != 0) w.highRows = i / 16 + 1;
    }
    w.byteRows = w.reach / 16 + 1;
}

// Largest half width the row kernel takes (its pair buffer holds one row of
// pair weights per distance).
constexpr int32_t RowWindowSimdMaxHalf = 32;

// Whether the row kernel is exact for these weights and half width hx: every
// weight fits int16 (largest <= 32767), every difference that weighs
// anything fits int16 (reach <= 32767), and a window's sums stay in int32:
// with W = sum of weights <= (2 hx + 1) largest and D = sum of (v - c) x w,
// |D| <= 2 hx x maxTerm, and |D| + W < 2^31.
inline int64_t RowWindowSumBound(const RowWindowWeights& w, int32_t hx) {
    return 2 * static_cast<int64_t>(hx) * w.maxTerm + (2 * static_cast<int64_t>(hx) + 1) * w.largest;
}
inline bool RowWindowSimdFits(const RowWindowWeights& w, int32_t hx) {
    return hx >= 0 && hx <= RowWindowSimdMaxHalf && w.largest >= 0 && w.largest <= 32767 && w.reach >= 0 &&
           w.reach <= 32767 && w.maxTerm >= 0 && RowWindowSumBound(w, hx) < (int64_t{1} << 31);
}

// One row of the window mean: output x (0 .. width - 1) is the window of
// 2 hx + 1 cells centred on padded[hx + x], where `padded` holds width + 2 hx
// samples (the row with whatever its edge rule puts past each end):
// smoothed[x] = S / W (the centre when W = 0) and meanWeight[x] = W / (2 hx +
// 1), truncated, S and W being the window's sums of v x w and w. Only for
// weights that RowWindowSimdFits. pairs: scratch of hx x (width + 2 hx)
// entries. With flagFrom >= 0, meanWeight[x] is instead 1 where W >=
// flagFrom and 0 elsewhere (W >= (t + 1) x area is W / area > t).
void RowWindowSimd(const uint16_t* padded, int32_t width, int32_t hx, const RowWindowWeights& weights,
                   uint16_t* pairs, uint16_t* smoothed, uint16_t* meanWeight, int32_t flagFrom);

}  // namespace irproc

#endif
