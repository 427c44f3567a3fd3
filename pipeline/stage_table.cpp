#include "stage_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

#include "frame_io.h"
#include "irproc.h"
#include "text.h"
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

namespace {

// The index of a parameter a stage's apply or prepare asks for. A name its
// table lacks is a fault of the program, never a value of 0: it stops the
// run as an internal error naming the stage and the parameter.
size_t RequiredParam(const StageDef& def, const char* name, ParamKind kind) {
    const int i = FindParam(def, name);
    const bool isPath = i >= 0 && def.params[static_cast<size_t>(i)].kind == ParamKind::Path;
    if (i < 0 || isPath != (kind == ParamKind::Path)) {
        throw std::logic_error(std::string("stage '") + def.name + "' asks for " +
                               (kind == ParamKind::Path ? "file" : "numeric") + " parameter '" + name +
                               "', which its table " + (i < 0 ? "lacks" : "has of another kind"));
    }
    return static_cast<size_t>(i);
}

}  // namespace

double StageContext::Value(const char* name) const { return values[RequiredParam(*def, name, ParamKind::Real)]; }

int32_t StageContext::Int(const char* name) const {
    return static_cast<int32_t>(std::lround(Value(name)));
}

const std::string& StageContext::Text(const char* name) const {
    return texts[RequiredParam(*def, name, ParamKind::Path)];
}

namespace {

using K = ParamKind;
using D = DepthRule;

// The library's frame-sized stores hold this many entries (1280 x 1280): an
// export that keeps a frame, a mask or a map returns at once for more.
constexpr int64_t StorePixels = IRPROC_STORE_CAPACITY;

constexpr FrameLimits StoreSized(int32_t minWidth, int32_t minHeight, const char* borderParam = nullptr) {
    return {minWidth, minHeight, StorePixels, borderParam};
}
constexpr FrameLimits AnySize{1, 1, 0, nullptr};
// An export that reads a frame as a canvas of twice (width / 2) x (height / 2).
constexpr FrameLimits EvenSides{2, 2, 0, nullptr, true};

// Parameters of the tone mapping shared by every display stage.
std::vector<ParamDef> ToneParams() {
    return {
        {"depth", K::Integer, 14, 14, 16, 2, "sample depth of the input: 14 or 16 bits", D::Depth},
        {"contrast", K::Integer, 50, 1, 200, 0, "contrast in percent; 50 spreads the useful range over all levels"},
        {"brightness", K::Integer, 50, 0, 100, 0, "target brightness in percent; 50 is mid-grey"},
        {"plateau", K::Integer, 20, 1, 1000000, 0, "clip limit of each histogram bin before equalisation"},
        {"maxgain", K::Integer, 100, 1, 100000, 0, "limit of the linear gain in hundredths of a level per input level",
         D::PerLevel},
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

// The tone mappings' data mode: 1 for 14-bit samples, 0 for 16-bit.
int32_t DataMode(const StageContext& c) { return c.Int("depth") == 16 ? 0 : 1; }

// Every record builder below starts from a record of zeros and sets, by
// name, exactly the members its export reads (each export's comment in
// irproc.h lists them); a member left 0 is one that export does not read.

// The members MixTiaoGuangDll reads, from the tone parameters, and the
// detail gain of a detail enhancement over it (0 for a stage without
// detail: MixTiaoGuangDll does not read it).
TiaoGuangParam ToneRecord(const StageContext& c, float detailGain) {
    TiaoGuangParam p{};
    p.dataMode = DataMode(c);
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
    p.detailGain = detailGain;
    return p;
}

// The named parameters of the tone mapping, in the order given.
std::vector<ParamDef> SomeToneParams(std::initializer_list<const char*> names) {
    const std::vector<ParamDef> all = ToneParams();
    std::vector<ParamDef> picked;
    for (const char* name : names)
        for (const ParamDef& p : all)
            if (std::string(p.name) == name) picked.push_back(p);
    return picked;
}

// Parameters of the bi-histogram equalisation (BBHE_Y8 and the BBHE mix).
std::vector<ParamDef> SplitParams() {
    return {
        {"split", K::Integer, 128, 0, 255, 0, "output level at which the lower and the upper half of the histogram meet"},
        {"lowplateau", K::Integer, 100, 1, 1000000, 0, "clip limit of each histogram bin up to the mean"},
        {"upplateau", K::Integer, 100, 1, 1000000, 0, "clip limit of each histogram bin above the mean"},
    };
}

// The bi-histogram equalisation's members.
void SetSplitMembers(TiaoGuangParam& p, const StageContext& c) {
    p.splitLevel = c.Int("split");
    p.lowerPlateau = c.Int("lowplateau");
    p.upperPlateau = c.Int("upplateau");
}

// The discards BBHE_Y8 is given: it reads them only to move the AGC bounds
// it shares with MixTiaoGuangDll, and its own output does not depend on
// them, so the bbhe stage has no parameters for them and leaves the shared
// bounds where agc with its defaults would (0.5 % at each end).
constexpr float BbheSharedBoundsDiscard = 0.5f;

// The members BBHE_Y8 reads.
TiaoGuangParam BbheRecord(const StageContext& c) {
    TiaoGuangParam p{};
    p.dataMode = DataMode(c);
    p.upperDiscard = BbheSharedBoundsDiscard;
    p.lowerDiscard = BbheSharedBoundsDiscard;
    p.outLevels = c.Int("levels");
    SetSplitMembers(p, c);
    return p;
}

// Parameters of the BBHE mixed AGC: its discards are per mille, its blend
// follows the edge spread and its linear target is 2 x brightness. It has
// no plateau of the tone mapping (its halves clip at lowplateau and
// upplateau).
std::vector<ParamDef> BbheMixParams() {
    std::vector<ParamDef> own = {
        {"adaptive", K::Integer, 1, 0, 1, 0, "1 lets the split level and the gain cap follow the scene"},
        {"mix", K::Integer, 2, 0, 2, 0, "0 linear only, 1 equalised only, 2 blend by edge spread"},
        {"upper", K::Real, 5, 0, 500, 0, "per mille of pixels ignored at the bright end"},
        {"lower", K::Real, 5, 0, 500, 0, "per mille of pixels ignored at the dark end"},
        {"brightness", K::Integer, 50, 0, 127, 0, "the linear stretch centres at 2 x brightness"},
    };
    for (const ParamDef& p : SplitParams()) own.push_back(p);
    for (const ParamDef& p : SomeToneParams({"depth", "contrast", "maxgain", "anchor", "prev", "levels"}))
        own.push_back(p);
    return own;
}

// A stage's own parameters followed by those of the BBHE mix.
std::vector<ParamDef> WithBbheMixParams(std::vector<ParamDef> own) {
    for (const ParamDef& p : BbheMixParams()) own.push_back(p);
    return own;
}

// The members BBHE_MixTiaoGuangDll and BBHE_MixTiaoGuangDll5286 read
// (hePlateau and detailGain they do not).
TiaoGuangParam BbheMixRecord(const StageContext& c) {
    TiaoGuangParam p{};
    p.dataMode = DataMode(c);
    p.upperDiscard = static_cast<float>(c.Value("upper"));
    p.lowerDiscard = static_cast<float>(c.Value("lower"));
    p.linearAnchor = c.Int("anchor");
    p.mixMode = c.Int("mix");
    p.usePrevStats = c.Int("prev");
    p.outLevels = c.Int("levels");
    p.brightness = c.Int("brightness");
    p.contrast = c.Int("contrast");
    p.maxGain = c.Int("maxgain");
    p.adaptiveSplit = c.Int("adaptive");
    SetSplitMembers(p, c);
    return p;
}

// Parameters of the base mappings a detail enhancement chooses by agcmode
// (MixTiaoGuangDll, BBHE_Y8 or the BBHE mix, all from one record): the tone
// mapping's, whose discards the BBHE mix reads in per mille, the
// bi-histogram equalisation's and the BBHE mix's adaptive split.
std::vector<ParamDef> WithChosenBaseParams(std::vector<ParamDef> own) {
    for (ParamDef p : ToneParams()) {
        if (std::string(p.name) == "upper") p.help = "percent (per mille with agcmode 5) of pixels ignored at the bright end";
        if (std::string(p.name) == "lower") p.help = "percent (per mille with agcmode 5) of pixels ignored at the dark end";
        own.push_back(p);
    }
    for (const ParamDef& p : SplitParams()) own.push_back(p);
    own.push_back({"adaptive", K::Integer, 0, 0, 1, 0, "agcmode 5: 1 lets the split level and gain cap follow the scene"});
    return own;
}

// The members every base mapping agcmode can choose reads (MixTiaoGuangDll's,
// BBHE_Y8's and the BBHE mix's), and the clip of the 2 x 2 CLAHE after it.
TiaoGuangParam ChosenBaseRecord(const StageContext& c) {
    TiaoGuangParam p = ToneRecord(c, 0.0f);
    p.adaptiveSplit = c.Int("adaptive");
    SetSplitMembers(p, c);
    p.claheClip = c.Int("clip");
    return p;
}

// Runs a Y8 routine that works on 8-bit samples held in 16-bit words: the
// frame is tone-mapped to display, widened, processed and narrowed back.
template <class Routine>
void OnDisplayWords(StageContext& c, uint16_t* frame, uint8_t* display, Routine routine) {
    const size_t n = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    MixTiaoGuangDll(frame, display, c.width, c.height, ToneRecord(c, 0.0f));
    std::vector<uint16_t> words(display, display + n);
    routine(words.data());
    for (size_t i = 0; i < n; ++i) display[i] = static_cast<uint8_t>(words[i]);
}

void CheckSharpenRadii(StageContext& c) {
    if (c.Int("rx") > c.Int("ry")) {
        throw UsageError("stage 'sharpen' needs rx <= ry (the margin and window height come from ry), got rx=" +
                         std::to_string(c.Int("rx")) + " and ry=" + std::to_string(c.Int("ry")));
    }
}

void LoadShadingTemplate(StageContext& c) {
    if (!c.shadingTemplate.empty()) return;  // supplied by the caller (the demo)
    const std::string& path = c.Text("template");
    if (path.empty()) {
        throw UsageError("stage 'shading' needs template=FILE: a 16-bit PNG or PGM frame, or one raw Y16 frame, "
                         "of the detector's shading shape");
    }
    try {
        c.shadingTemplate = ReadSingleFrame(path, c.width, c.height);
    } catch (const UsageError& e) {
        throw UsageError(std::string("the shading template: ") + e.what());
    }
}

// ffc's maps: the offset map (required) and the gain map (optional), each a
// frame of the chain's size; the level is the offset map's mean, truncated.
void LoadFlatFieldMaps(StageContext& c) {
    const std::string& offset = c.Text("offset");
    if (offset.empty()) {
        throw UsageError("stage 'ffc' needs offset=FILE: the per-pixel offset map that irproc calibrate writes "
                         "(offset.png), or use --calibration DIR");
    }
    auto load = [&](const std::string& path, const char* what) {
        try {
            return ReadSingleFrame(path, c.width, c.height);
        } catch (const UsageError& e) {
            throw UsageError(std::string("the flat-field ") + what + " map: " + e.what());
        }
    };
    c.offsetMap = load(offset, "offset");
    if (!c.Text("gain").empty()) c.gainMap = load(c.Text("gain"), "gain");
    int64_t sum = 0;
    for (uint16_t v : c.offsetMap) sum += v;
    c.offsetLevel = static_cast<int32_t>(sum / static_cast<int64_t>(c.offsetMap.size()));
}

// The record Mapping14to12 reads: discards in per mille, brightness, contrast.
TiaoGuangParam Map12Record(const StageContext& c) {
    TiaoGuangParam p{};
    p.upperDiscard = static_cast<float>(c.Value("upper"));
    p.lowerDiscard = static_cast<float>(c.Value("lower"));
    p.brightness = c.Int("brightness");
    p.contrast = c.Int("contrast");
    return p;
}

// Parameters of the N-bit reductions: the mapping's, then the destriper's.
std::vector<ParamDef> NbitParams() {
    return {
        {"bits", K::Integer, 10, 1, 16, 0, "bit depth of the result"},
        {"step", K::Integer, 1, 1, 64, 0, "statistics read every step-th pixel of every step-th row"},
        {"lower", K::Integer, 5, 0, 1000, 0, "per mille of pixels ignored at the dark end"},
        {"upper", K::Integer, 5, 0, 1000, 0, "per mille of pixels ignored at the bright end"},
        {"contrast", K::Integer, 50, 1, 200, 0, "contrast in percent; 50 spreads the useful range over 90% of the levels"},
        {"brightness", K::Integer, 50, 0, 100, 0, "output level of the frame mean, in percent"},
        {"strength", K::Integer, 100, 5, 104, 0, "range weight: differences above 3 x strength get no weight"},
        {"window", K::Integer, 15, 1, 63, 2, "width of the smoothing window"},
        {"threshold", K::Integer, 2048, 0, 4096, 0, "least window flatness (0..4096) of a pixel that counts"},
        {"limit", K::Integer, 250, 0, 32767, 0, "largest residual and offset"},
    };
}

// A stage's own parameters followed by those of the N-bit reductions.
std::vector<ParamDef> WithNbitParams(std::vector<ParamDef> own) {
    for (const ParamDef& p : NbitParams()) own.push_back(p);
    return own;
}

void LoadNucFrames(StageContext& c) {
    const std::string& offset = c.Text("offset");
    const std::string& gain = c.Text("gain");
    if (offset.empty() || gain.empty()) {
        throw UsageError("stage 'nucnbit' needs offset=FILE and gain=FILE: 16-bit PNG or PGM frames, or raw Y16 "
                         "frames, of the per-pixel offsets and gains (8192 = 1.0)");
    }
    c.nucOffset = ReadSingleFrame(offset, c.width, c.height);
    c.nucGain = ReadSingleFrame(gain, c.width, c.height);
    // On the 14-bit levels of deeper data the offsets, in the data's levels,
    // are taken to 14-bit levels as the samples are (the gains are ratios).
    if (c.on14BitLevels)
        for (uint16_t& o : c.nucOffset) o = static_cast<uint16_t>(o >> 2);
}

// nlmnoise: a constant noise map of the noise= level (in 1/4096 grey
// level, as the export reads it), and the removed-noise image of each frame
// appended to the raw Y16 file named by noiseout= (emptied before the first
// frame).
std::vector<int32_t> ConstantNoiseMap(const StageContext& c) {
    const int32_t level = static_cast<int32_t>(std::lround(c.Value("noise") * 4096.0));  // at most 4096000
    return std::vector<int32_t>(static_cast<size_t>(c.width) * static_cast<size_t>(c.height), level);
}

void WriteNoiseImageBytes(const std::string& path, const char* how, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), how);
    const bool ok = f != nullptr && (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    if ((f != nullptr && std::fclose(f) != 0) || !ok)
        throw UsageError("cannot write the removed-noise image to " + path);
}

void StartNoiseImageFile(StageContext& c) {
    if (!c.Text("noiseout").empty()) WriteNoiseImageBytes(c.Text("noiseout"), "wb", {});
}

void AppendNoiseImage(const StageContext& c, const uint16_t* frame, const std::vector<int32_t>& noiseMap) {
    const std::string& path = c.Text("noiseout");
    if (path.empty()) return;
    std::vector<uint16_t> noise(frame, frame + noiseMap.size());
    NlMeans_EstNoiseDll(0, noise.data(), nullptr, c.width, c.height, c.Int("search"), c.Int("search"), c.Int("patch"),
                        c.Int("gain"), 1, noiseMap.data());
    std::vector<uint8_t> bytes;
    ToLittleEndian(noise.data(), noise.size(), bytes);
    WriteNoiseImageBytes(path, "ab", bytes);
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
    const std::string lowered = Lower(name);
    for (const StageDef& s : StageTable()) {
        if (lowered == Lower(s.name)) return &s;
    }
    return nullptr;
}

int FindParam(const StageDef& def, const std::string& name) {
    const std::string lowered = Lower(name);
    for (size_t i = 0; i < def.params.size(); ++i) {
        if (lowered == Lower(def.params[i].name)) return static_cast<int>(i);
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

namespace {

// The border an export pads every side with, for the context's parameters.
int32_t Border(const StageContext& c) {
    const char* param = c.def->limits.borderParam;
    return param == nullptr ? 0 : c.Int(param) / 2;
}

// "20 pixels wide", "4 pixels high", "4 pixels wide and 2 high".
std::string MinimumSides(int64_t width, int64_t height) {
    if (height <= 1) return std::to_string(width) + " pixels wide";
    if (width <= 1) return std::to_string(height) + " pixels high";
    return std::to_string(width) + " pixels wide and " + std::to_string(height) + " high";
}

std::string StageTitle(const StageContext& c) {
    std::string title = std::string("stage '") + c.def->name + "' (" + c.def->exportName + ")";
    const char* param = c.def->limits.borderParam;
    if (param != nullptr) title += " with " + std::string(param) + "=" + std::to_string(c.Int(param));
    return title;
}

}  // namespace

std::string FrameSizeProblem(const StageContext& c) {
    const FrameLimits& limits = c.def->limits;
    const int64_t border = Border(c);
    const int64_t minWidth = std::max<int64_t>(limits.minWidth, border + 1);
    const int64_t minHeight = std::max<int64_t>(limits.minHeight, border + 1);
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    if (c.width < minWidth || c.height < minHeight) {
        return StageTitle(c) + " needs frames at least " + MinimumSides(minWidth, minHeight) + "; these are " + size;
    }
    if (limits.evenSides && (c.width % 2 != 0 || c.height % 2 != 0)) {
        return StageTitle(c) + " needs frames of even width and height (it reads a frame as a canvas of twice " +
               "width/2 x height/2); these are " + size;
    }
    if (limits.maxPixels == 0) return "";
    const int64_t paddedWidth = c.width + 2 * border, paddedHeight = c.height + 2 * border;
    const int64_t padded = paddedWidth * paddedHeight;
    if (padded <= limits.maxPixels) return "";
    const int64_t side = static_cast<int64_t>(std::sqrt(static_cast<double>(limits.maxPixels)));
    if (border == 0) {
        return StageTitle(c) + " handles frames of at most " + std::to_string(limits.maxPixels) + " pixels (" +
               std::to_string(side) + "x" + std::to_string(side) + ", for example); these are " + size + " = " +
               std::to_string(padded) + " pixels";
    }
    const int64_t example = side - 2 * border;
    return StageTitle(c) + " pads every side of a frame by " + std::to_string(border) + " and handles at most " +
           std::to_string(limits.maxPixels) + " padded pixels (frames of " + std::to_string(example) + "x" +
           std::to_string(example) + ", for example); these " + size + " frames pad to " +
           std::to_string(paddedWidth) + "x" + std::to_string(paddedHeight) + " = " + std::to_string(padded) +
           " pixels";
}

std::string DescribeLimits(const StageDef& def) {
    const FrameLimits& limits = def.limits;
    std::string text;
    if (limits.minWidth > 1 || limits.minHeight > 1) text = "at least " + MinimumSides(limits.minWidth, limits.minHeight) + ", ";
    if (limits.evenSides) text += "even width and height, ";
    if (limits.maxPixels == 0) return text.empty() ? "any size" : text.substr(0, text.size() - 2);
    text += "at most " + std::to_string(limits.maxPixels) + " pixels";
    if (limits.borderParam != nullptr) {
        text += " once padded by " + std::string(limits.borderParam) + "/2 on every side (each side longer than " +
                limits.borderParam + "/2)";
    }
    return text;
}

double ValueForDepth(const ParamDef& param, double value14, int32_t depth, bool* clamped) {
    if (clamped != nullptr) *clamped = false;
    if (depth == DefaultDepth || param.kind == ParamKind::Path) return value14;
    double v = value14;
    switch (param.depth) {
        case DepthRule::None: return value14;
        case DepthRule::Levels: v = value14 * 4.0; break;
        case DepthRule::PerLevel: v = value14 / 4.0; break;
        case DepthRule::Depth: return value14 == DefaultDepth ? depth : value14;
    }
    if (param.kind == ParamKind::Integer) v = std::round(v);
    const double inRange = std::clamp(v, param.min, param.max);
    if (clamped != nullptr) *clamped = inRange != v;
    return inRange;
}

double ValueFor14Bit(const ParamDef& param, double value, int32_t depth) {
    if (depth == DefaultDepth || param.kind == ParamKind::Path) return value;
    double v = value;
    switch (param.depth) {
        case DepthRule::None: return value;
        case DepthRule::Levels: v = value / 4.0; break;
        case DepthRule::PerLevel: v = value * 4.0; break;
        case DepthRule::Depth: return value == depth ? DefaultDepth : value;
    }
    if (param.kind == ParamKind::Integer) v = std::round(v);
    return std::clamp(v, param.min, param.max);
}

std::string DescribeDepthRule(const ParamDef& param) {
    switch (param.depth) {
        case DepthRule::None: return "";
        case DepthRule::Levels: return "x4 for 16-bit data";
        case DepthRule::PerLevel: return "/4 for 16-bit data";
        case DepthRule::Depth: return "16 for 16-bit data";
    }
    return "";
}

std::string DescribeDefault(const ParamDef& param) {
    if (param.kind == ParamKind::Path) return "";
    return FormatNumber(param.defaultValue, param.kind);
}

}  // namespace irproc_cli
