// irproc demo: simulates a detector with known faults, runs the default
// chain on its video and reports how much of each fault is left.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "calibration.h"
#include "chain.h"
#include "commands.h"
#include "compare_picture.h"
#include "detector_sim.h"
#include "fault_report.h"
#include "frame_io.h"
#include "irproc.h"
#include "palettes.h"
#include "usage_error.h"

// The calibrated run needs these; against a library without them the demo
// runs the scene-based chain alone.
#pragma weak irproc_reset_state

namespace irproc_cli {

// Stripes take three passes each (README says why). Columns: the first at
// the widest range weight (offsets up to 312 levels still count as
// stripes, not edges, so a strong column is smoothed over), then narrower
// ones that keep the scene's edges and take what is left. Rows: the usual
// 21-row window, then windows of 9 and 5 rows, which reach the rows along
// a horizontal edge of the scene that the taller window, cut off by the
// edge on one side, leaves biased.
const char* const DemoChain =
    "badpixel,btmbadpixel,nuc,shading,vstripe(strength=104),vstripe(strength=70),vstripe(strength=40),"
    "hstripe,hstripe(window=9),hstripe(window=5),tnr,idegauss";

namespace {

// A progress bar on standard error, drawn only when that is a terminal.
class Progress {
public:
    explicit Progress(int32_t total) : total_(total), shown_(isatty(STDERR_FILENO) == 1) {}
    ~Progress() { Done(); }
    void Update(int32_t done) {
        if (!shown_) return;
        const int32_t width = 40;
        const int32_t filled = total_ > 0 ? done * width / total_ : width;
        std::fprintf(stderr, "\rdemo [%.*s%*s] %d/%d frames", filled, "########################################",
                     width - filled, "", done, total_);
        std::fflush(stderr);
    }
    void Done() {
        if (shown_) std::fprintf(stderr, "\n");
        shown_ = false;
    }

private:
    int32_t total_;
    bool shown_;
};

// The frames shown in the compare picture: early, middle and last.
std::vector<int32_t> CompareFrames(int32_t frames) {
    std::vector<int32_t> picks;
    for (int32_t t : {frames / 4, frames / 2, frames - 1}) {
        if (t >= 0 && (picks.empty() || picks.back() != t)) picks.push_back(t);
    }
    return picks;
}

// Frames of each flat-field recording, and the shutter's levels (14-bit).
constexpr int32_t FlatFrames = 32;
constexpr double ColdShutterLevel = 6000.0;
constexpr double WarmShutterLevel = 7500.0;

// Writes the two simulated flat-field recordings, flat.y16 (the shutter at
// ColdShutterLevel) and flat-warm.y16, taken at the start of the video.
void SimulateFlatField(const DetectorSim& sim, int32_t levelScale, const std::string& root) {
    uint64_t noise = 0x5EEDF1A7ULL;
    std::vector<uint16_t> raw;
    std::vector<uint8_t> bytes;
    for (const auto& [name, level] : {std::pair<const char*, double>{"/flat.y16", ColdShutterLevel},
                                      std::pair<const char*, double>{"/flat-warm.y16", WarmShutterLevel}}) {
        AtomicFile file(root + name);
        for (int32_t k = 0; k < FlatFrames; ++k) {
            sim.RenderFlat(level, 0, noise, raw);
            for (uint16_t& r : raw) r = static_cast<uint16_t>(r * levelScale);
            ToLittleEndian(raw.data(), raw.size(), bytes);
            file.Write(bytes.data(), bytes.size());
        }
        file.Commit();
    }
}

// Frame t of the simulation, its levels times levelScale (4 for a 16-bit
// detector: the same scene and faults with four times the levels).
void RenderScaled(DetectorSim& sim, int32_t t, int32_t levelScale, std::vector<float>& clean, std::vector<uint16_t>& raw) {
    sim.Render(t, clean, raw);
    if (levelScale == 1) return;
    for (float& c : clean) c *= static_cast<float>(levelScale);
    for (uint16_t& r : raw) r = static_cast<uint16_t>(r * levelScale);
}

}  // namespace

int RunDemo(const DemoOptions& o) {
    const auto start = std::chrono::steady_clock::now();
    const FrameSize size = ParseSize(o.size);
    if (size.width < 32 || size.height < 32) throw UsageError("--size " + o.size + ": the demo needs at least 32x32");
    if (o.frames < 2 || o.frames > 100000) throw UsageError("--frames " + std::to_string(o.frames) + ": expected 2..100000");
    const Palette* palette = o.palette.empty() ? nullptr : &FindPalette(o.palette);

    std::string note;
    // The demo's chain is written for 14-bit data; for a 16-bit detector its
    // values follow the depth as every default does.
    Chain chain(WithAvailableDisplay(o.chainGiven ? o.chain : DemoChain, &note), size.width, size.height, true,
                o.depth, !o.chainGiven);
    chain.CheckFrameSize(!o.chainGiven);
    if (!chain.EndsInDisplay()) throw UsageError("the demo's chain must end in a display stage such as agc or idegauss");
    if (size.Pixels() > IRPROC_STORE_CAPACITY) {
        throw UsageError("--size " + o.size + ": the demo simulates frames of at most " +
                         std::to_string(IRPROC_STORE_CAPACITY) + " pixels (1280x1280, for example)");
    }

    DetectorSim sim(size, o.frames, o.seed);
    for (ChainStage& s : chain.Stages()) {
        // The shading stage gets the simulated detector's template unless
        // the chain names a file.
        if (std::string(s.context.def->name) == "shading" && s.context.Text("template").empty()) {
            s.context.shadingTemplate = sim.Faults().shadingTemplate;
        }
    }
    chain.Prepare();

    const std::string dir = std::filesystem::path(o.out).lexically_normal().string();
    const std::string root = dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
    MakeDirectory(root);
    // A 16-bit detector sees the same scene with four times the levels.
    const int32_t levelScale = o.depth == 16 ? 4 : 1;

    // The flat-field calibration: the same detector through its closed
    // shutter, at two temperatures, unless maps are given.
    std::string calibration = o.calibration;
    std::unique_ptr<Chain> calibrated;
    const bool canCalibrate = irproc_reset_state != nullptr && FindStage("ffc")->available();
    if (calibration.empty() && canCalibrate) {
        calibration = root + "/calibration";
        SimulateFlatField(sim, levelScale, root);
        const TemporalMean cold = MeanOfRecording(root + "/flat.y16", size);
        const TemporalMean warm = MeanOfRecording(root + "/flat-warm.y16", size);
        WriteMaps(Calibrate(cold, &warm), calibration);
    }
    if (!canCalibrate) {
        note += std::string(note.empty() ? "" : "; ") + "no calibrated run: this build of libirproc lacks " +
                (irproc_reset_state == nullptr ? "irproc_reset_state" : "irproc_flat_field");
    } else {
        calibrated = std::make_unique<Chain>(
            WithAvailableDisplay(WithCalibration(o.chainGiven ? o.chain : DemoChain, calibration, !o.chainGiven), nullptr),
            size.width, size.height, true, o.depth, !o.chainGiven);
        calibrated->CheckFrameSize(!o.chainGiven);
        for (ChainStage& s : calibrated->Stages()) {
            if (std::string(s.context.def->name) == "shading" && s.context.Text("template").empty()) {
                s.context.shadingTemplate = sim.Faults().shadingTemplate;
            }
        }
        calibrated->Prepare();
    }

    AtomicFile rawFile(root + "/raw.y16");
    std::unique_ptr<FrameSink> frames = OpenFrameSink(root + "/frames", size, palette != nullptr ? 24 : 8);
    std::vector<uint8_t> coloured(palette != nullptr ? size.Pixels() * 3 : 0);
    ErrorMeter rawMeter(sim.Faults(), size, levelScale), correctedMeter(sim.Faults(), size, levelScale);
    // The stateful stages need some frames to settle: the first quarter is
    // not measured.
    const int32_t firstMeasured = o.frames / 4;
    const std::vector<int32_t> picks = CompareFrames(o.frames);
    std::vector<CompareRow> compare;

    std::vector<float> clean;
    std::vector<uint16_t> raw, work;
    std::vector<uint8_t> display(size.Pixels()), bytes;
    double simulationSeconds = 0.0;
    Progress progress(o.frames);
    for (int32_t t = 0; t < o.frames; ++t) {
        const auto simStart = std::chrono::steady_clock::now();
        RenderScaled(sim, t, levelScale, clean, raw);
        simulationSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - simStart).count();
        ToLittleEndian(raw.data(), raw.size(), bytes);
        rawFile.Write(bytes.data(), bytes.size());

        work = raw;
        chain.RunCorrections(work.data());
        if (t >= firstMeasured) {
            rawMeter.Add(clean, raw);
            correctedMeter.Add(clean, work);
        }
        chain.RunDisplay(work.data(), display.data());
        if (palette != nullptr) {
            ApplyPalette(*palette, display.data(), display.size(), coloured.data());
            frames->Write(coloured.data());
        } else {
            frames->Write(display.data());
        }
        if (std::find(picks.begin(), picks.end(), t) != picks.end()) {
            compare.push_back({t + 1, LinearStretch(clean), LinearStretch(raw), display});
        }
        progress.Update(t + 1);
    }
    progress.Done();

    // The calibrated chain on the same frames, as a stream of its own.
    std::unique_ptr<ErrorMeter> calibratedMeter;
    if (calibrated) {
        irproc_reset_state();
        calibratedMeter = std::make_unique<ErrorMeter>(sim.Faults(), size, levelScale);
        DetectorSim again(size, o.frames, o.seed);
        Progress second(o.frames);
        for (int32_t t = 0; t < o.frames; ++t) {
            RenderScaled(again, t, levelScale, clean, raw);
            calibrated->RunCorrections(raw.data());
            if (t >= firstMeasured) calibratedMeter->Add(clean, raw);
            calibrated->RunDisplay(raw.data(), display.data());
            second.Update(t + 1);
        }
    }

    DemoSummary summary;
    summary.size = size;
    summary.frames = o.frames;
    summary.firstMeasured = firstMeasured;
    summary.seed = o.seed;
    summary.depth = o.depth;
    summary.defectsPlanted = sim.Faults().defectIndex.size();
    for (const ChainStage& s : chain.Stages()) {
        const std::string name = s.context.def->name;
        if (name == "badpixel" || name == "btmbadpixel") summary.defectsMarked = std::max<int64_t>(summary.defectsMarked, 0) + s.context.marked;
    }
    summary.simulationSeconds = simulationSeconds;
    summary.outDir = root;
    if (!note.empty()) summary.notes.push_back(note);

    const Picture picture =
        ComposeCompare(compare, size, "irproc demo " + size.Text() + ", " + std::to_string(o.frames) + " frames",
                       palette != nullptr ? palette : &FindPalette("iron"));
    WritePngAtomic(root + "/compare.png", picture.pixels.data(), picture.width, picture.height,
                   picture.channels == 3 ? 24 : 8, 9);
    rawFile.Commit();
    frames->Commit();

    const std::vector<FaultLine> lines =
        FaultLines(rawMeter, correctedMeter, chain, o.depth, calibratedMeter.get());
    summary.totalSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (calibrated) {
        summary.calibratedChain = calibrated->Describe();
        summary.calibration = calibration;
        summary.calibrationSimulated = o.calibration.empty();
    }
    const std::string report = FormatReport(summary, chain, lines);
    AtomicFile reportFile(root + "/report.txt");
    reportFile.Write(report.data(), report.size());
    reportFile.Commit();
    const std::string table = FormatReportTable(lines);
    AtomicFile tableFile(root + "/report.tsv");
    tableFile.Write(table.data(), table.size());
    tableFile.Commit();
    std::cout << report << std::flush;
    return 0;
}

}  // namespace irproc_cli
