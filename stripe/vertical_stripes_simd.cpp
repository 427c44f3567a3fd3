// Vector kernels of the vertical stripe removal. Compiled once per
// instruction set (Highway's foreach_target) and chosen at run time.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each instruction set it compiles, with HWY_TARGET
// set to that set, so the string must resolve from the include root and has to change if the file
// moves.
#define HWY_TARGET_INCLUDE "stripe/vertical_stripes_simd.cpp"  // NOLINT
#include "hwy/foreach_target.h"                               // IWYU pragma: keep
#include "hwy/highway.h"

#include "frame/floor_div-inl.h"
#include "stripe/vertical_stripes_simd.h"

// Code up to HWY_AFTER_NAMESPACE is compiled with the current target's instructions enabled. Each
// pass puts its copies in a different HWY_NAMESPACE, which keeps the equally named kernels from
// colliding at link time.
HWY_BEFORE_NAMESPACE();
namespace irproc {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;


// One pixel of AccumulateResidualRowSimd.
inline void AccumulatePixel(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight, size_t x,
                            int32_t above, bool wrap, int32_t limit, int32_t* sum, int32_t* count, int32_t* weight) {
    const int32_t m = meanWeight[x];
    // The comparison is signed 32-bit, so above = -1 lets a pixel of meanWeight 0 take part and
    // above = 65535 rejects every pixel.
    if (m <= above) return;
    int32_t r = static_cast<int32_t>(frame[x]) - static_cast<int32_t>(smoothed[x]);
    // Wrapping has to come before the clamp because it can flip the sign: a difference of 40000
    // becomes 40000 - 65536 = -25536, which a limit of 100 turns into -100 and not +100.
    if (wrap) r = ((r + 32768) & 0xFFFF) - 32768;
    sum[x] += r < -limit ? -limit : (r > limit ? limit : r);
    count[x] += 1;
    if (weight != nullptr) weight[x] += m;
}

// Adds one row to the running column totals without clearing them, so the caller zeroes them
// before the first row. The totals are 32-bit and a row can add 65535 to weight: 32768 such rows
// still fit, one more could overflow. weight may be null when the caller does not need the
// meanWeight total.
void AccumulateResidualRowKernel(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                                 size_t width, int32_t above, bool wrap, int32_t limit, int32_t* sum, int32_t* count,
                                 int32_t* weight) {
    size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    // The vector part splits each 16-bit vector into two halves, which the one-lane scalar target
    // cannot do; there the loop at the end handles the whole row.
    const hn::ScalableTag<uint16_t> du16;
    const hn::RebindToSigned<decltype(du16)> di16;
    const hn::Half<decltype(du16)> dh16;
    const hn::Half<decltype(di16)> dhi16;
    // As many 32-bit lanes as half a 16-bit vector has, so each loaded vector of pixels becomes
    // two calls of add, at x and at x + half.
    const hn::Rebind<int32_t, decltype(dh16)> di32;
    const size_t lanes = hn::Lanes(du16), half = lanes / 2;
    const auto aboveV = hn::Set(di32, above);
    const auto hiV = hn::Set(di32, limit), loV = hn::Set(di32, -limit);
    const auto one = hn::Set(di32, 1);
    // Lanes of one half: residuals r and meanWeights m of pixels x0 ..
    // x0 + half - 1.
    auto add = [&](size_t x0, hn::Vec<decltype(di32)> r, hn::Vec<decltype(di32)> m) {
        // Rejected lanes stay in the flow and contribute zero to all three totals, which matches
        // the early return of AccumulatePixel without a branch.
        const auto takes = hn::Gt(m, aboveV);
        const auto clamped = hn::Min(hn::Max(r, loV), hiV);
        hn::StoreU(hn::Add(hn::LoadU(di32, sum + x0), hn::IfThenElseZero(takes, clamped)), di32, sum + x0);
        hn::StoreU(hn::Add(hn::LoadU(di32, count + x0), hn::IfThenElseZero(takes, one)), di32, count + x0);
        if (weight != nullptr)
            hn::StoreU(hn::Add(hn::LoadU(di32, weight + x0), hn::IfThenElseZero(takes, m)), di32, weight + x0);
    };
    for (; x + lanes <= width; x += lanes) {
        const auto f = hn::LoadU(du16, frame + x), s = hn::LoadU(du16, smoothed + x);
        const auto m = hn::LoadU(du16, meanWeight + x);
        // Widened as unsigned and only then viewed as signed, so a meanWeight of 65535 stays 65535
        // and does not turn into -1.
        const auto mLo = hn::BitCast(di32, hn::PromoteTo(hn::RebindToUnsigned<decltype(di32)>(), hn::LowerHalf(dh16, m)));
        const auto mHi = hn::BitCast(di32, hn::PromoteTo(hn::RebindToUnsigned<decltype(di32)>(), hn::UpperHalf(dh16, m)));
        if (wrap) {
            // The 16-bit difference modulo 2^16, read as signed.
            const auto r = hn::BitCast(di16, hn::Sub(f, s));
            // Here the widening is signed: the 16-bit difference already holds the wrapped
            // residual, and sign extension keeps its value.
            add(x, hn::PromoteTo(di32, hn::LowerHalf(dhi16, r)), mLo);
            add(x + half, hn::PromoteTo(di32, hn::UpperHalf(dhi16, r)), mHi);
        } else {
            // Without wrapping the difference spans -65535 .. 65535, which does not fit 16 bits,
            // so both operands are widened before the subtraction.
            const hn::RebindToUnsigned<decltype(di32)> du32;
            const auto rLo = hn::Sub(hn::BitCast(di32, hn::PromoteTo(du32, hn::LowerHalf(dh16, f))),
                                     hn::BitCast(di32, hn::PromoteTo(du32, hn::LowerHalf(dh16, s))));
            const auto rHi = hn::Sub(hn::BitCast(di32, hn::PromoteTo(du32, hn::UpperHalf(dh16, f))),
                                     hn::BitCast(di32, hn::PromoteTo(du32, hn::UpperHalf(dh16, s))));
            add(x, rLo, mLo);
            add(x + half, rHi, mHi);
        }
    }
#endif
    // Takes the last pixels that do not fill a vector, so nothing past width is read or written.
    // It has to give the same integers as the vector loop, or results would depend on the column's
    // position and on the CPU.
    for (; x < width; ++x) AccumulatePixel(frame, smoothed, meanWeight, x, above, wrap, limit, sum, count, weight);
}

// Corrects the frame in place, applying the same two per-column values to every row; rows are
// contiguous, width samples apart. The offset's sign is split between two unsigned arrays, which
// lets saturating 16-bit arithmetic do the clamping. With maxValue 1023, a sample of 1000 with add
// 50 ends at 1023, and a sample of 10 with subtract 25 ends at 0.
void CorrectColumnsKernel(uint16_t* image, size_t width, size_t height, const uint16_t* subtract, const uint16_t* add,
                          uint16_t maxValue) {
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> du16;
    const size_t lanes = hn::Lanes(du16);
    const auto top = hn::Set(du16, maxValue);
#endif
    for (size_t y = 0; y < height; ++y) {
        uint16_t* row = image + y * width;
        size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
        for (; x + lanes <= width; x += lanes) {
            const auto v = hn::SaturatedAdd(hn::LoadU(du16, row + x), hn::LoadU(du16, add + x));
            hn::StoreU(hn::Min(hn::SaturatedSub(v, hn::LoadU(du16, subtract + x)), top), du16, row + x);
        }
#endif
        for (; x < width; ++x) {
            int32_t v = static_cast<int32_t>(row[x]) + add[x];
            // Reproduces the saturating add of the vector loop, which matters if a column has both
            // values nonzero: 65500 + 100 stops at 65535, and subtracting 50 then gives 65485.
            v = v > 65535 ? 65535 : v;
            v -= subtract[x];
            v = v < 0 ? 0 : v;
            row[x] = static_cast<uint16_t>(v > maxValue ? maxValue : v);
        }
    }
}

// Subtracts a signed offset per pixel in place, with the result held in 0 .. 65535. Only the count
// n matters, so a whole frame can be passed as one run.
void CorrectPixelsKernel(uint16_t* image, const int16_t* offset, size_t n) {
    size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> du16;
    const hn::RebindToSigned<decltype(du16)> di16;
    const size_t lanes = hn::Lanes(du16);
    for (; i + lanes <= n; i += lanes) {
        const auto o = hn::LoadU(di16, offset + i);
        const auto negative = hn::Lt(o, hn::Zero(di16));
        // A negative offset is added (its magnitude, up to 32768, as a
        // 16-bit unsigned value), a positive one subtracted, both saturating.
        const auto up = hn::BitCast(du16, hn::IfThenElseZero(negative, hn::Neg(o)));
        // At least one of up and down is zero in each lane, so the saturating add and subtract
        // cannot disturb each other. An offset of -32768 negates to the same bits, which read as
        // unsigned are the wanted 32768.
        const auto down = hn::BitCast(du16, hn::IfThenZeroElse(negative, o));
        hn::StoreU(hn::SaturatedSub(hn::SaturatedAdd(hn::LoadU(du16, image + i), up), down), du16, image + i);
    }
#endif
    for (; i < n; ++i) {
        const int32_t v = static_cast<int32_t>(image[i]) - offset[i];
        image[i] = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
    }
}


// Prepares one row for the sliding window: the wrapped residual and a 0/1 flag per pixel, both
// zero where the pixel does not qualify. SlideColumnSumsKernel can then add or subtract the row
// without looking at meanWeight again.
void QualifiedResidualRowKernel(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                                size_t width, int32_t above, int16_t* residual, uint8_t* takes) {
    size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<uint16_t> du16;
    const hn::RebindToSigned<decltype(du16)> di16;
    const hn::Rebind<uint8_t, decltype(du16)> du8;
    const size_t lanes = hn::Lanes(du16);
    // above + 1 in 0..65536: meanWeight > above is meanWeight >= above + 1,
    // and nothing qualifies past 65535.
    // Nothing qualifies past 65535: the vector loop is left to the scalar one.
    const size_t vectorEnd = above >= 65535 ? 0 : width;
    // meanWeight > above is meanWeight >= above + 1 (0 .. 65535).
    const auto least = hn::Set(du16, static_cast<uint16_t>(above + 1));
    const auto one = hn::Set(di16, 1);
    // For above = 65535 the cast to 16 bits leaves least = 0, which would qualify every pixel;
    // vectorEnd = 0 keeps this loop from running in that case.
    for (; x + lanes <= vectorEnd; x += lanes) {
        // Greater-or-equal is written as not-less, and the mask is rebound because it selects
        // among signed lanes of the same width.
        const auto q = hn::RebindMask(di16, hn::Not(hn::Lt(hn::LoadU(du16, meanWeight + x), least)));
        const auto r = hn::BitCast(di16, hn::Sub(hn::LoadU(du16, frame + x), hn::LoadU(du16, smoothed + x)));
        hn::StoreU(hn::IfThenElseZero(q, r), di16, residual + x);
        hn::StoreU(hn::DemoteTo(du8, hn::IfThenElseZero(q, one)), du8, takes + x);
    }
#endif
    for (; x < width; ++x) {
        const bool q = static_cast<int32_t>(meanWeight[x]) > above;
        const int32_t d = static_cast<int32_t>(frame[x]) - static_cast<int32_t>(smoothed[x]);
        // The zero for a rejected pixel is required, since the sums add residuals without
        // consulting the flag.
        residual[x] = q ? static_cast<int16_t>(((d + 32768) & 0xFFFF) - 32768) : int16_t{0};
        takes[x] = q ? 1 : 0;
    }
}

// Moves the per-column sums by one row: the entering row is added and the leaving row subtracted.
// A column at sum 30, count 3 that gains residual -5 and loses 12, both qualifying, goes to sum
// 13, count 3. Integer arithmetic leaves no drift, provided the row taken out holds exactly the
// values that were put in.
void SlideColumnSumsKernel(const int16_t* addResidual, const uint8_t* addTakes, const int16_t* subResidual,
                           const uint8_t* subTakes, size_t width, int32_t* sum, int32_t* count) {
    size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<int32_t> di32;
    const hn::Rebind<int16_t, decltype(di32)> di16;
    const hn::Rebind<uint8_t, decltype(di32)> du8;
    const size_t lanes = hn::Lanes(di32);
    for (; x + lanes <= width; x += lanes) {
        auto s = hn::LoadU(di32, sum + x), n = hn::LoadU(di32, count + x);
        // A null residual pointer skips that side, for instance to fill the window without
        // removing a row. The flags pointer is not tested separately, so it must be valid whenever
        // its residual pointer is.
        if (addResidual != nullptr) {
            s = hn::Add(s, hn::PromoteTo(di32, hn::LoadU(di16, addResidual + x)));
            n = hn::Add(n, hn::BitCast(di32, hn::PromoteTo(hn::RebindToUnsigned<decltype(di32)>(), hn::LoadU(du8, addTakes + x))));
        }
        if (subResidual != nullptr) {
            s = hn::Sub(s, hn::PromoteTo(di32, hn::LoadU(di16, subResidual + x)));
            n = hn::Sub(n, hn::BitCast(di32, hn::PromoteTo(hn::RebindToUnsigned<decltype(di32)>(), hn::LoadU(du8, subTakes + x))));
        }
        hn::StoreU(s, di32, sum + x);
        hn::StoreU(n, di32, count + x);
    }
#endif
    for (; x < width; ++x) {
        if (addResidual != nullptr) {
            sum[x] += addResidual[x];
            count[x] += addTakes[x];
        }
        if (subResidual != nullptr) {
            sum[x] -= subResidual[x];
            count[x] -= subTakes[x];
        }
    }
}

// The rounded mean of PixelOffsetsRowSimd, one lane: s / n rounded half
// away from zero is sign(s) x floor((2 |s| + n) / (2 n)).
inline int32_t RoundedMean(int32_t s, int32_t n) {
    // A window without qualifying pixels yields offset 0, which leaves the sample as it is and
    // avoids a division by zero.
    if (n <= 0) return 0;
    // For s = -7, n = 2 this is (14 + 2) / 4 = 4, returned as -4, where the exact mean is -3.5.
    // Doubling keeps the numerator within 32 bits for windows of up to 32767 rows of full-range
    // residuals.
    const int32_t q = (2 * (s < 0 ? -s : s) + n) / (2 * n);
    return s < 0 ? -q : q;
}

// Turns the window sums of one image row into offsets and subtracts them from that row in place.
// Window rows past the frame edge all repeat one edge row, so its residuals and flags are
// multiplied by outside instead of being summed row by row. The edge pointers are read only when
// outside > 0. windowRows must not be below the number of rows counted in n, because it selects
// the division.
void PixelOffsetsRowKernel(const int32_t* sum, const int32_t* count, const int16_t* edgeResidual,
                           const uint8_t* edgeTakes, int32_t outside, int32_t limit, int32_t windowRows, size_t width,
                           uint16_t* row) {
    size_t x = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<int32_t> di32;
    const hn::RebindToUnsigned<decltype(di32)> du32;
    const hn::Rebind<int16_t, decltype(di32)> di16;
    const hn::Rebind<uint16_t, decltype(di32)> du16;
    const hn::Rebind<uint8_t, decltype(di32)> du8;
    const size_t lanes = hn::Lanes(di32);
    // 2 |s| + n + 2 n <= 65539 x rows: below 2^24 for up to 255 rows, where
    // the quotient's estimate is exact.
    const bool shortWindow = windowRows <= 255;
    const auto times = hn::Set(di32, outside);
    const auto hiV = hn::Set(di32, limit), loV = hn::Set(di32, -limit);
    const auto one = hn::Set(di32, 1), zero = hn::Zero(di32), top = hn::Set(di32, 65535);
    for (; x + lanes <= width; x += lanes) {
        auto s = hn::LoadU(di32, sum + x), n = hn::LoadU(di32, count + x);
        if (outside > 0) {
            // With sum 20, count 4, and an edge residual of 6 that qualifies, outside = 2 gives s
            // = 32, n = 6 and an offset of 5.
            s = hn::Add(s, hn::Mul(times, hn::PromoteTo(di32, hn::LoadU(di16, edgeResidual + x))));
            n = hn::Add(n, hn::Mul(times, hn::BitCast(di32, hn::PromoteTo(du32, hn::LoadU(du8, edgeTakes + x)))));
        }
        // n = 0 has s = 0: the quotient 0 / 1 is 0.
        const auto num = hn::Add(hn::Add(hn::Abs(s), hn::Abs(s)), n), den = hn::Max(hn::Add(n, n), one);
        // At 256 rows the bound reaches 65539 x 256 = 16777984, past 2^24 = 16777216, so from
        // there on the other form of FloorDiv is used.
        const auto q = shortWindow ? FloorDiv<false>(di32, num, den) : FloorDiv<true>(di32, num, den);
        // The division works on magnitudes and the sign is put back afterwards; flooring a
        // negative quotient directly would round it the wrong way.
        const auto mean = hn::IfThenElse(hn::Lt(s, zero), hn::Neg(q), q);
        // The limit applies to the finished mean, unlike AccumulateResidualRowKernel, which clamps
        // each residual before summing.
        const auto offset = hn::Min(hn::Max(mean, loV), hiV);
        const auto v = hn::Sub(hn::BitCast(di32, hn::PromoteTo(du32, hn::LoadU(du16, row + x))), offset);
        hn::StoreU(hn::DemoteTo(du16, hn::Min(hn::Max(v, zero), top)), du16, row + x);
    }
#endif
    for (; x < width; ++x) {
        // Same steps as the vector loop, with RoundedMean in place of FloorDiv; the two must agree
        // exactly for a row to be uniform up to its last pixels.
        const int32_t s = sum[x] + (outside > 0 ? outside * edgeResidual[x] : 0);
        const int32_t n = count[x] + (outside > 0 ? outside * edgeTakes[x] : 0);
        int32_t offset = RoundedMean(s, n);
        offset = offset < -limit ? -limit : (offset > limit ? limit : offset);
        const int32_t v = static_cast<int32_t>(row[x]) - offset;
        row[x] = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
    }
    (void)windowRows;
}

}  // namespace HWY_NAMESPACE
}  // namespace irproc
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace irproc {

// Each HWY_EXPORT builds the table of one kernel's per-target versions. It belongs in the HWY_ONCE
// part, so that the table is defined once, and a new kernel needs an entry here before it can be
// dispatched.
HWY_EXPORT(AccumulateResidualRowKernel);
HWY_EXPORT(CorrectColumnsKernel);
HWY_EXPORT(CorrectPixelsKernel);
HWY_EXPORT(QualifiedResidualRowKernel);
HWY_EXPORT(SlideColumnSumsKernel);
HWY_EXPORT(PixelOffsetsRowKernel);

// The wrappers from here on are ordinary functions: HWY_DYNAMIC_DISPATCH picks the version suited
// to the running CPU, so callers need neither Highway nor target-specific flags.
void QualifiedResidualRowSimd(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                              size_t width, int32_t above, int16_t* residual, uint8_t* takes) {
    HWY_DYNAMIC_DISPATCH(QualifiedResidualRowKernel)(frame, smoothed, meanWeight, width, above, residual, takes);
}

void SlideColumnSumsSimd(const int16_t* addResidual, const uint8_t* addTakes, const int16_t* subResidual,
                         const uint8_t* subTakes, size_t width, int32_t* sum, int32_t* count) {
    HWY_DYNAMIC_DISPATCH(SlideColumnSumsKernel)(addResidual, addTakes, subResidual, subTakes, width, sum, count);
}

void PixelOffsetsRowSimd(const int32_t* sum, const int32_t* count, const int16_t* edgeResidual,
                         const uint8_t* edgeTakes, int32_t outside, int32_t limit, int32_t windowRows, size_t width,
                         uint16_t* row) {
    HWY_DYNAMIC_DISPATCH(PixelOffsetsRowKernel)
    (sum, count, edgeResidual, edgeTakes, outside, limit, windowRows, width, row);
}

void AccumulateResidualRowSimd(const uint16_t* frame, const uint16_t* smoothed, const uint16_t* meanWeight,
                               size_t width, int32_t above, bool wrap, int32_t limit, int32_t* sum, int32_t* count,
                               int32_t* weight) {
    HWY_DYNAMIC_DISPATCH(AccumulateResidualRowKernel)
    (frame, smoothed, meanWeight, width, above, wrap, limit, sum, count, weight);
}

// Takes the whole frame in one call, so the target is looked up once per frame and not once per
// row.
void CorrectColumnsSimd(uint16_t* image, size_t width, size_t height, const uint16_t* subtract, const uint16_t* add,
                        uint16_t maxValue) {
    HWY_DYNAMIC_DISPATCH(CorrectColumnsKernel)(image, width, height, subtract, add, maxValue);
}

void CorrectPixelsSimd(uint16_t* image, const int16_t* offset, size_t n) {
    HWY_DYNAMIC_DISPATCH(CorrectPixelsKernel)(image, offset, n);
}

}  // namespace irproc
#endif
