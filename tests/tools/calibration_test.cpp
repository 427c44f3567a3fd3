// Flat-field calibration: the offset map is each pixel's temporal mean,
// the gain map evens out the pixels' responses in the 8192 = 1.0 fixed
// point, defective pixels are left to the defect stages, and the template
// keeps the smooth shading only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "calibration.h"
#include "irproc.h"
#include "usage_error.h"

namespace {

using irproc_cli::Calibrate;
using irproc_cli::FlatFieldMaps;
using irproc_cli::FrameSize;
using irproc_cli::TemporalMean;

constexpr int32_t W = 64, H = 40;

// A detector with per-column offsets, a per-pixel response around 1.0, a
// smooth shading and two defects, looking at a uniform level.
struct Detector {
    std::vector<double> offset, response, shading;
    Detector() : offset(W * H), response(W * H), shading(W * H) {
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                const size_t i = static_cast<size_t>(y) * W + x;
                offset[i] = 40.0 * std::sin(1.7 * x) + 9.0 * std::cos(2.3 * i);
                response[i] = 1.0 + 0.01 * std::sin(0.9 * i);
                shading[i] = -300.0 * ((x - 30.0) * (x - 30.0) + (y - 20.0) * (y - 20.0)) / 1000.0;
            }
        }
    }
    std::vector<uint16_t> Frame(double level, int k) const {
        std::vector<uint16_t> f(W * H);
        for (size_t i = 0; i < f.size(); ++i) {
            const double noise = static_cast<double>((i * 37 + static_cast<size_t>(k) * 11) % 7) - 3.0;
            f[i] = static_cast<uint16_t>(std::lround(level * response[i] + offset[i] + shading[i] + noise));
        }
        f[static_cast<size_t>(10 * W + 10)] = 60;     // dead
        f[static_cast<size_t>(30 * W + 50)] = 16300;  // hot
        return f;
    }
};

TEST(Calibration, MapsFromTwoRecordings) {
    const Detector d;
    TemporalMean cold(FrameSize{W, H}), warm(FrameSize{W, H});
    for (int k = 0; k < 7; ++k) {
        cold.Add(d.Frame(6000, k));
        warm.Add(d.Frame(8000, k));
    }
    const std::vector<double> coldMean = cold.Mean(), warmMean = warm.Mean();
    const FlatFieldMaps maps = Calibrate(cold, &warm);
    EXPECT_EQ(maps.defects, 2u);
    double goodSum = 0;
    for (size_t i = 0; i < coldMean.size(); ++i) {
        if (i != 10 * W + 10 && i != 30 * W + 50) goodSum += coldMean[i];
    }
    const uint16_t goodMean = static_cast<uint16_t>(std::trunc(goodSum / (coldMean.size() - 2)));
    for (size_t i = 0; i < coldMean.size(); ++i) {
        if (i == 10 * W + 10 || i == 30 * W + 50) {
            EXPECT_EQ(maps.offset[i], goodMean) << i;
            EXPECT_EQ(maps.gain[i], IRPROC_FLAT_FIELD_GAIN_ONE) << i;
            continue;
        }
        EXPECT_EQ(maps.offset[i], std::lround(coldMean[i])) << i;
        // The gain brings every pixel's response to the mean response.
        const double response = (warmMean[i] - coldMean[i]) * maps.gain[i] / 8192.0;
        EXPECT_NEAR(response, 2000.0 * 1.0, 2000.0 * 0.003) << i;
    }
    // The template follows the shading, not the column offsets: its
    // column-to-column steps stay near the shading's own, far from the
    // offsets' (up to 80 levels).
    double worst = 0, offsetStep = 0;
    for (int32_t x = 8; x < W - 8; ++x) {
        const size_t i = static_cast<size_t>(20 * W + x);
        const double step = static_cast<double>(maps.shading[i]) - maps.shading[i - 1];
        worst = std::fmax(worst, std::fabs(step - (d.shading[i] - d.shading[i - 1])));
        offsetStep = std::fmax(offsetStep, std::fabs(d.offset[i] - d.offset[i - 1]));
    }
    EXPECT_LT(worst, 12.0);
    EXPECT_GT(offsetStep, 60.0);
    EXPECT_GT(maps.shading[20 * W + 30], maps.shading[20 * W + 2] + 100);

    // Corrected with the maps, a frame of the recordings is flat but for noise.
    std::vector<uint16_t> f = d.Frame(8000, 3);
    int64_t sum = 0;
    for (uint16_t v : maps.offset) sum += v;
    irproc_flat_field(f.data(), W, H, maps.offset.data(), maps.gain.data(), static_cast<int32_t>(sum / (W * H)), 16383);
    int32_t lo = 65535, hi = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (i == 10 * W + 10 || i == 30 * W + 50) continue;
        lo = std::min<int32_t>(lo, f[i]);
        hi = std::max<int32_t>(hi, f[i]);
    }
    EXPECT_LT(hi - lo, 16);
}

TEST(Calibration, BadRecordings) {
    const Detector d;
    TemporalMean cold(FrameSize{W, H}), warm(FrameSize{W, H}), empty(FrameSize{W, H}), other(FrameSize{W, H + 1});
    cold.Add(d.Frame(6000, 0));
    warm.Add(d.Frame(5000, 0));
    other.Add(std::vector<uint16_t>(W * (H + 1), 7000));
    EXPECT_THROW(Calibrate(empty, nullptr), irproc_cli::UsageError);
    EXPECT_THROW(Calibrate(cold, &warm), irproc_cli::UsageError);   // not warmer
    EXPECT_THROW(Calibrate(cold, &other), irproc_cli::UsageError);  // another size
    EXPECT_TRUE(Calibrate(cold, nullptr).gain.empty());
}

}  // namespace
