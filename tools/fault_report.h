// Measures, against the ground truth of the simulated detector, how large
// each planted fault is in the raw frames and in the corrected 14-bit
// frames, and prints the demo's report.
#ifndef IRPROC_TOOLS_FAULT_REPORT_H
#define IRPROC_TOOLS_FAULT_REPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "chain.h"
#include "detector_sim.h"

namespace irproc_cli {

// Error statistics of one stream of frames (raw or corrected) against the
// clean scene, accumulated frame by frame.
class ErrorMeter {
public:
    // levelScale: grey levels of the measured frames per level of the
    // 14-bit simulation (4 for a 16-bit detector); the fixed levels of the
    // measurement (what makes a defect visible, a scene flat or still)
    // scale with it.
    ErrorMeter(const DetectorFaults& faults, FrameSize size, double levelScale = 1.0);
    void Add(const std::vector<float>& clean, const std::vector<uint16_t>& frame);

    double ColumnOffsets() const;   // RMS of the column means of the error, across columns (fine structure)
    double RowOffsets() const;      // the same across rows
    // The column whose mean error over the measured frames stands furthest
    // from that of its neighbours (StripeTrendWidth / 2 on each side), and
    // by how much (absolute, grey levels); the same for rows.
    double WorstColumn(int32_t* index = nullptr) const;
    double WorstRow(int32_t* index = nullptr) const;
    double PixelPattern() const;    // RMS of the planted per-pixel pattern still in the error
    double Shading() const;         // RMS of the planted shading shape still in the error
    double TemporalNoise() const;   // RMS of the error's variation from frame to frame where the scene is flat and still
    double StillFlatShare() const;  // share of the frame the temporal noise is measured on
    double VisibleDefects() const;  // planted defects that still stand out, per frame
    double Total() const;           // RMS of the whole error (its mean removed)

private:
    const DetectorFaults& faults_;
    FrameSize size_;
    int32_t margin_;
    double levelScale_;
    std::vector<uint8_t> measured_;  // interior good pixels
    double patternNorm_ = 0.0, shadingNorm_ = 0.0, patternRms_ = 0.0, shadingRms_ = 0.0;
    std::vector<float> shadingZero_;  // shading shape, mean 0 over the measured pixels
    int64_t frames_ = 0;
    double column_ = 0.0, row_ = 0.0, pattern_ = 0.0, shading_ = 0.0, defects_ = 0.0, total_ = 0.0;
    std::vector<double> sum_, sumSquares_;
    std::vector<double> columnProfile_, rowProfile_;  // sums over frames of the column and row means (index: x, y)
    std::vector<double> error_;
    std::vector<uint8_t> stillFlat_;  // measured pixels where the clean scene stayed flat and still
    std::vector<float> previousClean_;
};

struct FaultLine {
    std::string key;    // column, row, worstcolumn, worstrow, pixel, shading, defect, noise, total
    std::string label;
    std::string unit;   // what the numbers count: "levels" (grey levels, RMS or absolute) or "pixels"
    double before = 0.0;
    double after = 0.0;
    std::string correctedBy;  // the stages of the chain that address the fault, "" if none ran
    double calibrated = 0.0;  // after the calibrated chain, when there was one
    bool hasCalibrated = false;
};

// depth: the sample depth of the measured frames (14 or 16), for the labels.
std::vector<FaultLine> FaultLines(const ErrorMeter& raw, const ErrorMeter& corrected, const Chain& chain,
                                  int32_t depth = 14, const ErrorMeter* calibrated = nullptr);

struct DemoSummary {
    FrameSize size;
    int32_t frames = 0;
    int32_t firstMeasured = 0;  // frames before this one are the chain's warm-up
    uint32_t seed = 0;
    int32_t depth = 14;  // of the simulated detector
    size_t defectsPlanted = 0;
    int64_t defectsMarked = -1;  // -1 when no defect stage ran
    double simulationSeconds = 0.0;
    double totalSeconds = 0.0;
    std::string outDir;
    std::vector<std::string> notes;
    std::string calibratedChain;  // "" when no calibrated run
    std::string calibration;      // the directory of its maps
    bool calibrationSimulated = false;
};

// The human-readable report.
std::string FormatReport(const DemoSummary& summary, const Chain& chain, const std::vector<FaultLine>& lines);
// One line per fault: key, before, after, 1 when a stage of the chain addresses it, the unit, and
// the value after the calibrated chain (empty without one).
std::string FormatReportTable(const std::vector<FaultLine>& lines);

}  // namespace irproc_cli

#endif
