// Lookups of 16-bit weights in short tables for the vector kernels, which
// have no 16-bit lane permute: the table is split into the low and the high
// bytes of its entries, in rows of sixteen, and looked up by byte shuffles
// within each 128-bit block. Included by the kernels' per-target
// compilation, once per instruction set.
#if defined(IRPROC_FRAME_BYTE_TABLE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef IRPROC_FRAME_BYTE_TABLE_INL_H_
#undef IRPROC_FRAME_BYTE_TABLE_INL_H_
#else
#define IRPROC_FRAME_BYTE_TABLE_INL_H_
#endif

#include <cstdint>
#include <type_traits>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {

#if HWY_TARGET != HWY_SCALAR

// The two steps every lookup below shares: index0 and index1 packed into the
// low and high bytes of 16-bit lanes, split into the entry within a row (low
// four bits) and the row; and the looked-up low and high bytes joined back
// into the entries of index0 and of index1.
template <class D16>
HWY_INLINE void ByteTableSplit(D16, hwy::HWY_NAMESPACE::Vec<D16> index0, hwy::HWY_NAMESPACE::Vec<D16> index1,
                               hwy::HWY_NAMESPACE::Vec<hwy::HWY_NAMESPACE::Repartition<uint8_t, D16>>& entry,
                               hwy::HWY_NAMESPACE::Vec<hwy::HWY_NAMESPACE::Repartition<uint8_t, D16>>& row) {
    namespace hn = hwy::HWY_NAMESPACE;
    const hn::Repartition<uint8_t, D16> du8;
    const auto index = hn::BitCast(du8, hn::Or(index0, hn::ShiftLeft<8>(index1)));
    entry = hn::And(index, hn::Set(du8, 15));
    row = hn::ShiftRight<4>(index);
}

template <class D16>
HWY_INLINE void ByteTableJoin(D16 du16, hwy::HWY_NAMESPACE::Vec<hwy::HWY_NAMESPACE::Repartition<uint8_t, D16>> lo,
                              hwy::HWY_NAMESPACE::Vec<hwy::HWY_NAMESPACE::Repartition<uint8_t, D16>> hi,
                              hwy::HWY_NAMESPACE::Vec<D16>& w0, hwy::HWY_NAMESPACE::Vec<D16>& w1) {
    namespace hn = hwy::HWY_NAMESPACE;
    const auto lo16 = hn::BitCast(du16, lo), hi16 = hn::BitCast(du16, hi);
    const auto lowByte = hn::Set(du16, 0x00FF);
    w0 = hn::Or(hn::And(lo16, lowByte), hn::ShiftLeft<8>(hi16));
    w1 = hn::Or(hn::ShiftRight<8>(lo16), hn::AndNot(lowByte, hi16));
}

// The entries of two vectors of indices (16-bit lanes, each below 256),
// looked up together in 8-bit lanes: index0 in the low and index1 in the
// high byte of each 16-bit lane, so that nothing crosses a lane. lowBytes
// and highBytes hold rows of sixteen bytes, row k for the indices 16 k ..
// 16 k + 15. The low four bits of an index pick the entry of its row, by
// byte lookups of the low and of the high byte, and the row (index / 16)
// selects one result; an index in no row below `rows` gives 0, and the high
// byte is 0 in every row from `highRows` on. Returns the entries of index0
// in w0 and of index1 in w1. Meant for row counts known at compile time:
// the loop then unrolls, each row compared with its own constant.
template <class D16>
HWY_INLINE void ByteTableLookup2(D16 du16, hwy::HWY_NAMESPACE::Vec<D16> index0, hwy::HWY_NAMESPACE::Vec<D16> index1,
                                 const uint8_t* lowBytes, const uint8_t* highBytes, int32_t rows, int32_t highRows,
                                 hwy::HWY_NAMESPACE::Vec<D16>& w0, hwy::HWY_NAMESPACE::Vec<D16>& w1) {
    namespace hn = hwy::HWY_NAMESPACE;
    const hn::Repartition<uint8_t, D16> du8;
    hn::Vec<decltype(du8)> entry, row;
    ByteTableSplit(du16, index0, index1, entry, row);
    auto lo = hn::Zero(du8), hi = lo;
    for (int32_t k = 0; k < rows; ++k) {
        const auto inRow = hn::Eq(row, hn::Set(du8, static_cast<uint8_t>(k)));
        lo = hn::IfThenElse(inRow, hn::TableLookupBytes(hn::LoadDup128(du8, lowBytes + 16 * k), entry), lo);
        if (k < highRows)
            hi = hn::IfThenElse(inRow, hn::TableLookupBytes(hn::LoadDup128(du8, highBytes + 16 * k), entry), hi);
    }
    ByteTableJoin(du16, lo, hi, w0, w1);
}

// The lookups of ByteTableLookup2 for a row count known at compile time,
// with the table rows taken once into vectors. On fixed-size vectors these
// stay in registers (or are reloaded whole), where a 128-bit row broadcast
// to the vector at every lookup would take a shuffle unit, which the lookups
// themselves need, and with the row loop unrolled without a test per row.
// kRows may exceed the table's rows if lowBytes has that many rows (rows
// past the table's last hold 0 and give 0, which no lane needs anyway);
// highBytes is read for its first highRows <= kRows rows only.
#if !HWY_HAVE_SCALABLE
template <int32_t kRows, class D8>
class ByteTableRows {
public:
    ByteTableRows(D8 du8, const uint8_t* lowBytes, const uint8_t* highBytes, int32_t highRows) : highRows_(highRows) {
        namespace hn = hwy::HWY_NAMESPACE;
        for (int32_t k = 0; k < kRows; ++k) {
            low_[k] = hn::LoadDup128(du8, lowBytes + 16 * k);
            high_[k] = k < highRows ? hn::LoadDup128(du8, highBytes + 16 * k) : hn::Zero(du8);
            number_[k] = hn::Set(du8, static_cast<uint8_t>(k));
        }
    }

    template <class D16>
    HWY_INLINE void Lookup2(D16 du16, hwy::HWY_NAMESPACE::Vec<D16> index0, hwy::HWY_NAMESPACE::Vec<D16> index1,
                            hwy::HWY_NAMESPACE::Vec<D16>& w0, hwy::HWY_NAMESPACE::Vec<D16>& w1) const {
        namespace hn = hwy::HWY_NAMESPACE;
        const D8 du8;
        hn::Vec<D8> entry, row;
        ByteTableSplit(du16, index0, index1, entry, row);
        auto lo = hn::Zero(du8), hi = lo;
        for (int32_t k = 0; k < kRows; ++k) {
            const auto inRow = hn::Eq(row, number_[k]);
            lo = hn::IfThenElse(inRow, hn::TableLookupBytes(low_[k], entry), lo);
            if (k < highRows_) hi = hn::IfThenElse(inRow, hn::TableLookupBytes(high_[k], entry), hi);
        }
        ByteTableJoin(du16, lo, hi, w0, w1);
    }

private:
    hwy::HWY_NAMESPACE::Vec<D8> low_[kRows], high_[kRows], number_[kRows];
    int32_t highRows_;
};
#else
// Scalable vectors cannot be kept in arrays: the rows are read at each
// lookup.
template <int32_t kRows, class D8>
class ByteTableRows {
public:
    ByteTableRows(D8, const uint8_t* lowBytes, const uint8_t* highBytes, int32_t highRows)
        : low_(lowBytes), high_(highBytes), highRows_(highRows) {}

    template <class D16>
    HWY_INLINE void Lookup2(D16 du16, hwy::HWY_NAMESPACE::Vec<D16> index0, hwy::HWY_NAMESPACE::Vec<D16> index1,
                            hwy::HWY_NAMESPACE::Vec<D16>& w0, hwy::HWY_NAMESPACE::Vec<D16>& w1) const {
        ByteTableLookup2(du16, index0, index1, low_, high_, kRows, highRows_, w0, w1);
    }

private:
    const uint8_t* low_;
    const uint8_t* high_;
    int32_t highRows_;
};
#endif

// Calls f(std::integral_constant<int32_t, K>()) with K the row count rows
// (1 .. 16) rounded up to even: the kRows of ByteTableRows, which then has
// at most one row more than the table.
template <class F>
HWY_INLINE void WithEvenRowCount(int32_t rows, F&& f) {
    switch ((rows + 1) / 2) {
        case 1: f(std::integral_constant<int32_t, 2>()); break;
        case 2: f(std::integral_constant<int32_t, 4>()); break;
        case 3: f(std::integral_constant<int32_t, 6>()); break;
        case 4: f(std::integral_constant<int32_t, 8>()); break;
        case 5: f(std::integral_constant<int32_t, 10>()); break;
        case 6: f(std::integral_constant<int32_t, 12>()); break;
        case 7: f(std::integral_constant<int32_t, 14>()); break;
        default: f(std::integral_constant<int32_t, 16>()); break;
    }
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#endif
