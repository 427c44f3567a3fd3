// A chain of stages as written on the command line, for example
//   badpixel(diff=80),vstripe(strength=20,window=7),tnr(sigma=20),agc(contrast=60)
// parsed, checked against the stage table and run frame by frame.
#ifndef IRPROC_TOOLS_CHAIN_H
#define IRPROC_TOOLS_CHAIN_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "stage_table.h"

namespace irproc_cli {

struct ChainItem {
    std::string stage;
    std::vector<std::pair<std::string, std::string>> args;  // name, value as written
};

// Splits a chain into stages and their arguments; "" and "none" give an
// empty chain ("none" beside stages is an error). Syntax errors throw
// UsageError.
std::vector<ChainItem> ParseChain(const std::string& chainText);

// The name among candidates closest to name (edit distance, ignoring case),
// "" if none is close: within one edit per three letters of name (at least
// one), or one name the beginning of the other (three letters or more).
std::string ClosestName(const std::string& name, const std::vector<std::string>& candidates);

struct ChainStage {
    StageContext context;
    double seconds = 0.0;  // time spent in the export
    std::vector<uint16_t> view = {}, before = {};  // the 14-bit view of a stage on14BitLevels
};

class Chain {
public:
    // Checks every stage, parameter and value. With skipUnavailable a stage
    // whose export is missing is left out and named in Skipped(); otherwise
    // it is an error. depth (14 or 16) sets the default of every
    // depth-dependent parameter (DepthRule); with scaleWritten the values
    // the chain text gives are taken as written for 14-bit data and scaled
    // too (the built-in chains), otherwise they are for the chain's depth.
    // On 16-bit data a correction stage whose export keeps fixed 14-bit
    // thresholds, or whose scaled value would leave its parameter's range,
    // works on the frames' 14-bit levels instead (StageContext::
    // on14BitLevels) with its 14-bit values, and so do the reductions of
    // 14-bit samples and the display stages whose exports keep fixed 14-bit
    // thresholds (StageDef::fixedLevels); DepthNotes() says which and why.
    // Throws UsageError.
    Chain(const std::string& chainText, int32_t width, int32_t height, bool skipUnavailable,
          int32_t depth = DefaultDepth, bool scaleWritten = false);

    // A stage whose export cannot process frames of the chain's size would
    // return at once and pass them through. With skipOversized (the default
    // chains) such a stage is left out and its reason kept in Oversized();
    // otherwise it is an error (UsageError).
    void CheckFrameSize(bool skipOversized);

    // Loads the files the stages need (once, before the first frame).
    void Prepare();

    // Whether the chain has a display stage (after which only stages on the
    // 8-bit frame may come).
    bool EndsInDisplay() const;
    // Runs the Y16 stages on frame, in place.
    void RunCorrections(uint16_t* frame);
    // Runs the display stage, if any, from frame into display, then the
    // stages on the 8-bit frame after it.
    void RunDisplay(uint16_t* frame, uint8_t* display);

    std::vector<ChainStage>& Stages() { return stages_; }
    const std::vector<ChainStage>& Stages() const { return stages_; }
    const std::vector<std::string>& Skipped() const { return skipped_; }
    const std::vector<std::string>& Oversized() const { return oversized_; }
    const std::vector<std::string>& DepthNotes() const { return depthNotes_; }
    int32_t Depth() const { return depth_; }
    // The chain as it runs, with every parameter that differs from its default.
    std::string Describe() const;

private:
    void RunStage(ChainStage& stage, uint16_t* frame, uint8_t* display);
    std::vector<ChainStage> stages_;
    std::vector<std::string> skipped_;
    std::vector<std::string> oversized_;
    std::vector<std::string> depthNotes_;
    int32_t depth_ = DefaultDepth;
};

}  // namespace irproc_cli

#endif
