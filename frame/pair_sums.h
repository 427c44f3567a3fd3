// Window sums built from pairs of cells: the range smoothings weigh a cell by
// a function of its difference to the window's centre, which is the same
// whichever of the two is the centre, so each pair of cells that share a
// window is weighed once and its terms go to the sums of both windows.
// Integer sums do not depend on the order of their terms, so the results are
// those of summing every window cell by cell.
#ifndef IRPROC_FRAME_PAIR_SUMS_H
#define IRPROC_FRAME_PAIR_SUMS_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// weight[j] = weightOf(indexOf(|a[j] - b[j]|)) for j < n: the differences,
// brought into the weights' domain by indexOf, in a loop of their own, which
// vectorises; then the weights (which vectorise too when they need no
// table). W holds every value indexOf and weightOf give.
template <class W, class IndexOf, class WeightOf>
void PairWeights(const uint16_t* a, const uint16_t* b, size_t n, const IndexOf& indexOf, const WeightOf& weightOf,
                 W* weight) {
    for (size_t j = 0; j < n; ++j) {
        const uint16_t d = static_cast<uint16_t>(a[j] > b[j] ? a[j] - b[j] : b[j] - a[j]);  // 16-bit lanes
        weight[j] = static_cast<W>(indexOf(d));
    }
    for (size_t j = 0; j < n; ++j) weight[j] = static_cast<W>(weightOf(weight[j]));
}

// The indexOf of a weight function defined for every difference.
struct AnyDifference {
    uint16_t operator()(uint16_t d) const { return d; }
};
// The indexOf of a table of Entries weights whose last entry stands for
// every larger difference.
template <uint16_t Entries>
struct TableIndex {
    uint16_t operator()(uint16_t d) const { return d < Entries - 1 ? d : uint16_t{Entries - 1}; }
};

// What a window's sums hold: the sum S of its samples times their weights,
// or the sum D of their deviations from the centre times their weights
// (D = S - c W, an integer identity); and always the total weight W.
enum class PairSum { Samples, Deviations };

// (b - a) x p, the deviation term of a pair for the window of a. With 16-bit
// weights it is formed as b x p - a x p, two widening 16 x 16-bit products
// (cheaper in vector lanes than one 32-bit product); otherwise as one
// product. Both are the same value in a signed Acc that holds them and the
// same value modulo the width of an unsigned one.
template <class W, class Acc>
inline Acc DeviationTerm(uint16_t a, uint16_t b, Acc p) {
    if constexpr (sizeof(W) == 2)
        return static_cast<Acc>(b) * p - static_cast<Acc>(a) * p;
    else
        return (static_cast<Acc>(b) - static_cast<Acc>(a)) * p;
}

// The share of the pairs (own[j], other[j]) of weight p = weight[j] that goes
// to the window of own[j]: p to total[j], and other[j] x p (Samples) or
// (other[j] - own[j]) x p (Deviations) to sum[j]. Acc holds every term and
// sum; with a signed Acc the caller keeps them in range, with an unsigned
// one they are formed modulo its width, which gives the same sums modulo
// that width. sum and total are arrays of their own, apart from each other
// and from the samples and weights.
template <PairSum Form, class Acc, class W>
void AddPairShare(const uint16_t* __restrict own, const uint16_t* __restrict other, const W* __restrict weight,
                  size_t n, Acc* __restrict sum, Acc* __restrict total) {
    for (size_t j = 0; j < n; ++j) {
        const Acc p = static_cast<Acc>(weight[j]);
        if constexpr (Form == PairSum::Deviations)
            sum[j] += DeviationTerm<W>(own[j], other[j], p);
        else
            sum[j] += static_cast<Acc>(other[j]) * p;
        total[j] += p;
    }
}

// Both shares of the pairs (a[j], b[j]) in one pass: a's window gets what
// AddPairShare(a, b) gives it and b's what AddPairShare(b, a) gives it. The
// four sums must be arrays of their own, apart from each other and from the
// samples and weights (for pairs within one line, whose windows share the
// arrays, take the two shares one after the other).
template <PairSum Form, class Acc, class W>
void AddPairTerms(const uint16_t* __restrict a, const uint16_t* __restrict b, const W* __restrict weight, size_t n,
                  Acc* __restrict sumA, Acc* __restrict totalA, Acc* __restrict sumB, Acc* __restrict totalB) {
    for (size_t j = 0; j < n; ++j) {
        const Acc p = static_cast<Acc>(weight[j]);
        if constexpr (Form == PairSum::Deviations) {
            const Acc q = DeviationTerm<W>(a[j], b[j], p);
            sumA[j] += q;
            sumB[j] -= q;
        } else {
            sumA[j] += static_cast<Acc>(b[j]) * p;
            sumB[j] += static_cast<Acc>(a[j]) * p;
        }
        totalA[j] += p;
        totalB[j] += p;
    }
}

}  // namespace irproc

#endif
