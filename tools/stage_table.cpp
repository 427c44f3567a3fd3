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
#pragma weak MixTiaoGuangDll
#pragma weak IDEnhanceDll
#pragma weak IDEnhanceDll_GaussDll
#pragma weak BadPixelDeTect
#pragma weak BtmRemoveBadPixel
#pragma weak DeGuoGai
#pragma weak TimeNoiseFliterDll
#pragma weak RemoveHorStripeNoise
#pragma weak RemoveVecStripeNoise
#pragma weak RemoveVecStripeNoise10bit
#pragma weak RemoveVecStripeNoiseByFourPart
#pragma weak RemoveVecStripeNoiseByFourPart10bit
#pragma weak RemoveVecStripeNoiseOneByOne
#pragma weak VexaDeStripe
#pragma weak NucBilIntensity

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

// The table: one entry per wrapped export. Adding an export as a stage is
// adding its entry here (and its weak reference above).
std::vector<StageDef> BuildTable() {
    std::vector<StageDef> t;

    t.push_back({"badpixel", "BadPixelDeTect",
                 "marks pixels that differ from most of their 5x5 neighbours and replaces every marked pixel "
                 "by the median of its good neighbours",
                 StageOutput::Y16, [] { return BadPixelDeTect != nullptr; },
                 {{"diff", K::Integer, 2000, 1, 65535, 0, "a neighbour differs when the samples are further apart than this"}},
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t*) {
                     int32_t found = 0;
                     BadPixelDeTect(f, nullptr, c.width, c.height, nullptr, c.Int("diff"), &found);
                     c.marked += found;
                 }});

    t.push_back({"btmbadpixel", "BtmRemoveBadPixel",
                 "learns defective pixels over moving frames (eight-frame cycles) and replaces every marked pixel "
                 "by the median of its good 3x3 neighbours",
                 StageOutput::Y16, [] { return BtmRemoveBadPixel != nullptr; },
                 {{"window", K::Integer, 3, 3, 7, 2, "window whose border ring a candidate is compared with"},
                  {"score", K::Integer, 30, 1, 42, 0, "points over seven moving frames that mark a candidate"}},
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t*) {
                     BtmRemoveBadPixel(f, c.width, c.height, c.Int("window"), c.Int("score"), &c.runningTotal);
                     c.marked = c.runningTotal;
                 }});

    t.push_back({"shading", "DeGuoGai",
                 "removes the detector's shading: a template's shape scaled by a strength estimated per frame "
                 "and averaged over 80 frames",
                 StageOutput::Y16, [] { return DeGuoGai != nullptr; },
                 {{"template", K::Path, 0, 0, 0, 0, "frame of the shading shape (16-bit PNG/PGM or raw Y16)"}},
                 LoadShadingTemplate,
                 [](StageContext& c, uint16_t* f, uint8_t*) {
                     DeGuoGai(f, c.width, c.height, c.framesDone == 0 ? 1 : 0, c.shadingTemplate.data());
                 }});

    t.push_back({"nuc", "NucBilIntensity",
                 "scene-based non-uniformity correction: learns a per-pixel offset map while the scene moves",
                 StageOutput::Y16, [] { return NucBilIntensity != nullptr; },
                 {},
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t*) {
                     NucBilIntensity(f, c.width, c.height, c.framesDone == 0 ? 0 : 1);
                 }});

    t.push_back({"vstripe", "RemoveVecStripeNoise",
                 "removes column offsets (vertical stripes) estimated over the whole frame",
                 StageOutput::Y16, [] { return RemoveVecStripeNoise != nullptr; },
                 {{"strength", K::Integer, 100, 5, 104, 0, "range weight: differences above 3 x strength get no weight"},
                  {"window", K::Integer, 15, 1, 63, 2, "width of the smoothing window"},
                  {"threshold", K::Integer, 2048, 0, 4096, 0, "least window flatness (0..4096) of a pixel that counts"},
                  {"limit", K::Integer, 250, 0, 32767, 0, "largest residual and offset"}},
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t*) {
                     RemoveVecStripeNoise(f, c.width, c.height, c.Int("strength"), c.Int("window"), c.Int("threshold"),
                                          static_cast<int16_t>(c.Int("limit")));
                 }});

    t.push_back({"vstripe-nbit", "RemoveVecStripeNoise10bit",
                 "removes column offsets of N-bit data, estimated over the upper half of the rows",
                 StageOutput::Y16, [] { return RemoveVecStripeNoise10bit != nullptr; },
                 {{"strength", K::Integer, 100, 5, 104, 0, "range weight: differences above 3 x strength get no weight"},
                  {"window", K::Integer, 15, 1, 63, 2, "width of the smoothing window"},
                  {"threshold", K::Integer, 2048, 0, 4096, 0, "least window flatness (0..4096) of a pixel that counts"},
                  {"limit", K::Integer, 250, 0, 32767, 0, "largest residual and offset"},
                  {"bits", K::Integer, 14, 1, 16, 0, "bit depth of the samples"}},
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t*) {
                     RemoveVecStripeNoise10bit(f, c.width, c.height, c.Int("strength"), c.Int("window"),
                                               c.Int("threshold"), static_cast<int16_t>(c.Int("limit")), c.Int("bits"));
                 }});

    t.push_back({"vstripe-bands", "RemoveVecStripeNoiseByFourPart",
                 "removes column offsets estimated in the flattest of four row bands, applied one frame later",
                 StageOutput::Y16, [] { return RemoveVecStripeNoiseByFourPart != nullptr; },
                 {{"strength", K::Integer, 100, 5, 104, 0, "range weight: differences above 3 x strength get no weight"},
                  {"window", K::Integer, 15, 1, 63, 2, "width of the smoothing window"},
                  {"threshold", K::Integer, 2048, 0, 4096, 0, "pixels flatter than this (0..4096) count"},
                  {"limit", K::Integer, 250, 0, 32767, 0, "largest residual"}},
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t*) {
                     RemoveVecStripeNoiseByFourPart(f, c.width, c.height, c.Int("strength"), c.Int("window"),
                                                    c.Int("threshold"), c.Int("limit"));
                 }});

    t.push_back({"vstripe-bands-nbit", "RemoveVecStripeNoiseByFourPart10bit",
                 "removes column offsets of N-bit data estimated in the flattest of four row bands",
                 StageOutput::Y16, [] { return RemoveVecStripeNoiseByFourPart10bit != nullptr; },
                 {{"strength", K::Integer, 100, 5, 104, 0, "range weight: differences above 3 x strength get no weight"},
                  {"window", K::Integer, 15, 1, 63, 2, "width of the smoothing window"},
                  {"threshold", K::Integer, 2048, 0, 4096, 0, "pixels flatter than this (0..4096) count"},
                  {"limit", K::Integer, 250, 0, 32767, 0, "largest residual"},
                  {"bits", K::Integer, 14, 1, 16, 0, "bit depth of the samples"}},
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t*) {
                     RemoveVecStripeNoiseByFourPart10bit(f, c.width, c.height, c.Int("strength"), c.Int("window"),
                                                         c.Int("threshold"), c.Int("limit"), c.Int("bits"));
                 }});

    t.push_back({"vstripe-pixel", "RemoveVecStripeNoiseOneByOne",
                 "removes column offsets estimated per pixel over a vertical window of its column",
                 StageOutput::Y16, [] { return RemoveVecStripeNoiseOneByOne != nullptr; },
                 {{"sigma", K::Integer, 20, 1, 1000, 0, "standard deviation of the Gaussian range weight"},
                  {"window", K::Integer, 7, 1, 63, 2, "width of the smoothing window and radius of the column window"},
                  {"threshold", K::Integer, 2048, 0, 4096, 0, "pixels flatter than this (0..4096) count"},
                  {"limit", K::Integer, 100, 0, 32767, 0, "largest offset"}},
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t*) {
                     RemoveVecStripeNoiseOneByOne(f, c.width, c.height, c.Int("sigma"), c.Int("window"),
                                                  c.Int("threshold"), c.Int("limit"));
                 }});

    t.push_back({"evenodd", "VexaDeStripe",
                 "removes the offset between even and odd columns",
                 StageOutput::Y16, [] { return VexaDeStripe != nullptr; },
                 {{"flat", K::Integer, 30, 0, 65535, 0, "a row counts where the two odd neighbours differ by less than this"},
                  {"max", K::Integer, 60, 0, 65535, 0, "largest step that counts, and cap of the fallback offset"}},
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t*) {
                     VexaDeStripe(f, c.width, c.height, c.Int("flat"), c.Int("max"));
                 }});

    t.push_back({"hstripe", "RemoveHorStripeNoise",
                 "removes row offsets (horizontal stripes)",
                 StageOutput::Y16, [] { return RemoveHorStripeNoise != nullptr; },
                 {{"sigma", K::Integer, 40, 1, 1000, 0, "standard deviation of the Gaussian range weight"},
                  {"window", K::Integer, 21, 1, 63, 2, "height of the smoothing window"},
                  {"threshold", K::Integer, 2048, 0, 4096, 0, "pixels flatter than this (0..4096) count"},
                  {"limit", K::Integer, 60, 0, 32767, 0, "largest residual"}},
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t*) {
                     RemoveHorStripeNoise(f, c.width, c.height, c.Int("sigma"), c.Int("window"), c.Int("threshold"),
                                          c.Int("limit"));
                 }});

    t.push_back({"tnr", "TimeNoiseFliterDll",
                 "recursive temporal noise filter: still parts blend with the previous output",
                 StageOutput::Y16, [] { return TimeNoiseFliterDll != nullptr; },
                 {{"sigma", K::Integer, 30, 5, 100, 0, "noise level in grey levels; larger tolerates more change"}},
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t*) { TimeNoiseFliterDll(f, c.width, c.height, c.Int("sigma"), 0); }});

    t.push_back({"agc", "MixTiaoGuangDll",
                 "tone mapping to 8 bits: linear stretch blended with plateau histogram equalisation",
                 StageOutput::Y8, [] { return MixTiaoGuangDll != nullptr; },
                 ToneParams(),
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t* d) { MixTiaoGuangDll(f, d, c.width, c.height, ToneRecord(c)); }});

    t.push_back({"ide", "IDEnhanceDll",
                 "tone mapping to 8 bits with unsharp detail whose blur and gain follow the scene's dynamic range",
                 StageOutput::Y8, [] { return IDEnhanceDll != nullptr; },
                 WithToneParams({{"kernel", K::Integer, 5, 1, 9, 2, "side of the Gaussian kernel"},
                                 {"gain", K::Real, 0, 0, 8, 0, "detail gain and blur sigma; 0 derives them from the scene"}}),
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t* d) {
                     int32_t unused = 0;
                     IDEnhanceDll(f, d, c.width, c.height, c.Int("kernel"), ToneRecord(c), &unused);
                 }});

    t.push_back({"idegauss", "IDEnhanceDll_GaussDll",
                 "tone mapping to 8 bits with Gaussian unsharp detail (clipped to +-32, doubled by the gain)",
                 StageOutput::Y8, [] { return IDEnhanceDll_GaussDll != nullptr; },
                 WithToneParams({{"kernel", K::Integer, 7, 3, 9, 2, "side of the Gaussian kernel"},
                                 {"sigma", K::Integer, 20, 1, 100, 0, "blur standard deviation in tenths of a pixel"},
                                 {"gain", K::Real, 0.1, 0, 8, 0, "detail gain: each grey level of detail (clipped to +-32) adds 2 x gain output levels"}}),
                 nullptr,
                 [](StageContext& c, uint16_t* f, uint8_t* d) {
                     int32_t unused = 0;
                     IDEnhanceDll_GaussDll(f, d, c.width, c.height, c.Int("kernel"), ToneRecord(c), &unused, c.Int("sigma"));
                 }});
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
