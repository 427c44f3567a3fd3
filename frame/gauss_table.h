// Gaussian range-weight tables of the stripe and detail filters (4096 = weight 1).
#ifndef IRPROC_FRAME_GAUSS_TABLE_H
#define IRPROC_FRAME_GAUSS_TABLE_H

#include <cmath>
#include <cstdint>

namespace irproc {

// Fills table[0 .. entries - 1] with the Gaussian weight of each grey-level
// difference i: exp(i^2 / D) * 4096 + 0.5, truncated, where D = -2 sigma^2
// and the quotient is taken in double precision. Entry 0 is 4096.
// D is the signed 32-bit value -2 * sigma * sigma for |sigma| <= 32767; a
// larger sigma, whose D does not fit 32 bits, gets its D in 64 bits instead
// of a wrapped one. sigma 0 (no usable weight at all) acts as 1; a negative
// sigma gives the table of |sigma|.
inline void BuildStripeGaussTable(uint16_t* table, int32_t entries, int32_t sigma) {
    if (sigma == 0) sigma = 1;
    const int64_t s = sigma;
    const double d = -2.0 * static_cast<double>(s * s);
    for (int32_t i = 0; i < entries; ++i) {
        const double e = std::exp(static_cast<double>(static_cast<int64_t>(i) * i) / d) * 4096.0 + 0.5;
        table[i] = static_cast<uint16_t>(e);  // e lies in [0.5, 4096.5]
    }
}

}  // namespace irproc

#endif
