// irproc process: runs a chain of stages on recorded footage; irproc
// stages: lists the stages.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "calibration.h"
#include "chain.h"
#include "commands.h"
#include "frame_io.h"
#include "irproc.h"
#include "palettes.h"
#include "stage_table.h"
#include "usage_error.h"

namespace irproc_cli {

// Used by RunProcess when no chain is given. Its last stage is the display stage that
// WithAvailableDisplay may exchange for agc.
const char* const ProcessChain =
    "badpixel,btmbadpixel,nuc,vstripe(strength=104),vstripe(strength=70),vstripe(strength=40),"
    "hstripe,hstripe(window=9),hstripe(window=5),tnr,idegauss";

// Swaps the chain's display stage for agc when this build lacks the former and has the latter. In
// every other case the text comes back unchanged and note is left alone. For example, a chain
// ending in "tnr,idegauss" becomes one ending in "tnr,agc" where idegauss is unavailable.
std::string WithAvailableDisplay(const std::string& chainText, std::string* note) {
    std::vector<ChainItem> items = ParseChain(chainText);
    if (items.empty()) return chainText;
    // The display stage: the last one but for the 8-bit stages after it.
    size_t display = items.size() - 1;
    auto onEightBits = [&](size_t i) {
        // An unknown stage name gives null and ends the backward walk; the check on last below
        // then returns the text as it was.
        const StageDef* d = FindStage(items[i].stage);
        return d != nullptr && d->output == StageOutput::Y8ToY8;
    };
    while (display > 0 && onEightBits(display)) --display;
    const StageDef* last = FindStage(items[display].stage);
    const StageDef* agc = FindStage("agc");
    if (last == nullptr || last->output != StageOutput::Y8 || last->available() || !agc->available()) return chainText;
    if (note != nullptr) {
        *note = std::string("display stage ") + last->name + " (" + last->exportName +
                ") is not in this build of libirproc: agc maps to 8 bits instead";
    }
    ChainItem replacement{"agc", {}};
    // Only arguments whose names agc also has are carried over with their values; those particular
    // to the replaced stage are dropped, since agc has no such parameter.
    for (const auto& arg : items[display].args) {
        if (FindParam(*agc, arg.first) >= 0) replacement.args.push_back(arg);
    }
    items[display] = replacement;
    // Writes the items back in the syntax ParseChain reads, such as "vstripe(strength=104),tnr"; a
    // stage without arguments gets no parentheses.
    std::string out;
    for (const ChainItem& item : items) {
        if (!out.empty()) out += ",";
        out += item.stage;
        if (item.args.empty()) continue;
        out += "(";
        for (size_t i = 0; i < item.args.size(); ++i) {
            out += (i ? "," : "") + item.args[i].first + "=" + item.args[i].second;
        }
        out += ")";
    }
    return out;
}

// Signed recordings are moved to unsigned samples by the prep stage before
// the rest of the chain.
std::string WithSignedInput(const std::string& chainText) {
    const StageDef* prep = FindStage("prep");
    if (prep == nullptr || !prep->available()) {
        throw UsageError("--signed needs stage 'prep' (ImgPreProcess), which this build of libirproc lacks");
    }
    // An empty chain becomes just "prep", without a trailing comma.
    return ParseChain(chainText).empty() ? "prep" : "prep," + chainText;
}

// Puts the flat-field stage for dir in front of the chain. With builtIn set and a shading template
// present in dir, chainText is set aside and DemoChain is used in its place, with that template
// filled in.
std::string WithCalibration(const std::string& chainText, const std::string& dir, bool builtIn) {
    const std::string ffc = FlatFieldStage(dir);
    std::string chain = chainText;
    // With an error code passed in, is_regular_file reports a path it cannot examine as false
    // rather than throwing, and the given chain is kept.
    std::error_code ec;
    if (builtIn && std::filesystem::is_regular_file(ShadingTemplatePath(dir), ec)) {
        // The demo's chain, whose shading stage now has its template.
        chain = DemoChain;
        // The commas on both sides match only a whole stage without arguments. DemoChain must keep
        // shading in that form between two other stages: otherwise find returns npos and replace
        // throws.
        const std::string plain = ",shading,";
        chain.replace(chain.find(plain), plain.size(), ",shading(template=" + ShadingTemplatePath(dir) + "),");
    }
    const std::vector<ChainItem> items = ParseChain(chain);
    return items.empty() ? ffc : ffc + "," + chain;
}

// Settles the chain text, checks it, opens the input, builds the chain for the real frame size,
// reports what was adapted or skipped, and only then opens the output and streams frames one at a
// time. Problems with the options thus surface before any frame is processed.
int RunProcess(const ProcessOptions& o) {
    const FrameSize given = o.size.empty() ? FrameSize{} : ParseSize(o.size);
    // The chain is checked before any file is touched.
    const bool defaultChain = !o.chainGiven;
    std::string note;
    std::string chainText = defaultChain ? ProcessChain : o.chain;
    // The order of these edits matters. Calibration may replace the whole default chain, so the
    // display check follows it, and prep is added last so that it stands even before the
    // flat-field stage. A chain given by the user keeps its display stage, available or not.
    if (!o.calibration.empty()) chainText = WithCalibration(chainText, o.calibration, defaultChain);
    if (defaultChain) chainText = WithAvailableDisplay(chainText, &note);
    if (o.signedInput) chainText = WithSignedInput(chainText);
    // With --size given, so are the frame sizes each stage handles.
    // The built-in chain is written for 14-bit data: its values follow --depth.
    if (given.width != 0) {
        Chain(chainText, given.width, given.height, defaultChain, o.depth, defaultChain).CheckFrameSize(defaultChain);
    } else {
        // The frame size is not known yet, so 1 x 1 stands in for it and the frame size check
        // waits until the source is open.
        Chain(chainText, 1, 1, defaultChain, o.depth, defaultChain);
    }

    std::unique_ptr<FrameSource> source = OpenFrameSource(o.input, given);
    const FrameSize size = source->Size();
    // Built again because the earlier chain was a temporary for checking, and the source now
    // supplies the size that counts.
    Chain chain(chainText, size.width, size.height, defaultChain, o.depth, defaultChain);
    chain.CheckFrameSize(defaultChain);
    // One line for the stages that work on 14-bit levels ('irproc stages'
    // and the demo's report say why), one for each other depth note.
    std::string on14;
    for (const ChainStage& s : chain.Stages()) {
        if (s.context.on14BitLevels) on14 += (on14.empty() ? "" : ",") + std::string(s.context.def->name);
    }
    if (!on14.empty()) {
        std::cerr << "irproc: " << o.depth << "-bit input: " << on14
                  << " work on the frames' 14-bit levels (samples / 4; a correction's change is scaled back x 4)\n";
    }
    for (const std::string& n : chain.DepthNotes()) {
        // Notes with this phrase are already covered by the combined line above. The match is on
        // the wording, so a change to the phrase where the notes are made would print them twice.
        if (n.find(" works on the frames' 14-bit levels") == std::string::npos) std::cerr << "irproc: " << n << "\n";
    }
    if (!note.empty()) std::cerr << "irproc: " << note << "\n";
    if (!chain.Skipped().empty()) {
        std::cerr << "irproc: skipped, not in this build of libirproc:";
        for (const std::string& s : chain.Skipped()) std::cerr << " " << s;
        std::cerr << "\n";
    }
    for (const std::string& reason : chain.Oversized()) std::cerr << "irproc: skipped: " << reason << "\n";
    chain.Prepare();
    const bool display = chain.EndsInDisplay();
    // The palette is looked up and checked against the chain before the sink is opened, so a wrong
    // name or a chain without a display stage ends the run first.
    const Palette* palette = o.palette.empty() ? nullptr : &FindPalette(o.palette);
    if (palette != nullptr && !display) {
        throw UsageError("--palette " + o.palette + " colours 8-bit display frames: end the chain with a display stage "
                         "such as agc or idegauss");
    }
    // 24 bits for RGB, 8 for display frames, 16 for corrected frames without a display stage.
    const int outDepth = palette != nullptr ? 24 : (display ? 8 : 16);
    std::unique_ptr<FrameSink> sink = OpenFrameSink(o.out, size, outDepth);

    std::vector<uint16_t> frame;
    // Each buffer is sized once for all frames, and stays empty when its step is not used.
    std::vector<uint8_t> mapped(display ? size.Pixels() : 0), coloured(palette != nullptr ? size.Pixels() * 3 : 0);
    uint64_t count = 0;
    // Starting as true for any other depth also skips the scan of samples below. At the default
    // depth, frames are scanned until the first one that exceeds the limit, so the warning appears
    // at most once.
    bool warned = o.depth != DefaultDepth;
    while (source->Next(frame)) {
        if (!warned && std::any_of(frame.begin(), frame.end(), [](uint16_t v) { return v > IRPROC_14BIT_MAX; })) {
            std::cerr << "irproc: frame " << count + 1 << " has samples above " << IRPROC_14BIT_MAX
                      << ", beyond 14-bit data; for a 16-bit detector use --depth 16\n";
            warned = true;
        }
        // Corrections change frame in place; the display stage then reads the corrected samples
        // and writes its 8-bit result to mapped.
        chain.RunCorrections(frame.data());
        if (display) {
            chain.RunDisplay(frame.data(), mapped.data());
            if (palette != nullptr) {
                ApplyPalette(*palette, mapped.data(), mapped.size(), coloured.data());
                sink->Write(coloured.data());
            } else {
                sink->Write(mapped.data());
            }
        } else {
            sink->Write(frame.data());
        }
        ++count;
    }
    // Whatever the input, no frames is bad input, and nothing is written.
    if (count == 0) throw UsageError((o.input == "-" ? std::string("standard input") : o.input) + " holds no frames");
    // Reached only after at least one frame and with no exception on the way.
    sink->Commit();
    // Messages go to standard error because the frames themselves may be going to standard output.
    std::cerr << "irproc: " << count << " frame" << (count == 1 ? "" : "s") << " of " << size.Text() << " -> "
              << (o.out == "-" ? "standard output" : o.out) << " ("
              << (palette != nullptr ? std::string("RGB, palette ") + palette->name : std::to_string(display ? 8 : 16) + "-bit")
              << "), "
              << (o.depth == DefaultDepth ? "" : std::to_string(o.depth) + "-bit input, ") << "chain "
              << chain.Describe() << "\n";
    return 0;
}

// The library's version comes from the library this program runs with,
// which may lack irproc_version (then "unknown").
#pragma weak irproc_version

std::string VersionText() {
    // The weak reference makes the address null when the library lacks the function, so it is
    // compared before the call.
    return std::string("irproc ") + IRPROC_TOOL_VERSION + ", libirproc " +
           (irproc_version != nullptr ? irproc_version() : "(version unknown)");
}

int PrintStages() {
    for (const StageDef& s : StageTable()) {
        // The last branch of the output text takes every kind other than Y8 and Y8ToY8, so a new
        // kind of output would be listed as "Y16 in place" until it gets a branch here and in
        // PrintStageTable.
        std::printf("%s  (%s)%s\n    %s; %s\n", s.name, s.exportName, s.available() ? "" : "  UNAVAILABLE in this build",
                    s.summary,
                    s.output == StageOutput::Y8       ? "Y16 to Y8, ends a chain (but for stages on Y8 after it)"
                    : s.output == StageOutput::Y8ToY8 ? "Y8 in place, after a display stage"
                                                      : "Y16 in place");
        std::printf("    frames: %s\n", DescribeLimits(s).c_str());
        if (s.fixedLevels == FixedLevels::Reduction) {
            std::printf("    16-bit data (--depth 16): works on the frames' 14-bit levels, which it reduces\n");
        } else if (s.fixedLevels != FixedLevels::None) {
            std::printf("    16-bit data (--depth 16): works on the frames' 14-bit levels\n");
        }
        for (const ParamDef& p : s.params) {
            const std::string def = DescribeDefault(p);
            const std::string rule = DescribeDepthRule(p);
            // The strings behind these c_str() pointers are temporaries that live until the end of
            // the full expression, long enough for printf. A file parameter has no default and
            // shows "-".
            std::printf("    %-11s %-8s %-22s %s%s\n", p.name, def.empty() ? "-" : def.c_str(), DescribeRange(p).c_str(),
                        p.help, rule.empty() ? "" : (" (" + rule + ")").c_str());
        }
    }
    std::printf("\ndefault chain of 'process': %s\ndefault chain of 'demo':    %s\n", ProcessChain, DemoChain);
    return 0;
}

int PrintStageTable() {
    // Prints the stages as a Markdown table, one row per stage; a "|" inside a summary would split
    // its cell.
    std::printf("| stage | export | in and out | parameters (default) | what it does |\n|---|---|---|---|---|\n");
    for (const StageDef& s : StageTable()) {
        std::string params;
        for (const ParamDef& p : s.params) {
            const std::string def = DescribeDefault(p);
            // Gives entries such as "depth=14, contrast=50"; a file parameter, having no default,
            // appears as its bare name.
            params += (params.empty() ? "" : ", ") + std::string(p.name) + (def.empty() ? "" : "=" + def);
        }
        const char* io = s.output == StageOutput::Y8       ? "Y16 to Y8"
                         : s.output == StageOutput::Y8ToY8 ? "Y8 in place, after a display stage"
                                                           : "Y16 in place";
        std::printf("| `%s` | `%s` | %s | %s | %s |\n", s.name, s.exportName, io, params.empty() ? "-" : params.c_str(),
                    s.summary);
    }
    return 0;
}

}  // namespace irproc_cli
