/*
 * Subtracts the known clean scene from each frame, splits the remaining error into stripes, fixed
 * pixel pattern, shading, visible defects and temporal noise, and turns the figures into report
 * text. The ErrorMeter constructor picks the pixels to measure and prepares the planted patterns.
 * Add must then see the frames in order, since it compares each clean scene with the one before;
 * it only updates running sums, which the getters turn into averages over the frames. FaultLines
 * pairs the figures of two or three meters with the stages of the chain, and the two format
 * functions print the resulting lines.
 */
#include "fault_report.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

namespace irproc_cli {
namespace {

// A planted defect still stands out when it differs from the median of its
// eight neighbours by more than this (grey levels): far above the noise
// and the fixed pattern, far below what a dead or hot pixel shows.
constexpr double DefectVisibleLevel = 150.0;

// A pixel counts for the temporal noise while the clean scene around it
// stays flat (its 3x3 neighbourhood spans at most this) and still (it
// changes by at most StillLevel from frame to frame): there a temporal
// filter has nothing to follow, and what varies is noise.
constexpr float FlatLevel = 24.0f;
constexpr float StillLevel = 3.0f;

// Width of the moving average that separates stripes (column-to-column
// structure) from smooth trends such as shading.
constexpr int32_t StripeTrendWidth = 15;

// Root mean square of the fine structure of a profile: each value minus the
// moving average around it.
double FineStructureRms(const std::vector<double>& profile) {
    const int32_t n = static_cast<int32_t>(profile.size());
    if (n == 0) return 0.0;
    double sum = 0.0;
    for (int32_t i = 0; i < n; ++i) {
        // The window reaches 7 entries to each side and shrinks at the ends of the profile, so the
        // division below uses its real width and not 15. A single entry of 15 on an otherwise flat
        // profile raises its own trend to 1: it counts as 14, and the 14 entries around it as -1
        // each.
        const int32_t lo = std::max(0, i - StripeTrendWidth / 2), hi = std::min(n - 1, i + StripeTrendWidth / 2);
        double trend = 0.0;
        for (int32_t j = lo; j <= hi; ++j) trend += profile[static_cast<size_t>(j)];
        trend /= hi - lo + 1;
        const double d = profile[static_cast<size_t>(i)] - trend;
        sum += d * d;
    }
    return std::sqrt(sum / n);
}

// The largest absolute difference between a profile's mean (sums / frames)
// and the mean of its neighbours up to StripeTrendWidth / 2 away on each
// side, over the entries with at least one neighbour; its index in *index.
double WorstAgainstNeighbours(const std::vector<double>& sums, int64_t frames, int32_t first, int32_t last,
                              int32_t* index) {
    double worst = 0.0;
    // Stays -1 when no frame was added or no entry has a neighbour; the caller then gets index -1
    // and a difference of 0.
    int32_t where = -1;
    if (frames > 0) {
        for (int32_t i = first; i <= last; ++i) {
            double around = 0.0;
            int32_t count = 0;
            for (int32_t j = std::max(first, i - StripeTrendWidth / 2); j <= std::min(last, i + StripeTrendWidth / 2); ++j) {
                // Unlike the trend in FineStructureRms, the average leaves out the entry itself,
                // so a lone stripe of 15 levels shows its full 15 and not 14.
                if (j == i) continue;
                around += sums[static_cast<size_t>(j)];
                ++count;
            }
            if (count == 0) continue;
            const double d = std::fabs(sums[static_cast<size_t>(i)] - around / count) / static_cast<double>(frames);
            if (where < 0 || d > worst) {
                worst = d;
                where = i;
            }
        }
    }
    if (index != nullptr) *index = where;
    return worst;
}

}  // namespace

// Keeps a reference to faults, so that object must outlive the meter: Add reads its patterns and
// defect list again for each frame. The border of 3 pixels stays unmeasured, and a frame less than
// 7 pixels wide or high has no measured pixel at all.
ErrorMeter::ErrorMeter(const DetectorFaults& faults, FrameSize size, double levelScale)
    : faults_(faults), size_(size), margin_(3), levelScale_(levelScale) {
    const int32_t w = size.width, h = size.height;
    const size_t n = size.Pixels();
    measured_.assign(n, 0);
    size_t count = 0;
    double shadingMean = 0.0, patternMean = 0.0;
    for (int32_t y = margin_; y < h - margin_; ++y) {
        for (int32_t x = margin_; x < w - margin_; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            // Defective pixels stay out of the means, profiles and projections, where one dead
            // pixel could outweigh many good ones; Add counts them separately.
            if (faults.defect[i] != GoodPixel) continue;
            measured_[i] = 1;
            ++count;
            shadingMean += faults.shadingShape[i];
            patternMean += faults.pixelOffset[i];
        }
    }
    if (count > 0) {
        shadingMean /= static_cast<double>(count);
        patternMean /= static_cast<double>(count);
    }
    shadingZero_.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        if (!measured_[i]) continue;
        // Add removes the mean of the error, so the mean of the shape has to go too before the two
        // are compared. The norm is the sum of squares that Add divides by in its projection.
        shadingZero_[i] = static_cast<float>(faults.shadingShape[i] - shadingMean);
        shadingNorm_ += static_cast<double>(shadingZero_[i]) * shadingZero_[i];
        const double p = faults.pixelOffset[i] - patternMean;
        patternNorm_ += p * p;
    }
    if (count > 0) {
        shadingRms_ = std::sqrt(shadingNorm_ / static_cast<double>(count));
        patternRms_ = std::sqrt(patternNorm_ / static_cast<double>(count));
    }
    sum_.assign(n, 0.0);
    sumSquares_.assign(n, 0.0);
    columnProfile_.assign(static_cast<size_t>(w), 0.0);
    rowProfile_.assign(static_cast<size_t>(h), 0.0);
    // Starts with all measured pixels and only shrinks: Add clears entries and never sets one
    // again.
    stillFlat_ = measured_;
}

void ErrorMeter::Add(const std::vector<float>& clean, const std::vector<uint16_t>& frame) {
    const int32_t w = size_.width, h = size_.height;
    const size_t n = size_.Pixels();
    error_.resize(n);
    double mean = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
        // Filled in for border and defective pixels too, because the defect count below reads the
        // error there.
        error_[i] = static_cast<double>(frame[i]) - clean[i];
        if (measured_[i]) {
            mean += error_[i];
            ++count;
        }
    }
    // With nothing to measure the frame is not counted; frames_ stays 0 and the getters return 0
    // instead of dividing by it.
    if (count == 0) return;
    mean /= static_cast<double>(count);

    // Column and row profiles of the error over the measured pixels.
    std::vector<double> columns, rows;
    std::vector<double> rowSum(static_cast<size_t>(h), 0.0), rowCount(static_cast<size_t>(h), 0.0);
    std::vector<double> colSum(static_cast<size_t>(w), 0.0), colCount(static_cast<size_t>(w), 0.0);
    double patternDot = 0.0, shadingDot = 0.0, total = 0.0;
    size_t interior = 0;
    for (int32_t y = margin_; y < h - margin_; ++y) {
        for (int32_t x = margin_; x < w - margin_; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const double e = error_[i] - mean;
            // The total takes in the defective pixels as well, so a bad pixel still 1000 levels
            // off shows here although the stripe and pattern figures ignore it.
            total += e * e;
            ++interior;
            if (!measured_[i]) continue;
            colSum[static_cast<size_t>(x)] += e;
            colCount[static_cast<size_t>(x)] += 1;
            rowSum[static_cast<size_t>(y)] += e;
            rowCount[static_cast<size_t>(y)] += 1;
            // The pattern can be used with its mean still in it: e adds up to 0 over the measured
            // pixels, so a constant part cancels in the dot product. The same holds for the
            // shading shape.
            patternDot += e * faults_.pixelOffset[i];
            shadingDot += e * faults_.shadingShape[i];
        }
    }
    for (int32_t x = margin_; x < w - margin_; ++x) {
        // A column without a measured pixel has no mean. It is left out of the list, so its
        // neighbours become adjacent there, while columnProfile_ keeps true x positions.
        if (colCount[static_cast<size_t>(x)] > 0) {
            columns.push_back(colSum[static_cast<size_t>(x)] / colCount[static_cast<size_t>(x)]);
            columnProfile_[static_cast<size_t>(x)] += columns.back();
        }
    }
    for (int32_t y = margin_; y < h - margin_; ++y) {
        if (rowCount[static_cast<size_t>(y)] > 0) {
            rows.push_back(rowSum[static_cast<size_t>(y)] / rowCount[static_cast<size_t>(y)]);
            rowProfile_[static_cast<size_t>(y)] += rows.back();
        }
    }
    const double columnRms = FineStructureRms(columns), rowRms = FineStructureRms(rows);
    // Squares are summed so that the getter gives an RMS across frames: 3 levels in one frame and
    // 4 in the next give the root of 12.5, about 3.5.
    column_ += columnRms * columnRms;
    row_ += rowRms * rowRms;

    // The planted patterns left in the error: its projection on each.
    const double a = patternNorm_ > 0 ? patternDot / patternNorm_ : 0.0;
    const double k = shadingNorm_ > 0 ? shadingDot / shadingNorm_ : 0.0;
    pattern_ += (a * patternRms_) * (a * patternRms_);
    shading_ += (k * shadingRms_) * (k * shadingRms_);

    // What varies from frame to frame, once this frame's shading is taken out.
    for (int32_t y = margin_; y < h - margin_; ++y) {
        for (int32_t x = margin_; x < w - margin_; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (!stillFlat_[i]) continue;
            float lo = clean[i], hi = clean[i];
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const float c = clean[static_cast<size_t>(y + dy) * w + (x + dx)];
                    lo = std::min(lo, c);
                    hi = std::max(hi, c);
                }
            }
            // The first frame has no predecessor and can only fail the flat test. Each later one
            // is compared with the frame just before it, so a slow drift that stays below the
            // limit per frame keeps the pixel.
            const bool moved =
                !previousClean_.empty() && std::fabs(clean[i] - previousClean_[i]) > StillLevel * levelScale_;
            if (hi - lo > FlatLevel * levelScale_ || moved) stillFlat_[i] = 0;
        }
    }
    previousClean_ = clean;
    for (size_t i = 0; i < n; ++i) {
        if (!measured_[i]) continue;
        // Taking out the frame's mean and its own share of shading keeps a drifting level or
        // shading from passing as noise. The sums run for all measured pixels; TemporalNoise later
        // picks those still set in stillFlat_.
        const double r = error_[i] - mean - k * shadingZero_[i];
        sum_[i] += r;
        sumSquares_[i] += r * r;
    }

    int64_t visible = 0;
    for (int32_t index : faults_.defectIndex) {
        const int32_t x = index % w, y = index / w;
        double around[8];
        int m = 0;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                // The comparison uses the error and not the frame, so a scene edge beside the
                // pixel cancels out and is not taken for a defect.
                if (dx != 0 || dy != 0) around[m++] = error_[static_cast<size_t>(y + dy) * w + (x + dx)];
            }
        }
        // around[4] becomes the fifth smallest of eight, the upper of the two middle values, which
        // up to three outlying neighbours cannot pull to their level. With levelScale_ 4 the limit
        // below is 600 levels.
        std::nth_element(around, around + 4, around + 8);
        if (std::fabs(error_[static_cast<size_t>(index)] - around[4]) > DefectVisibleLevel * levelScale_) ++visible;
    }
    defects_ += static_cast<double>(visible);
    total_ += interior > 0 ? total / static_cast<double>(interior) : 0.0;
    ++frames_;
}

double ErrorMeter::ColumnOffsets() const { return frames_ ? std::sqrt(column_ / frames_) : 0.0; }
double ErrorMeter::RowOffsets() const { return frames_ ? std::sqrt(row_ / frames_) : 0.0; }
// The range leaves out the border, where the profile stays 0; the index returned is still the
// column's x in the frame.
double ErrorMeter::WorstColumn(int32_t* index) const {
    return WorstAgainstNeighbours(columnProfile_, frames_, margin_, size_.width - 1 - margin_, index);
}
double ErrorMeter::WorstRow(int32_t* index) const {
    return WorstAgainstNeighbours(rowProfile_, frames_, margin_, size_.height - 1 - margin_, index);
}
double ErrorMeter::PixelPattern() const { return frames_ ? std::sqrt(pattern_ / frames_) : 0.0; }
double ErrorMeter::Shading() const { return frames_ ? std::sqrt(shading_ / frames_) : 0.0; }
double ErrorMeter::VisibleDefects() const { return frames_ ? defects_ / frames_ : 0.0; }
double ErrorMeter::Total() const { return frames_ ? std::sqrt(total_ / frames_) : 0.0; }

// The share is of the whole frame, border and defects included, so it stays below 1 even for a
// still scene: at 640x480 the border alone limits it to about 0.978.
double ErrorMeter::StillFlatShare() const {
    size_t count = 0;
    for (uint8_t f : stillFlat_) count += f;
    return stillFlat_.empty() ? 0.0 : static_cast<double>(count) / static_cast<double>(stillFlat_.size());
}

double ErrorMeter::TemporalNoise() const {
    if (frames_ < 2) return 0.0;
    const double f = static_cast<double>(frames_);
    double variance = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < sum_.size(); ++i) {
        if (!stillFlat_[i]) continue;
        const double m = sum_[i] / f;
        // Variance of one pixel over time, scaled by f / (f - 1) because its mean comes from the
        // same frames; this is why two frames are the minimum. Residuals of 1 and 3 give 10 / 2 -
        // 4 = 1, times 2 is 2. Variances are averaged over the pixels before the root is taken.
        variance += (sumSquares_[i] / f - m * m) * f / (f - 1.0);
        ++count;
    }
    return count ? std::sqrt(std::max(0.0, variance / static_cast<double>(count))) : 0.0;
}

std::vector<FaultLine> FaultLines(const ErrorMeter& raw, const ErrorMeter& corrected, const Chain& chain,
                                  int32_t depth, const ErrorMeter* calibrated) {
    // Which stages address which fault.
    static const std::map<std::string, std::vector<std::string>> remedies = {
        {"column", {"vstripe", "vstripe-nbit", "vstripe-bands", "vstripe-bands-nbit", "vstripe-pixel", "evenodd"}},
        {"row", {"hstripe"}},
        {"pixel", {"nuc"}},
        {"shading", {"shading"}},
        {"defect", {"badpixel", "btmbadpixel"}},
        {"noise", {"tnr"}},
    };
    // Joins the names of the matching stages in chain order, as in vstripe,evenodd. The key total
    // is handled apart because it has no entry in remedies, where at() would throw.
    auto by = [&](const std::string& key) {
        std::string names;
        for (const ChainStage& s : chain.Stages()) {
            const std::string name = s.context.def->name;
            bool addresses = false;
            if (key == "total") {
                addresses = s.context.def->output == StageOutput::Y16;
            } else {
                const auto& list = remedies.at(key);
                addresses = std::find(list.begin(), list.end(), name) != list.end();
            }
            if (addresses) names += (names.empty() ? "" : ",") + name;
        }
        return names;
    };
    // Fetched before the table is built, because the labels need the indices. The worst column may
    // be another one after correction: the label then reads column 120 -> 45, or just column 120
    // if it stayed.
    int32_t rawColumn = 0, correctedColumn = 0, rawRow = 0, correctedRow = 0;
    const double worstRawColumn = raw.WorstColumn(&rawColumn), worstColumn = corrected.WorstColumn(&correctedColumn);
    const double worstRawRow = raw.WorstRow(&rawRow), worstRow = corrected.WorstRow(&correctedRow);
    auto where = [](const char* what, int32_t before, int32_t after) {
        return std::string(what) + " " + std::to_string(before) + (after == before ? "" : " -> " + std::to_string(after));
    };
    std::vector<FaultLine> lines = {
        {"column", "column offsets (vertical stripes), RMS", "levels", raw.ColumnOffsets(), corrected.ColumnOffsets(), by("column")},
        {"worstcolumn", "worst column against its neighbours (" + where("column", rawColumn, correctedColumn) + ")",
         "levels", worstRawColumn, worstColumn, by("column")},
        {"row", "row offsets (horizontal stripes), RMS", "levels", raw.RowOffsets(), corrected.RowOffsets(), by("row")},
        {"worstrow", "worst row against its neighbours (" + where("row", rawRow, correctedRow) + ")", "levels",
         worstRawRow, worstRow, by("row")},
        {"pixel", "per-pixel offset pattern, RMS", "levels", raw.PixelPattern(), corrected.PixelPattern(), by("pixel")},
        {"shading", "shading, RMS", "levels", raw.Shading(), corrected.Shading(), by("shading")},
        {"defect", "defective pixels still visible, per frame", "pixels", raw.VisibleDefects(), corrected.VisibleDefects(), by("defect")},
        {"noise", "temporal noise where the scene is still (" + std::to_string(std::lround(100 * raw.StillFlatShare())) + "%), RMS", "levels", raw.TemporalNoise(), corrected.TemporalNoise(), by("noise")},
        {"total", "whole error of the " + std::to_string(depth) + "-bit frame, RMS", "levels", raw.Total(), corrected.Total(), by("total")},
    };
    if (calibrated != nullptr) {
        // Matched to lines by position: a fault added, removed or moved above needs the same
        // change here, or values end up under the wrong label.
        const double values[] = {calibrated->ColumnOffsets(), calibrated->WorstColumn(), calibrated->RowOffsets(),
                                 calibrated->WorstRow(),      calibrated->PixelPattern(), calibrated->Shading(),
                                 calibrated->VisibleDefects(), calibrated->TemporalNoise(), calibrated->Total()};
        for (size_t i = 0; i < lines.size(); ++i) {
            lines[i].calibrated = values[i];
            lines[i].hasCalibrated = true;
        }
    }
    return lines;
}

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off, so long pieces such as the chain description are joined
// with + by the caller. The attribute on the declaration lets the compiler check the arguments
// against the format.
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

}  // namespace

std::string FormatReport(const DemoSummary& s, const Chain& chain, const std::vector<FaultLine>& lines) {
    std::string out;
    out += Format("irproc demo: %s, %d frames of a simulated %d-bit detector (seed %u)\n", s.size.Text().c_str(),
                  s.frames, s.depth, s.seed);
    out += "chain: " + chain.Describe() + "\n";
    if (!s.calibratedChain.empty()) {
        out += "calibrated chain (maps " +
               std::string(s.calibrationSimulated ? "from the simulated flat-field recordings flat.y16 and flat-warm.y16, in "
                                                  : "from ") +
               s.calibration + "): " + s.calibratedChain + "\n";
    }
    if (!chain.Skipped().empty()) {
        out += "skipped, not in this build of libirproc:";
        for (const std::string& k : chain.Skipped()) out += " " + k;
        out += "\n";
    }
    for (const std::string& reason : chain.Oversized()) out += "skipped: " + reason + "\n";
    for (const std::string& note : chain.DepthNotes()) out += note + "\n";
    for (const std::string& note : s.notes) out += note + "\n";
    out += "\n";

    out += Format("%-20s %-32s %10s %10s\n", "stage", "export", "ms/frame", "frames/s");
    double chainSeconds = 0.0;
    for (const ChainStage& st : chain.Stages()) {
        const double perFrame = st.context.framesDone ? st.seconds / static_cast<double>(st.context.framesDone) : 0.0;
        // Sum of the stages' averages: stages of 5 and 15 ms make 20 ms per frame, or 50 frames/s.
        // A stage that has done no frame adds 0.
        chainSeconds += perFrame;
        out += Format("%-20s %-32s %10.2f %10.1f\n", st.context.def->name, st.context.def->exportName, perFrame * 1e3,
                      perFrame > 0 ? 1.0 / perFrame : 0.0);
    }
    out += Format("%-20s %-32s %10.2f %10.1f\n", "whole chain", "", chainSeconds * 1e3,
                  chainSeconds > 0 ? 1.0 / chainSeconds : 0.0);
    out += Format("(simulating the scene and the detector took %.1f ms/frame; the whole run %.1f s)\n\n",
                  s.frames ? s.simulationSeconds * 1e3 / s.frames : 0.0, s.totalSeconds);

    // firstMeasured counts from 0 and the report from 1: with 20 warm-up frames out of 60 it reads
    // 21..60.
    out += Format("faults against the clean scene, measured on the %d-bit frames before tone mapping (levels: grey\n"
                  "levels of those frames), frames %d..%d, inside a 3-pixel border:\n", s.depth, s.firstMeasured + 1,
                  s.frames);
    const bool withCalibrated = !lines.empty() && lines[0].hasCalibrated;
    out += Format("%-68s %-7s %9s %9s %7s", "", "unit", "raw", "corrected", "change");
    if (withCalibrated) out += Format(" %10s %7s", "calibrated", "change");
    out += "   corrected by\n";
    for (const FaultLine& l : lines) {
        std::string label = l.label;
        if (l.key == "defect") {
            label += Format(" (%zu planted", s.defectsPlanted);
            // A count of 0 marked pixels is printed; only the negative value for no defect stage
            // closes the label after the planted number.
            label += s.defectsMarked >= 0 ? Format(", %lld marked)", static_cast<long long>(s.defectsMarked)) : ")";
        }
        auto change = [&](double after) {
            // Signed change in percent: 40 down to 10 gives -75%. A starting value of 0 allows no
            // ratio, so the field is left blank.
            return l.before > 0 ? Format("%+.0f%%", 100.0 * (after - l.before) / l.before) : std::string();
        };
        const std::string by = l.key == "total" && !l.correctedBy.empty() ? "the whole chain" : l.correctedBy;
        out += Format("%-68s %-7s %9.1f %9.1f %7s", label.c_str(), l.unit.c_str(), l.before, l.after,
                      change(l.after).c_str());
        if (withCalibrated) out += Format(" %10.1f %7s", l.calibrated, change(l.calibrated).c_str());
        out += Format("   %s\n", by.empty() ? "(no stage in the chain)" : by.c_str());
    }
    out += "\nwritten: " + s.outDir + "/raw.y16 (the simulated stream), " + s.outDir + "/frames/ (the 8-bit output), " +
           s.outDir + "/compare.png, " + s.outDir + "/report.txt";
    if (s.calibrationSimulated && !s.calibratedChain.empty()) {
        out += ", " + s.outDir + "/flat.y16 and " + s.outDir + "/flat-warm.y16 (the flat-field recordings), " +
               s.calibration + "/ (the maps)";
    }
    out += "\n";
    return out;
}

// Six tab-separated fields per line. Without a calibrated value the last field is empty but its
// tab remains, so the field count holds.
std::string FormatReportTable(const std::vector<FaultLine>& lines) {
    std::string out = "# fault\traw\tcorrected\taddressed\tunit\tcalibrated\n";
    for (const FaultLine& l : lines) {
        out += Format("%s\t%.4f\t%.4f\t%d\t%s\t%s\n", l.key.c_str(), l.before, l.after, l.correctedBy.empty() ? 0 : 1,
                      l.unit.c_str(), l.hasCalibrated ? Format("%.4f", l.calibrated).c_str() : "");
    }
    return out;
}

}  // namespace irproc_cli
