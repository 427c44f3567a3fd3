// The Gaussian weight tables and kernels are truncations of
// exp(x) * 4096 + 0.5 computed with the C library's exp, whose last bits
// are not the same everywhere: x86-64 picks an FMA or a plain form at run
// time and arm64 fuses multiply-adds inside exp. The library gives the same
// bytes on every build only because no entry it can build lies near a
// truncation step. These tests hold every entry reachable through the
// exports' parameters to that: it must not move when exp's result moves by
// a few units in the last place either way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "enhance/detail_filters.h"
#include "enhance/gaussian_detail_enhance.h"
#include "frame/gauss_table.h"

namespace {

constexpr int Ulps = 4;

// The entry for exp's result e, with e moved by `shift` units in the last
// place (negative: towards 0).
int32_t Entry(double e, int shift) {
    for (int k = 0; k < (shift < 0 ? -shift : shift); ++k) e = std::nextafter(e, shift < 0 ? 0.0 : 2.0);
    return static_cast<int32_t>(e * 4096.0 + 0.5);
}

// Checks the built entry against exp(x) moved by -Ulps .. +Ulps.
::testing::AssertionResult Robust(int32_t built, double x) {
    const double e = std::exp(x);
    for (int shift = -Ulps; shift <= Ulps; ++shift)
        if (Entry(e, shift) != built)
            return ::testing::AssertionFailure() << "entry " << built << " at x = " << x << " becomes "
                                                 << Entry(e, shift) << " when exp moves by " << shift << " ulp";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(ExpWeightTables, StripeTablesKeepAMarginFromEveryStep) {
    // Range-weight sigmas of the stripe stages and well beyond.
    std::vector<uint16_t> table(1000);
    for (int32_t sigma = 1; sigma <= 2000; ++sigma) {
        irproc::BuildStripeGaussTable(table.data(), static_cast<int32_t>(table.size()), sigma);
        const double d = -2.0 * static_cast<double>(static_cast<int64_t>(sigma) * sigma);
        for (int64_t i = 0; i < static_cast<int64_t>(table.size()); ++i)
            ASSERT_TRUE(Robust(table[i], static_cast<double>(i * i) / d)) << "sigma " << sigma;
    }
}

TEST(ExpWeightTables, BaseRangeTableKeepsAMarginFromEveryStep) {
    for (int32_t sigma = 1; sigma <= 2000; ++sigma) {
        irproc::BuildBaseRangeTable(sigma);
        const double d = -2.0 * static_cast<double>(static_cast<int64_t>(sigma) * sigma);
        for (int64_t i = 0; i < irproc::BaseRangeTableSize; ++i)
            ASSERT_TRUE(Robust(irproc::BaseRangeTable[i], static_cast<double>(i * i) / d)) << "sigma " << sigma;
    }
}

TEST(ExpWeightTables, UnsharpKernelsKeepAMarginFromEveryStep) {
    // Blur sigmas: tenths of a pixel (IDEnhanceDll_GaussDll) and the values
    // IDEnhanceDll derives from the scene's span in either data mode.
    std::vector<double> sigmas;
    for (int32_t tenths = 1; tenths <= 10000; ++tenths) sigmas.push_back(tenths / 10.0);
    for (int32_t span = 0; span <= 3000; ++span)
        for (int32_t dataMode : {0, 1}) sigmas.push_back(irproc::UnsharpSigmaAndGain(0.0f, dataMode, span));
    const int32_t size = irproc::DetailKernelMaxSize, c = size / 2;
    uint16_t kernel[irproc::DetailKernelCapacity];
    for (double sigma : sigmas) {
        irproc::GaussKernel(kernel, size, sigma);
        const double denominator = (sigma + sigma) * sigma;
        for (int32_t i = 0; i < size; ++i)
            for (int32_t j = 0; j < size; ++j) {
                const int32_t e = -((j - c) * (j - c) + (i - c) * (i - c));
                ASSERT_TRUE(Robust(kernel[i * size + j], static_cast<double>(e) / denominator)) << "sigma " << sigma;
            }
    }
}
