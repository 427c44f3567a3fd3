// The stages of the irproc program: each stage wraps one export of the
// library, with named parameters that have a default and a range. A stage
// whose export this build of the library does not provide is unavailable.
// The stages themselves are listed in stage_list.inc.
#ifndef IRPROC_TOOLS_STAGE_TABLE_H
#define IRPROC_TOOLS_STAGE_TABLE_H

#include <cstdint>
#include <string>
#include <vector>

namespace irproc_cli {

enum class ParamKind { Integer, Real, Path };

// How a parameter follows the sample depth of the chain (--depth): its
// default (and the values of the built-in chains) are for 14-bit data.
enum class DepthRule {
    None,      // the same at every depth (windows, counts, flatness, percentages)
    Levels,    // a number of grey levels: x4 for 16-bit data
    PerLevel,  // a quantity per grey level (a gain): / 4 for 16-bit data
    Depth,     // the sample depth itself: 14 becomes 16 for 16-bit data
};

struct ParamDef {
    const char* name;
    ParamKind kind;
    double defaultValue;  // unused for paths
    double min;
    double max;
    int step;             // 0: any value in range; 2: every second value from min (odd sizes)
    const char* help;
    DepthRule depth = DepthRule::None;
};

// What a stage produces: the corrected Y16 frame in place, a Y8 display
// frame (a display stage ends the Y16 part of a chain), or the Y8 display
// frame changed in place (such a stage, a zoom, follows a display stage:
// only these may come after one).
enum class StageOutput { Y16, Y8, Y8ToY8 };

// The frame sizes a stage's export handles. Outside them the export returns
// at once and the frame would pass through uncorrected, so a chain checks
// them before its first frame (Chain::CheckFrameSize).
struct FrameLimits {
    int32_t minWidth;
    int32_t minHeight;
    int64_t maxPixels;        // 0: no limit of the export's own
    // Non-null: the export pads every side of the frame by this parameter / 2
    // first; the pixel limit applies to the padded frame, and each side must
    // be longer than that border.
    const char* borderParam;
    // The export reads the frame as a canvas of twice (width / 2) x
    // (height / 2), so both sides must be even.
    bool evenSides = false;
};

// How a stage takes deeper data when its export's own fixed thresholds
// (not parameters) or its input range are for 14-bit data: on 16-bit data
// (--depth 16) it is given the frame's 14-bit levels, samples / 4 (Chain).
enum class FixedLevels {
    None,        // the export follows the depth by its parameters
    Correction,  // a Y16 stage's change, x 4, corrects the frame (whose low
                 // bits stay); a display stage maps the 14-bit levels
    Reduction,   // a Y16 stage that reduces 14-bit samples to fewer bits: its
                 // result, from the 14-bit levels, is the frame
};

struct StageDef;

// One configured stage of a running chain: its parameter values and the
// per-stream bookkeeping some exports need from their caller.
struct StageContext {
    const StageDef* def = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<double> values;      // one per parameter of def, in order
    std::vector<std::string> texts;  // path parameters, same indexing
    uint64_t framesDone = 0;         // frames this stage has processed
    int64_t marked = 0;              // defective pixels the stage reported as marked
    int32_t runningTotal = 0;        // caller-kept total of the temporal defect detector
    std::vector<uint16_t> shadingTemplate;
    std::vector<uint16_t> nucOffset, nucGain;  // two-point correction frames of nucnbit
    std::vector<uint16_t> offsetMap, gainMap;  // the flat-field maps of ffc (gainMap empty: gain 1.0)
    int32_t offsetLevel = 0;                   // the offset map's mean, the level ffc keeps
    // Set by the chain on 16-bit data for a stage that cannot follow the
    // depth by its parameters: it sees the frame's 14-bit levels (samples / 4)
    // with its 14-bit parameter values; a correction is scaled back (see
    // FixedLevels).
    bool on14BitLevels = false;

    double Value(const char* name) const;
    int32_t Int(const char* name) const;
    const std::string& Text(const char* name) const;
};

// A row of the stage table. The first two fields come from the export's
// name in stage_list.inc; the others are written out in its entry.
struct StageDef {
    const char* exportName;  // the library export it wraps
    bool (*available)();     // false when this build lacks the export
    const char* name;        // as written in a chain
    const char* summary;
    StageOutput output;
    FrameLimits limits;
    std::vector<ParamDef> params;
    // Called once before the first frame (may be null): loads files named by
    // parameters. Throws UsageError on bad input.
    void (*prepare)(StageContext& context);
    // Processes one frame: corrects frame in place, writes display
    // (width x height bytes) for a Y8 stage, or changes display in place for
    // a Y8ToY8 stage (frame is then null).
    void (*apply)(StageContext& context, uint16_t* frame, uint8_t* display);
    // The export's own fixed thresholds (not parameters) or its input range
    // are for 14-bit data: on deeper data the stage works on the frame's
    // 14-bit levels (Chain, --depth). An entry sets it with a last argument
    // Levels14 or Reduces14.
    FixedLevels fixedLevels = FixedLevels::None;
};

// The last argument of an entry whose export keeps fixed 14-bit thresholds.
constexpr FixedLevels Levels14 = FixedLevels::Correction;
// The last argument of an entry whose export reduces 14-bit samples to a
// depth of its own (12 or N bits).
constexpr FixedLevels Reduces14 = FixedLevels::Reduction;

const std::vector<StageDef>& StageTable();

// The stage of that name (letter case ignored), or null.
const StageDef* FindStage(const std::string& name);

// Index of the parameter of that name in def.params (letter case
// ignored), or -1.
int FindParam(const StageDef& def, const std::string& name);

// True when value is allowed for param (range, integrality, step).
bool ValueAllowed(const ParamDef& param, double value);

// The range of a parameter as the user reads it, e.g. "odd 1..31", "14 or 16" or "0..4096".
std::string DescribeRange(const ParamDef& param);

// Why the stage cannot process frames of context's size with context's
// parameter values (naming the stage, its export and its limit), or "".
std::string FrameSizeProblem(const StageContext& context);

// The frame sizes the stage handles, as 'irproc stages' shows them.
std::string DescribeLimits(const StageDef& def);

// The default value as text ("20", "1.5", "" for paths).
std::string DescribeDefault(const ParamDef& param);

// The sample depths the chains handle: 14-bit (0..16383) and 16-bit data.
constexpr int32_t DefaultDepth = 14;

// A value written for 14-bit data, for data of the given depth (14 or 16)
// by the parameter's rule; *clamped is set when the scaled value had to be
// brought into the parameter's range.
double ValueForDepth(const ParamDef& param, double value14, int32_t depth, bool* clamped = nullptr);
// The inverse: a value written for data of the given depth, for 14-bit data.
double ValueFor14Bit(const ParamDef& param, double value, int32_t depth);

// How the parameter follows --depth 16, as 'irproc stages' shows it ("" for
// none).
std::string DescribeDepthRule(const ParamDef& param);

}  // namespace irproc_cli

#endif
