/*
 * Averages recordings of a uniform scene pixel by pixel and turns the averages into 16-bit
 * correction maps. MeanOfRecording reads a recording to its end into a TemporalMean; Calibrate
 * takes one or two of these and flags defective pixels first, because the offset, shading and gain
 * maps all depend on the flags. WriteMaps stores the maps in a directory, and FlatFieldStage turns
 * such a directory into chain text; both use the same path functions, so the file names agree.
 */
#include "calibration.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "usage_error.h"

namespace fs = std::filesystem;

namespace irproc_cli {

// The loop runs over sum_, so frame must hold at least as many samples as the size given at
// construction. Whole numbers stay exact in a double up to 2^53, enough for over 10^11 frames.
void TemporalMean::Add(const std::vector<uint16_t>& frame) {
    for (size_t i = 0; i < sum_.size(); ++i) sum_[i] += frame[i];
    ++frames_;
}

std::vector<double> TemporalMean::Mean() const {
    std::vector<double> mean(sum_.size(), 0.0);
    // Without frames the mean is all zeros instead of a division by zero; callers test Frames().
    if (frames_ == 0) return mean;
    for (size_t i = 0; i < sum_.size(); ++i) mean[i] = sum_[i] / static_cast<double>(frames_);
    return mean;
}

TemporalMean MeanOfRecording(const std::string& input, FrameSize size) {
    std::unique_ptr<FrameSource> source = OpenFrameSource(input, size);
    TemporalMean mean(source->Size());
    std::vector<uint16_t> frame;
    while (source->Next(frame)) mean.Add(frame);
    if (mean.Frames() == 0) throw UsageError((input == "-" ? std::string("standard input") : input) + " holds no frames");
    return mean;
}

namespace {

// A pixel of the flat field is defective when it stands further from the
// median of its 5 x 5 neighbourhood than this many robust standard
// deviations of that difference over the frame (and at least MinDefectLevel
// levels): column, row and pixel offsets stay far inside, dead and hot pixels
// far outside.
constexpr double DefectSpread = 20.0;
// The floor for very even frames: a spread of 3 levels would give a limit of 60, so 500 holds
// instead. The spread decides once it exceeds 25.
constexpr double MinDefectLevel = 500.0;

// Each pixel minus the median of its neighbours, itself left out so that it cannot pull the
// reference towards itself. The window is cut at the border. For an even count the upper middle
// value is taken, index 12 of 24.
std::vector<double> LocalMedianDifference(const std::vector<double>& mean, FrameSize size) {
    const int32_t w = size.width, h = size.height;
    std::vector<double> diff(mean.size(), 0.0), around;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            around.clear();
            for (int32_t dy = -2; dy <= 2; ++dy) {
                for (int32_t dx = -2; dx <= 2; ++dx) {
                    const int32_t yy = y + dy, xx = x + dx;
                    if ((dx != 0 || dy != 0) && yy >= 0 && yy < h && xx >= 0 && xx < w) {
                        around.push_back(mean[static_cast<size_t>(yy) * w + xx]);
                    }
                }
            }
            const size_t i = static_cast<size_t>(y) * w + x;
            if (around.empty()) continue;
            std::nth_element(around.begin(), around.begin() + static_cast<std::ptrdiff_t>(around.size() / 2), around.end());
            diff[i] = mean[i] - around[around.size() / 2];
        }
    }
    return diff;
}

// The spread is 1.4826 x the median magnitude, which matches the standard deviation for normal
// noise and hardly moves for a few extreme pixels. A median of 10 gives the limit 500, a median of
// 20 gives 20 x 29.652 = 593.04. The frame needs at least one pixel.
std::vector<uint8_t> FindDefects(const std::vector<double>& mean, FrameSize size) {
    const std::vector<double> diff = LocalMedianDifference(mean, size);
    std::vector<double> magnitude(diff.size());
    for (size_t i = 0; i < diff.size(); ++i) magnitude[i] = std::fabs(diff[i]);
    // nth_element reorders its input, while magnitude must stay in pixel order for the test below.
    std::vector<double> sorted = magnitude;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double sigma = 1.4826 * sorted[sorted.size() / 2];
    const double limit = std::max(MinDefectLevel, DefectSpread * sigma);
    std::vector<uint8_t> defect(mean.size(), 0);
    for (size_t i = 0; i < mean.size(); ++i) defect[i] = magnitude[i] > limit ? 1 : 0;
    return defect;
}

uint16_t ToSample(double v) { return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 65535L)); }

// A box mean of radius r along one direction, the window cut at the frame's
// edges; count samples of stride step from each start.
void BoxLine(const double* in, double* out, int32_t count, size_t step, int32_t r) {
    // A running sum over lo..hi, so the cost does not grow with r. in and out must not overlap: a
    // sample leaving the window is read again after its place in out was written.
    double sum = 0.0;
    int32_t lo = 0, hi = -1;
    for (int32_t i = 0; i < count; ++i) {
        // With count 10 and r 2, sample 0 averages 0..2 (divisor 3) and sample 5 averages 3..7
        // (divisor 5).
        const int32_t wantLo = std::max(0, i - r), wantHi = std::min(count - 1, i + r);
        while (hi < wantHi) sum += in[static_cast<size_t>(++hi) * step];
        while (lo < wantLo) sum -= in[static_cast<size_t>(lo++) * step];
        out[static_cast<size_t>(i) * step] = sum / (hi - lo + 1);
    }
}

// The smooth shape of a frame: two passes of a separable box mean of
// radius width / 32 (at least 2), which flattens column, row and pixel
// patterns and keeps the shading's slow variation.
std::vector<double> SmoothShape(const std::vector<double>& frame, FrameSize size) {
    const int32_t w = size.width, h = size.height;
    // A width of 640 gives 20, a window of 41 samples; widths below 96 give 2.
    const int32_t r = std::max(2, w / 32);
    std::vector<double> a = frame, b(frame.size());
    for (int pass = 0; pass < 2; ++pass) {
        // Rows go from a to b, columns from b back to a, so each pass ends in a.
        for (int32_t y = 0; y < h; ++y) BoxLine(&a[static_cast<size_t>(y) * w], &b[static_cast<size_t>(y) * w], w, 1, r);
        for (int32_t x = 0; x < w; ++x) BoxLine(&b[static_cast<size_t>(x)], &a[static_cast<size_t>(x)], h, static_cast<size_t>(w), r);
    }
    return a;
}

}  // namespace

FlatFieldMaps Calibrate(const TemporalMean& cold, const TemporalMean* warm) {
    const FrameSize size = cold.Size();
    if (cold.Frames() == 0) throw UsageError("the flat-field recording holds no frames");
    FlatFieldMaps maps;
    maps.size = size;
    std::vector<double> mean = cold.Mean();
    const std::vector<uint8_t> defect = FindDefects(mean, size);

    // Defective pixels take the good pixels' mean: the offset leaves them as
    // they are, the template does not carry them.
    double goodSum = 0.0;
    size_t good = 0;
    for (size_t i = 0; i < mean.size(); ++i) {
        if (defect[i]) continue;
        goodSum += mean[i];
        ++good;
    }
    maps.defects = mean.size() - good;
    const double goodMean = good > 0 ? goodSum / static_cast<double>(good) : 0.0;
    std::vector<double> repaired = mean;
    for (size_t i = 0; i < mean.size(); ++i) {
        // Truncated before ToSample can round it: a mean of 8123.7 gives the offset 8123, not
        // 8124.
        if (defect[i]) repaired[i] = std::trunc(goodMean);
    }
    maps.offset.resize(mean.size());
    for (size_t i = 0; i < mean.size(); ++i) maps.offset[i] = ToSample(repaired[i]);
    // Smoothed from the repaired frame, as a dead pixel would otherwise spread over its whole
    // window.
    const std::vector<double> shape = SmoothShape(repaired, size);
    maps.shading.resize(mean.size());
    for (size_t i = 0; i < mean.size(); ++i) maps.shading[i] = ToSample(shape[i]);

    if (warm != nullptr) {
        if (warm->Size().width != size.width || warm->Size().height != size.height) {
            throw UsageError("the warm recording is " + warm->Size().Text() + ", the flat-field recording " + size.Text());
        }
        if (warm->Frames() == 0) throw UsageError("the warm recording holds no frames");
        const std::vector<double> hot = warm->Mean();
        double responseSum = 0.0;
        for (size_t i = 0; i < mean.size(); ++i) {
            if (!defect[i]) responseSum += hot[i] - mean[i];
        }
        const double response = good > 0 ? responseSum / static_cast<double>(good) : 0.0;
        // Also thrown when no pixel is good, since response is then 0.
        if (!(response > 0.0)) {
            throw UsageError("the warm recording must be brighter on average than the flat-field recording");
        }
        maps.gain.resize(mean.size());
        for (size_t i = 0; i < mean.size(); ++i) {
            const double own = hot[i] - mean[i];
            // A weaker pixel gets more gain: response 1000 and own 800 give 8192 x 1.25 = 10240. A
            // pixel that did not brighten gets 1.0, which avoids a division by zero and a negative
            // gain.
            const double g = defect[i] || own <= 0.0 ? 8192.0 : 8192.0 * response / own;
            // The top is just under a gain of 8; the lower bound of 1 keeps a weak gain from
            // rounding to 0.
            maps.gain[i] = static_cast<uint16_t>(std::clamp(std::lround(g), 1L, 65535L));
        }
    }
    return maps;
}

std::string OffsetMapPath(const std::string& dir) { return (fs::path(dir) / "offset.png").string(); }
std::string GainMapPath(const std::string& dir) { return (fs::path(dir) / "gain.png").string(); }
std::string ShadingTemplatePath(const std::string& dir) { return (fs::path(dir) / "shading.png").string(); }

void WriteMaps(const FlatFieldMaps& maps, const std::string& dir) {
    MakeDirectory(dir);
    WritePngAtomic(OffsetMapPath(dir), maps.offset.data(), maps.size.width, maps.size.height, 16);
    WritePngAtomic(ShadingTemplatePath(dir), maps.shading.data(), maps.size.width, maps.size.height, 16);
    if (!maps.gain.empty()) WritePngAtomic(GainMapPath(dir), maps.gain.data(), maps.size.width, maps.size.height, 16);
}

std::string FlatFieldStage(const std::string& dir) {
    if (dir.find_first_of(",()") != std::string::npos) {
        throw UsageError("--calibration " + dir + ": a directory name with ',', '(' or ')' cannot be named in a chain");
    }
    // With ec a failed file query returns false instead of throwing, so such an offset.png is
    // reported as missing and such a gain.png is left out.
    std::error_code ec;
    if (!fs::is_regular_file(OffsetMapPath(dir), ec)) {
        throw UsageError("--calibration " + dir + ": no offset.png there (irproc calibrate writes it)");
    }
    std::string stage = "ffc(offset=" + OffsetMapPath(dir);
    if (fs::is_regular_file(GainMapPath(dir), ec)) stage += ",gain=" + GainMapPath(dir);
    return stage + ")";
}

}  // namespace irproc_cli
