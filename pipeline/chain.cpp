/*
 * Turns the text of a processing chain into a checked list of stages and runs them over frames.
 * ParseChain splits the text into names and parameters; the Chain constructor matches these
 * against the stage table, settles each value for the frame depth and rejects orders that cannot
 * run. CheckFrameSize then drops or refuses stages that do not suit the frame size, and Prepare
 * calls the stages' own set-up. For each frame, RunCorrections changes the 16-bit samples in place
 * and RunDisplay maps them to 8 bits, so corrections must run first. User mistakes surface as
 * UsageError.
 */
#include "chain.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "text.h"
#include "usage_error.h"

namespace irproc_cli {
namespace {

// Narrows the half-open range [b, e) from both ends; text of nothing but white space leaves b == e
// and gives an empty string. The casts matter because isspace is undefined for negative char
// values.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Levenshtein distance with a single row of the table: after round i, row[j] is the distance
// between the first i characters of a and the first j of b. For "agc" and "ag" the row starts as
// 0,1,2 and ends with 1 in its last cell.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // row[j] still belongs to the previous round and row[j - 1] already to this one, while
            // diagonal holds the previous round's cell j - 1, which has been overwritten. The
            // three terms are a deletion, an insertion, and a match or replacement.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// An optional sign, digits with at most one decimal point, at least one
// digit: no exponent, no hexadecimal, no inf or nan.
bool IsPlainDecimal(const std::string& text) {
    size_t i = 0, digits = 0;
    bool point = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++digits;
        } else if (text[i] == '.' && !point) {
            // A second point fails the condition above and ends in the return of false.
            point = true;
        } else {
            return false;
        }
    }
    // Turns down "", "-" and ".", but lets "5." and ".5" through.
    return digits > 0;
}

// Checks the form before the range, so that each mistake gets its own message; the range applies
// to the number as written, before any scaling for depth.
double ParseValue(const StageDef& def, const ParamDef& param, const std::string& text) {
    if (!IsPlainDecimal(text)) {
        throw UsageError(std::string(def.name) + ": " + param.name + "=" + text +
                         " is not a plain decimal number (range " + DescribeRange(param) + ")");
    }
    // strtod alone would accept hexadecimal, inf and nan and stop quietly at trailing letters. The
    // check above has excluded these, so no end pointer is needed.
    const double v = std::strtod(text.c_str(), nullptr);
    if (!ValueAllowed(param, v)) {
        throw UsageError(std::string(def.name) + ": " + param.name + "=" + text + " is outside its range " +
                         DescribeRange(param));
    }
    return v;
}

}  // namespace

// Compares in lower case but returns the candidate in its own spelling, or an empty string when
// none is close enough; callers then leave the hint out.
std::string ClosestName(const std::string& name, const std::vector<std::string>& candidates) {
    std::string best;
    size_t bestDistance = 0;
    const std::string lowered = Lower(name);
    for (const std::string& c : candidates) {
        const std::string candidate = Lower(c);
        const size_t d = EditDistance(lowered, candidate);
        // Close: a few edits for the name's length (one per three letters,
        // at least one), or one name the beginning of the other.
        const bool prefix = lowered.size() >= 3 && (candidate.rfind(lowered, 0) == 0 || lowered.rfind(candidate, 0) == 0);
        // Names of up to five letters may differ by one edit, a name of six by two.
        if (d > std::max<size_t>(1, lowered.size() / 3) && !prefix) continue;
        // An empty best means no match yet. The strict comparison keeps the earlier candidate on a
        // tie.
        if (best.empty() || d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

// Checks the syntax only; whether stages and parameters exist is left to the Chain constructor.
// "a(x=1, y=2),b" gives item a with the pairs x/1 and y/2, then item b without any.
std::vector<ChainItem> ParseChain(const std::string& chainText) {
    std::vector<ChainItem> items;
    const std::string all = Trim(chainText);
    // Must return before the loop, which would report empty text as a missing stage name.
    if (all.empty() || Lower(all) == "none") return items;
    size_t i = 0;
    // The loop ends through the break after the last item: all is not empty here, and a trailing
    // ',' throws before the condition is tested again.
    while (i <= all.size()) {
        // stage name up to '(' or ','
        size_t j = i;
        while (j < all.size() && all[j] != '(' && all[j] != ',' && all[j] != ')') ++j;
        ChainItem item;
        item.stage = Trim(all.substr(i, j - i));
        if (item.stage.empty()) throw UsageError("--chain " + Quoted(chainText) + ": a stage name is missing");
        if (j < all.size() && all[j] == ')') {
            throw UsageError("--chain " + Quoted(chainText) + ": unexpected ')' after " + Quoted(item.stage));
        }
        if (j < all.size() && all[j] == '(') {
            // The first ')' closes the list and each ',' splits it, so a value, a path included,
            // can contain neither.
            const size_t close = all.find(')', j);
            if (close == std::string::npos) {
                throw UsageError("--chain " + Quoted(chainText) + ": missing ')' after the parameters of " +
                                 Quoted(item.stage));
            }
            std::stringstream args(all.substr(j + 1, close - j - 1));
            std::string arg;
            while (std::getline(args, arg, ',')) {
                arg = Trim(arg);
                // Empty pieces are passed over, so "a()" and "a(x=1,)" are accepted.
                if (arg.empty()) continue;
                const size_t eq = arg.find('=');
                if (eq == std::string::npos) {
                    throw UsageError("--chain: " + item.stage + "(" + arg + "): write parameters as name=value");
                }
                // Splits at the first '=', so a value may contain further ones. An empty value
                // passes here and is refused by ParseValue if the parameter is a number.
                item.args.emplace_back(Trim(arg.substr(0, eq)), Trim(arg.substr(eq + 1)));
            }
            j = close + 1;
            while (j < all.size() && std::isspace(static_cast<unsigned char>(all[j]))) ++j;
            // Only white space may stand between ')' and the next ',', so "a(x=1)b" is refused
            // rather than read as two stages.
            if (j < all.size() && all[j] != ',') {
                throw UsageError("--chain " + Quoted(chainText) + ": expected ',' after the parameters of " +
                                 Quoted(item.stage));
            }
        }
        if (Lower(item.stage) == "none") {
            throw UsageError("--chain " + Quoted(chainText) +
                             ": 'none' means no stage at all and stands alone; leave it out to run the stages named");
        }
        items.push_back(item);
        if (j >= all.size()) break;
        i = j + 1;  // past ','
        // Needed because the loop would otherwise start a round at the end of the text. A doubled
        // ',' inside the chain is caught by the empty name check instead.
        if (i >= all.size()) throw UsageError("--chain " + Quoted(chainText) + ": a stage name is missing after the last ','");
    }
    return items;
}

// Handles the items in the order written, and stages_ keeps that order. For each item it resolves
// the parameters, decides whether the stage runs on native or 14-bit levels, checks its place in
// the chain, and last its availability.
Chain::Chain(const std::string& chainText, int32_t width, int32_t height, bool skipUnavailable, int32_t depth,
             bool scaleWritten)
    : depth_(depth) {
    std::vector<std::string> stageNames;
    for (const StageDef& s : StageTable()) stageNames.push_back(s.name);

    const std::vector<ChainItem> items = ParseChain(chainText);
    bool displaySeen = false;
    for (size_t k = 0; k < items.size(); ++k) {
        const ChainItem& item = items[k];
        // The context keeps this pointer for later runs, so the definition must outlive the chain.
        const StageDef* def = FindStage(item.stage);
        if (def == nullptr) {
            const std::string closest = ClosestName(item.stage, stageNames);
            throw UsageError("unknown stage " + Quoted(item.stage) +
                             (closest.empty() ? std::string() : "; the closest is " + Quoted(closest)) +
                             " ('irproc stages' lists them all)");
        }
        StageContext context;
        context.def = def;
        context.width = width;
        context.height = height;
        // Each value first for 14-bit data: the default, or a value of the
        // built-in chains (written for 14-bit data); a value the user wrote
        // is for the chain's depth and kept apart.
        const size_t n = def->params.size();
        // These vectors, like context.values and context.texts, are indexed as def->params. Where
        // written[i] is set, context.values[i] holds the user's number at the chain's depth;
        // elsewhere value14[i] is the source from which the final value is derived.
        std::vector<double> value14(n);
        std::vector<bool> written(n, false);
        for (size_t i = 0; i < n; ++i) {
            value14[i] = def->params[i].defaultValue;
            context.values.push_back(value14[i]);
            context.texts.emplace_back();
        }
        std::vector<std::string> paramNames;
        for (const ParamDef& p : def->params) paramNames.push_back(p.name);
        std::vector<bool> given(n, false);
        for (const auto& [name, value] : item.args) {
            const int index = FindParam(*def, name);
            if (index < 0) {
                if (paramNames.empty()) {
                    throw UsageError("stage " + Quoted(def->name) + " takes no parameters (got " + Quoted(name) + ")");
                }
                const std::string closest = ClosestName(name, paramNames);
                std::string all;
                for (const std::string& p : paramNames) all += (all.empty() ? "" : ", ") + p;
                throw UsageError("stage " + Quoted(def->name) + " has no parameter " + Quoted(name) +
                                 (closest.empty() ? " (its parameters: " + all + ")" : "; the closest is " + Quoted(closest)));
            }
            const size_t u = static_cast<size_t>(index);
            // Goes by index rather than by the name's text, so two spellings that FindParam
            // resolves to the same parameter also count as a repeat.
            if (given[u]) throw UsageError("stage " + Quoted(def->name) + ": " + name + " is given twice");
            given[u] = true;
            const ParamDef& param = def->params[u];
            if (param.kind == ParamKind::Path) {
                context.texts[u] = value;
            } else {
                context.values[u] = ParseValue(*def, param, value);
                // With scaleWritten the numbers in the text count as 14-bit values and are
                // converted like defaults; without it they are taken as meant for the chain's
                // depth.
                if (scaleWritten) {
                    value14[u] = context.values[u];
                } else {
                    written[u] = true;
                }
            }
        }
        // On deeper data a correction stage follows the depth by its
        // parameters where it can; one whose export keeps fixed 14-bit
        // thresholds, or whose scaled parameter would leave its range, works
        // on the frame's 14-bit levels instead, and so does a reduction of
        // 14-bit samples and a display stage whose export keeps fixed 14-bit
        // thresholds.
        std::string why;
        // At the default depth why stays empty, and the stage works on the samples as they are.
        if (depth != DefaultDepth) {
            if (def->fixedLevels == FixedLevels::Reduction) {
                why = "its export reduces 14-bit samples";
            } else if (def->fixedLevels != FixedLevels::None) {
                why = "its export's own thresholds are for 14-bit data";
            }
            // Only corrections are tested for a value leaving its range, and the first one found
            // settles the matter. Display stages take the clamped value further down instead.
            for (size_t i = 0; i < n && why.empty() && def->output == StageOutput::Y16; ++i) {
                const ParamDef& p = def->params[i];
                bool clamped = false;
                const double v = written[i] ? context.values[i] : ValueForDepth(p, value14[i], depth, &clamped);
                if (clamped) {
                    std::ostringstream reason;
                    // Recomputes the value without the clamp for the message: a Levels parameter
                    // of 100 is reported as 400.
                    reason << "its " << p.name << " for " << depth << "-bit data would be "
                           << (p.depth == DepthRule::Levels ? value14[i] * 4 : value14[i] / 4) << ", beyond its range "
                           << DescribeRange(p);
                    why = reason.str();
                }
                (void)v;
            }
        }
        context.on14BitLevels = !why.empty();
        for (size_t i = 0; i < n; ++i) {
            const ParamDef& p = def->params[i];
            if (p.kind == ParamKind::Path) continue;
            if (context.on14BitLevels) {
                // The stage will see samples / 4, so a number written for the deeper data is
                // converted down, while value14 already fits.
                context.values[i] = written[i] ? ValueFor14Bit(p, context.values[i], depth) : value14[i];
            } else if (!written[i]) {
                bool clamped = false;
                // On deeper data a correction whose value clamps has already been moved to 14-bit
                // levels above, so a clamp here concerns a stage with 8-bit output.
                context.values[i] = ValueForDepth(p, value14[i], depth, &clamped);
                if (clamped) {
                    std::ostringstream note;
                    note << def->name << ": " << p.name << " for " << depth << "-bit data is brought into its range "
                         << DescribeRange(p) << ": " << context.values[i];
                    why.clear();
                    // A stage named twice in the chain can produce the same text twice; it is kept
                    // once.
                    if (std::find(depthNotes_.begin(), depthNotes_.end(), note.str()) == depthNotes_.end()) {
                        depthNotes_.push_back(note.str());
                    }
                }
            }
        }
        if (context.on14BitLevels) {
            // Mirrors RunStage: a reduction's result is copied back unscaled, and a display stage
            // has no samples to scale back.
            const bool scaledBack = def->output == StageOutput::Y16 && def->fixedLevels != FixedLevels::Reduction;
            const std::string note = std::string(def->name) + " works on the frames' 14-bit levels (samples / 4" +
                                     (scaledBack ? ", its correction scaled back x 4" : "") + "): " + why;
            if (std::find(depthNotes_.begin(), depthNotes_.end(), note) == depthNotes_.end()) depthNotes_.push_back(note);
        }
        if (def->output == StageOutput::Y8) {
            // Only stages on the 8-bit frame may follow a display stage.
            for (size_t m = k + 1; m < items.size(); ++m) {
                const StageDef* later = FindStage(items[m].stage);
                // This also refuses a second display stage, so a chain has at most one. An unknown
                // later name is let through here and reported when its own turn comes.
                if (later != nullptr && later->output != StageOutput::Y8ToY8) {
                    throw UsageError("stage " + Quoted(def->name) +
                                     " maps to 8 bits and must be the last stage of the chain, but for stages on "
                                     "8-bit frames such as zoom (got " + Quoted(later->name) + " after it)");
                }
            }
            // Set before the availability check, so a display stage about to be skipped still
            // counts as seen. The check after the loop relies on stages_ instead.
            displaySeen = true;
        }
        if (def->output == StageOutput::Y8ToY8 && !displaySeen) {
            throw UsageError("stage " + Quoted(def->name) +
                             " works on 8-bit frames and must follow a display stage such as agc or idegauss");
        }
        // Comes after the other checks, so a wrong parameter or order is reported even for a stage
        // that would be skipped.
        if (!def->available()) {
            if (skipUnavailable) {
                skipped_.push_back(std::string(def->name) + " (" + def->exportName + ")");
                continue;
            }
            throw UsageError("stage " + Quoted(def->name) + " is not available: this build of libirproc lacks " +
                             def->exportName);
        }
        stages_.push_back({std::move(context), 0.0});
    }
    // A display stage left out as unavailable leaves its 8-bit stages without a frame.
    if (!EndsInDisplay()) {
        for (const ChainStage& s : stages_) {
            if (s.context.def->output == StageOutput::Y8ToY8) {
                throw UsageError("stage " + Quoted(s.context.def->name) +
                                 " works on 8-bit frames, but the display stage before it is not available");
            }
        }
    }
}

// An empty text from FrameSizeProblem means the stage fits. The remaining stages keep their order;
// the problems of the dropped ones are collected in oversized_.
void Chain::CheckFrameSize(bool skipOversized) {
    std::vector<ChainStage> kept;
    for (ChainStage& s : stages_) {
        const std::string problem = FrameSizeProblem(s.context);
        if (problem.empty()) {
            kept.push_back(std::move(s));
        } else if (skipOversized) {
            oversized_.push_back(problem);
        } else {
            throw UsageError(problem);
        }
    }
    stages_ = std::move(kept);
}

// Runs the optional set-up of each stage still in the chain; after CheckFrameSize, that excludes
// the stages dropped there.
void Chain::Prepare() {
    for (ChainStage& s : stages_) {
        if (s.context.def->prepare != nullptr) s.context.def->prepare(s.context);
    }
}

// Looks at all stages, not just the last, since stages on the 8-bit frame may follow the display
// stage.
bool Chain::EndsInDisplay() const {
    return std::any_of(stages_.begin(), stages_.end(),
                       [](const ChainStage& s) { return s.context.def->output == StageOutput::Y8; });
}

// Runs one stage on one frame and adds to its time and frame count. Corrections get a null display
// and stages on the 8-bit frame a null frame, so apply must use only the buffer its kind of output
// calls for.
void Chain::RunStage(ChainStage& stage, uint16_t* frame, uint8_t* display) {
    const auto start = std::chrono::steady_clock::now();
    if (stage.context.on14BitLevels) {
        // The export sees samples / 4. A correction's change, times 4,
        // corrects the frame, whose low bits stay as they were; a
        // reduction's result is the frame; a display stage maps the view.
        const StageDef& def = *stage.context.def;
        const size_t n = static_cast<size_t>(stage.context.width) * static_cast<size_t>(stage.context.height);
        stage.view.resize(n);
        stage.before.resize(n);
        // Reads frame, which is null for stages on the 8-bit frame; their definitions must
        // therefore keep FixedLevels::None. The copy in before is what the change is measured
        // against once apply has altered view.
        for (size_t i = 0; i < n; ++i) stage.view[i] = stage.before[i] = static_cast<uint16_t>(frame[i] >> 2);
        def.apply(stage.context, stage.view.data(), display);
        if (def.output == StageOutput::Y16 && def.fixedLevels == FixedLevels::Reduction) {
            std::copy(stage.view.begin(), stage.view.end(), frame);
        } else if (def.output == StageOutput::Y16) {
            for (size_t i = 0; i < n; ++i) {
                // A sample of 1003 is seen as 250; if the stage makes it 255, the result is 1003 +
                // 4 * 5 = 1023, with the low bits still 3. The sum is kept in 32 bits because
                // 65535 raised by one level gives 65539, which the clamp brings back.
                const int32_t v = frame[i] + 4 * (static_cast<int32_t>(stage.view[i]) - stage.before[i]);
                frame[i] = static_cast<uint16_t>(std::clamp(v, 0, 65535));
            }
        }
    } else {
        stage.context.def->apply(stage.context, frame, display);
    }
    // Adds up wall time over the frames, including the conversion to 14-bit levels and back.
    stage.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Raised after apply, so a stage reading it during apply does not find the current frame
    // counted.
    stage.context.framesDone += 1;
}

// Each correction works in place on the result of the one before it, in chain order.
void Chain::RunCorrections(uint16_t* frame) {
    for (ChainStage& s : stages_) {
        if (s.context.def->output == StageOutput::Y16) RunStage(s, frame, nullptr);
    }
}

// Expects a frame that RunCorrections has already been through. Without a display stage in the
// chain, display is left untouched.
void Chain::RunDisplay(uint16_t* frame, uint8_t* display) {
    // The display stage, then the stages on its 8-bit frame, in order.
    for (ChainStage& s : stages_) {
        if (s.context.def->output == StageOutput::Y8) RunStage(s, frame, display);
        if (s.context.def->output == StageOutput::Y8ToY8) RunStage(s, nullptr, display);
    }
}

// Writes the chain in the syntax of ParseChain, with the values in effect after conversion for
// depth. A parameter the user left alone can therefore appear: a default of 100 scaled to 400 is
// printed, as it differs from the default.
std::string Chain::Describe() const {
    std::string out;
    for (const ChainStage& s : stages_) {
        if (!out.empty()) out += ",";
        out += s.context.def->name;
        std::string args;
        for (size_t i = 0; i < s.context.def->params.size(); ++i) {
            const ParamDef& p = s.context.def->params[i];
            if (p.kind == ParamKind::Path) continue;
            if (s.context.values[i] == p.defaultValue) continue;
            std::ostringstream v;
            // The stream prints six significant digits by default, so 0.1234567 appears as
            // 0.123457.
            v << s.context.values[i];
            args += (args.empty() ? "" : ",") + std::string(p.name) + "=" + v.str();
        }
        if (!args.empty()) out += "(" + args + ")";
    }
    // "none" is also the word ParseChain reads as an empty chain.
    return out.empty() ? "none" : out;
}

}  // namespace irproc_cli
