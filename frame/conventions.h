// Conventions every routine of the library shares: frame sizes, the
// capacities of the static stores, clamping and the safe conversions used
// where out-of-range input would otherwise be undefined behaviour.
#ifndef IRPROC_FRAME_CONVENTIONS_H
#define IRPROC_FRAME_CONVENTIONS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "irproc.h"

namespace irproc {

// Frame-sized static stores hold this many entries (1280 x 1280).
constexpr int32_t FrameStoreCapacity = IRPROC_STORE_CAPACITY;
// Static stores with one value per 16 x 16 block hold this many blocks.
constexpr int32_t BlockStoreCapacity = IRPROC_BLOCK_STORE_CAPACITY;

// Pixel count of a width x height frame, or 0 for a frame that is empty or
// whose count does not fit a signed 32-bit integer. Every export returns at
// once when this is 0.
inline int32_t FramePixels(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    const int64_t n = static_cast<int64_t>(width) * height;
    return n > std::numeric_limits<int32_t>::max() ? 0 : static_cast<int32_t>(n);
}

template <class T>
constexpr T Clamp(T v, T lo, T hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Nearest valid odd window or kernel size: below 1 gives 1, an even k gives k + 1.
inline int32_t NearestOddSize(int32_t k) {
    if (k < 1) return 1;
    if (k % 2 == 0) return k == std::numeric_limits<int32_t>::max() ? k : k + 1;
    return k;
}

// Truncation toward zero of a floating value into int32, as a C cast does for
// in-range values; out-of-range values saturate and NaN gives 0 instead of
// being undefined.
template <class F>
inline int32_t TruncToInt32(F v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<F>(2147483648.0)) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<F>(-2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// A 64-bit intermediate brought back into int32, saturating.
inline int32_t SaturateToInt32(int64_t v) {
    return static_cast<int32_t>(Clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                               std::numeric_limits<int32_t>::max()));
}

// The one argument for every quotient the library takes in double precision
// where the arithmetic asks for the integer quotient (or the other way
// round): for whole numbers n and d with |n| < 2^53, 1 <= d <= 2^36 and
// |n / d| < 2^16, truncating the correctly rounded double quotient gives the
// integer quotient n / d (truncated toward zero). Both convert exactly. A
// quotient that is a whole number is exact. Any other lies at least 1 / d >=
// 2^-36 from the whole numbers on either side, while the rounding moves it
// by at most half the spacing of doubles below 2^16, 2^-38: it stays
// strictly between the same two whole numbers and truncates the same way.
// Each caller states the bounds of its n and d.
inline int32_t TruncatedQuotient(double n, double d) { return static_cast<int32_t>(n / d); }

// Every fast path of the library sits beside its plain reference (a function
// of the same family, named ...Reference) and chooses between them in one
// place in its family's file, by this constant. A build with
// IRPROC_REFERENCE_ONLY defined takes the references alone.
#ifdef IRPROC_REFERENCE_ONLY
constexpr bool FastPathsEnabled = false;
#else
constexpr bool FastPathsEnabled = true;
#endif

// Puts a process-wide record or array back to its value at library load:
// all zero, as every static store of the library is then (none has member
// defaults). Cleared in place, so a store of megabytes needs no temporary.
template <class T>
void ZeroStore(T& store) {
    static_assert(std::is_trivially_copyable<T>::value, "a static store is plain data");
    std::memset(static_cast<void*>(&store), 0, sizeof(T));
}

}  // namespace irproc

#endif
