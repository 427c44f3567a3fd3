#include "stage_table.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "frame_io.h"
#include "irproc.h"
#include "usage_error.h"

// Every wrapped export is referenced weakly: the program links and runs
// against any build of the library, and a stage whose export is missing has
// a null address and is reported as unavailable instead of failing to load.
// The weak references come from the same list as the table rows below, so an
// export is named once, in its entry of stage_list.inc.
#define IRPROC_PRAGMA(text) _Pragma(#text)
#define IRPROC_STAGE(exportName, ...) IRPROC_PRAGMA(weak exportName)
#include "stage_list.inc"
#undef IRPROC_STAGE

namespace irproc_cli {

double StageContext::Value(const char* name) const {
    const int i = FindParam(*def, name);
    return i < 0 ? 0.0 : values[static_cast<size_t>(i)];
}

int32_t StageContext::Int(const char* name) const {
    return static_cast<int32_t>(std::lround(Value(name)));
}

const std::string& StageContext::Text(const char* name) const {
    static const std::string empty;
    const int i = FindParam(*def, name);
    return i < 0 ? empty : texts[static_cast<size_t>(i)];
}

namespace {

using K = ParamKind;

// Parameters of the tone mapping shared by every display stage.
std::vector<ParamDef> ToneParams() {
    return {
        {"depth", K::Integer, 14, 14, 16, 2, "sample depth of the input: 14 or 16 bits"},
        {"contrast", K::Integer, 50, 1, 200, 0, "contrast in percent; 50 spreads the useful range over all levels"},
        {"brightness", K::Integer, 50, 0, 100, 0, "target brightness in percent; 50 is mid-grey"},
        {"plateau", K::Integer, 20, 1, 1000000, 0, "clip limit of each histogram bin before equalisation"},
        {"maxgain", K::Integer, 100, 1, 100000, 0, "limit of the linear gain in hundredths of a level per input level"},
        {"mix", K::Integer, 2, 0, 2, 0, "0 linear only, 1 equalised only, 2 blend by dynamic range"},
        {"upper", K::Real, 0.5, 0, 50, 0, "percent of pixels ignored at the bright end"},
        {"lower", K::Real, 0.5, 0, 50, 0, "percent of pixels ignored at the dark end"},
        {"anchor", K::Integer, 1, 0, 2, 0, "linear offset: 1 range centre, 0 frame mean, 2 none"},
        {"prev", K::Integer, 0, 0, 1, 0, "1 maps each frame with the previous frame's statistics"},
        {"levels", K::Integer, 256, 1, 256, 0, "number of output grey levels"},
    };
}

// A display stage's own parameters followed by those of the tone mapping.
std::vector<ParamDef> WithToneParams(std::vector<ParamDef> own) {
    for (const ParamDef& p : ToneParams()) own.push_back(p);
    return own;
}

TiaoGuangParam ToneRecord(const StageContext& c) {
    TiaoGuangParam p{};
    p.dataMode = c.Int("depth") == 16 ? 0 : 1;
    p.upperDiscard = static_cast<float>(c.Value("upper"));
    p.lowerDiscard = static_cast<float>(c.Value("lower"));
    p.linearAnchor = c.Int("anchor");
    p.mixMode = c.Int("mix");
    p.usePrevStats = c.Int("prev");
    p.outLevels = c.Int("levels");
    p.hePlateau = c.Int("plateau");
    p.brightness = c.Int("brightness");
    p.contrast = c.Int("contrast");
    p.maxGain = c.Int("maxgain");
    p.detailGain = static_cast<float>(c.Value("gain"));
    return p;
}

void LoadShadingTemplate(StageContext& c) {
    if (!c.shadingTemplate.empty()) return;  // supplied by the caller (the demo)
    const std::string& path = c.Text("template");
    if (path.empty()) {
        throw UsageError("stage 'shading' needs template=FILE: a 16-bit PNG or PGM frame, or one raw Y16 frame, "
                         "of the detector's shading shape");
    }
    c.shadingTemplate = ReadSingleFrame(path, c.width, c.height);
}

// The table: one row per entry of stage_list.inc, in its order. Adding an
// export as a stage is adding its entry there.
std::vector<StageDef> BuildTable() {
    std::vector<StageDef> t;
#define IRPROC_STAGE(exportName, ...) \
    t.push_back(StageDef{#exportName, [] { return exportName != nullptr; }, __VA_ARGS__});
#include "stage_list.inc"
#undef IRPROC_STAGE
    return t;
}

std::string FormatNumber(double v, ParamKind kind) {
    if (kind == ParamKind::Integer) return std::to_string(std::lround(v));
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

const std::vector<StageDef>& StageTable() {
    static const std::vector<StageDef> table = BuildTable();
    return table;
}

const StageDef* FindStage(const std::string& name) {
    for (const StageDef& s : StageTable()) {
        if (name == s.name) return &s;
    }
    return nullptr;
}

int FindParam(const StageDef& def, const std::string& name) {
    for (size_t i = 0; i < def.params.size(); ++i) {
        if (name == def.params[i].name) return static_cast<int>(i);
    }
    return -1;
}

bool ValueAllowed(const ParamDef& param, double value) {
    if (!(value >= param.min && value <= param.max)) return false;
    if (param.kind == ParamKind::Integer && value != std::floor(value)) return false;
    if (param.step > 0 && std::fmod(value - param.min, param.step) != 0.0) return false;
    return true;
}

std::string DescribeRange(const ParamDef& param) {
    if (param.kind == ParamKind::Path) return "file";
    const std::string lo = FormatNumber(param.min, param.kind);
    const std::string hi = FormatNumber(param.max, param.kind);
    if (param.step == 2 && param.max - param.min == 2) return lo + " or " + hi;
    if (param.step == 2 && std::fmod(param.min, 2.0) == 1.0) return "odd " + lo + ".." + hi;
    if (param.step > 0) return lo + ".." + hi + " in steps of " + std::to_string(param.step);
    return lo + ".." + hi;
}

std::string DescribeDefault(const ParamDef& param) {
    if (param.kind == ParamKind::Path) return "";
    return FormatNumber(param.defaultValue, param.kind);
}

}  // namespace irproc_cli
