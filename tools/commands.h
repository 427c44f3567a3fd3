// The program's commands: demo, process, calibrate, gallery and stages.
#ifndef IRPROC_TOOLS_COMMANDS_H
#define IRPROC_TOOLS_COMMANDS_H

#include <cstdint>
#include <string>

namespace irproc_cli {

// The demo's chain: defective pixels, non-uniformity, shading, stripes,
// temporal noise, then detail-enhanced tone mapping to 8 bits.
extern const char* const DemoChain;
// The chain of `process` when none is given: the demo's without shading
// removal, which needs the detector's shading template.
extern const char* const ProcessChain;

struct DemoOptions {
    std::string out = "demo-out";
    std::string size = "640x512";
    int32_t frames = 120;
    uint32_t seed = 1;
    std::string chain;
    bool chainGiven = false;  // false: DemoChain
    int32_t depth = 14;       // 16: a 16-bit detector (the 14-bit simulation x 4)
    std::string calibration;  // empty: the demo simulates a flat-field recording and calibrates from it
    std::string palette;      // empty: grey frames (compare.png's coloured frame in iron)
};

struct ProcessOptions {
    std::string input;
    std::string size;   // empty: taken from the first image (raw input needs it)
    std::string chain;
    bool chainGiven = false;  // false: ProcessChain ("" given is the empty chain, as "none")
    int32_t depth = 14;       // sample depth of the input, 14 or 16: sets the depth-dependent parameters
    std::string calibration;  // a directory of flat-field maps (irproc calibrate): ffc first, shading with its template
    std::string palette;      // empty: grey Y8 output; else RGB frames in that palette
    std::string out;
    bool signedInput = false;  // samples are signed 16-bit: the prep stage runs first
};

struct GalleryOptions {
    std::string input;
    std::string size;    // empty: taken from the image (raw input needs it)
    int64_t frame = 1;   // 1-based frame of the input
    std::string out;     // the PNG written
};

struct CalibrateOptions {
    std::string input;  // the flat-field recording (shutter closed or a uniform scene)
    std::string size;   // empty: from the first image
    std::string warm;   // optional: a second recording at another temperature, for the gain map
    std::string out;    // directory of offset.png, shading.png (and gain.png)
};

// Each returns the exit status; bad input throws UsageError.
int RunDemo(const DemoOptions& options);
int RunProcess(const ProcessOptions& options);
int RunGallery(const GalleryOptions& options);
int RunCalibrate(const CalibrateOptions& options);

// The chain that --calibration DIR runs: ffc with DIR's maps first, then
// chainText; the built-in chain of 'process' also gets the shading stage
// with DIR's template (when shading.png is there). Throws UsageError.
std::string WithCalibration(const std::string& chainText, const std::string& dir, bool builtIn);
int PrintStages();
// The stages as a Markdown table: name, export, what it takes and gives,
// parameters with their defaults, summary. The README holds this output.
int PrintStageTable();

// "irproc 0.1.0, libirproc 0.1.0": the program's version and that of the
// library it runs with.
std::string VersionText();

// A chain that ends in a display stage unavailable in this build gets the
// mixed AGC instead (with the tone parameters it was given); note says so.
std::string WithAvailableDisplay(const std::string& chainText, std::string* note);

}  // namespace irproc_cli

#endif
