// The front ends' (the Python module's and the GStreamer element's) way to
// the stage table, the chain grammar and the frame-size limits that the
// irproc program uses too: nothing else of python/ or gst/ includes a header
// of the pipeline.
#ifndef IRPROC_FRONTEND_CHAIN_RUNNER_H
#define IRPROC_FRONTEND_CHAIN_RUNNER_H

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "irproc.h"

namespace irproc_frontend {

// A chain that cannot run: bad grammar, an unknown or unavailable stage, a
// parameter out of range, a frame size a stage does not handle, a missing
// template file. The message names the stage and the problem.
class ChainError : public std::runtime_error {
public:
    explicit ChainError(const std::string& message) : std::runtime_error(message) {}
};

struct StageParamInfo {
    std::string name;
    std::string kind;          // "integer", "real" or "path"
    double defaultValue = 0;   // unused for paths
    double min = 0;
    double max = 0;
    int step = 0;              // 2: every second value from min (odd windows)
    std::string range;         // as irproc stages shows it, e.g. "odd 1..63"
    std::string help;
};

struct StageInfo {
    std::string name;          // as written in a chain
    std::string exportName;    // the library export it wraps
    std::string summary;
    bool available = false;    // false when this build lacks the export
    bool display = false;      // true: Y16 to Y8, ends the chain's 16-bit part
    bool onDisplay = false;    // true: changes the Y8 frame in place, after a display stage
    std::string frames;        // the frame sizes it handles, as text
    std::vector<StageParamInfo> params;
};

// Every stage, in the order irproc stages lists them.
std::vector<StageInfo> ListStages();

// The tone-mapping record the irproc program starts from.
TiaoGuangParam DefaultToneParam();

// A chain written in the irproc program's grammar, for example
// "badpixel(diff=2500),vstripe,tnr(sigma=20),idegauss", run frame by frame
// on frames of one size. Not copyable: it carries one stream.
class ChainRunner {
public:
    // Checks the grammar, the stages (unavailable ones are an error) and every
    // parameter value. Throws ChainError.
    explicit ChainRunner(const std::string& chainText);
    ~ChainRunner();
    ChainRunner(const ChainRunner&) = delete;
    ChainRunner& operator=(const ChainRunner&) = delete;

    const std::string& Text() const { return text_; }
    // True when the last stage maps to Y8.
    bool EndsInDisplay() const { return display_; }
    // The chain with every parameter that differs from its default.
    std::string Describe() const;

    // Why some stage cannot process width x height frames (naming the stage,
    // its export and its limit), or "" when every stage can.
    std::string SizeProblem(int32_t width, int32_t height) const;

    // Prepares the chain for width x height frames: checks the size and
    // loads the files the stages name. Throws ChainError. Called once; a
    // running chain keeps its size.
    void Start(int32_t width, int32_t height);
    bool Started() const { return chain_ != nullptr; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // Runs every stage on one frame of the started size: the Y16 stages in
    // place on frame, then the display stage, if any, into display
    // (width x height bytes).
    void Process(uint16_t* frame, uint8_t* display);

private:
    struct Running;
    std::string text_;
    bool display_ = false;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::unique_ptr<Running> chain_;
};

}  // namespace irproc_frontend

#endif
