// The program's commands: demo, process, gallery and stages.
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
    std::string chain;  // empty: DemoChain
};

struct ProcessOptions {
    std::string input;
    std::string size;   // empty: taken from the first image (raw input needs it)
    std::string chain;  // empty: ProcessChain
    std::string out;
    bool signedInput = false;  // samples are signed 16-bit: the prep stage runs first
};

struct GalleryOptions {
    std::string input;
    std::string size;    // empty: taken from the image (raw input needs it)
    int64_t frame = 1;   // 1-based frame of the input
    std::string out;     // the PNG written
};

// Each returns the exit status; bad input throws UsageError.
int RunDemo(const DemoOptions& options);
int RunProcess(const ProcessOptions& options);
int RunGallery(const GalleryOptions& options);
int PrintStages();

// A chain that ends in a display stage unavailable in this build gets the
// mixed AGC instead (with the tone parameters it was given); note says so.
std::string WithAvailableDisplay(const std::string& chainText, std::string* note);

}  // namespace irproc_cli

#endif
