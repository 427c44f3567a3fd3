#include "chain_runner.h"

#include <utility>

// The irproc program's stage table and chain; see chain_runner.h.
#include "chain.h"
#include "stage_table.h"
#include "usage_error.h"

// Declared weakly: the record with the program's defaults is an export of
// newer builds of the library. Without it the same values are filled in here.
extern "C" TiaoGuangParam irproc_default_param(void) __attribute__((weak));

namespace irproc_frontend {

using irproc_cli::Chain;
using irproc_cli::UsageError;

struct ChainRunner::Running {
    Chain chain;
};

namespace {

const char* KindName(irproc_cli::ParamKind kind) {
    switch (kind) {
        case irproc_cli::ParamKind::Integer: return "integer";
        case irproc_cli::ParamKind::Real: return "real";
        case irproc_cli::ParamKind::Path: return "path";
    }
    return "";
}

// A chain of frames width x height; throws ChainError for everything the
// program reports as bad input.
Chain MakeChain(const std::string& text, int32_t width, int32_t height) {
    try {
        return Chain(text, width, height, false);
    } catch (const UsageError& e) {
        throw ChainError(e.what());
    }
}

}  // namespace

std::vector<StageInfo> ListStages() {
    std::vector<StageInfo> out;
    for (const irproc_cli::StageDef& s : irproc_cli::StageTable()) {
        StageInfo info;
        info.name = s.name;
        info.exportName = s.exportName;
        info.summary = s.summary;
        info.available = s.available();
        info.display = s.output == irproc_cli::StageOutput::Y8;
        info.onDisplay = s.output == irproc_cli::StageOutput::Y8ToY8;
        info.frames = irproc_cli::DescribeLimits(s);
        for (const irproc_cli::ParamDef& p : s.params) {
            info.params.push_back({p.name, KindName(p.kind), p.defaultValue, p.min, p.max, p.step,
                                   irproc_cli::DescribeRange(p), p.help});
        }
        out.push_back(std::move(info));
    }
    return out;
}

TiaoGuangParam DefaultToneParam() {
    if (irproc_default_param != nullptr) return irproc_default_param();
    // The display stages' tone parameters at their defaults (pipeline/stage_list.inc)
    // and the detail gain of idegauss; the members no stage sets stay 0.
    TiaoGuangParam p{};
    p.dataMode = 1;
    p.upperDiscard = 0.5f;
    p.lowerDiscard = 0.5f;
    p.linearAnchor = 1;
    p.mixMode = 2;
    p.usePrevStats = 0;
    p.outLevels = 256;
    p.hePlateau = 20;
    p.brightness = 50;
    p.contrast = 50;
    p.maxGain = 100;
    p.detailGain = 0.1f;
    return p;
}

ChainRunner::ChainRunner(const std::string& chainText) : text_(chainText) {
    const Chain check = MakeChain(chainText, 1, 1);
    display_ = check.EndsInDisplay();
}

ChainRunner::~ChainRunner() = default;

std::string ChainRunner::Describe() const {
    if (chain_ != nullptr) return chain_->chain.Describe();
    return MakeChain(text_, 1, 1).Describe();
}

std::string ChainRunner::SizeProblem(int32_t width, int32_t height) const {
    if (width < 1 || height < 1) return "frames of " + std::to_string(width) + "x" + std::to_string(height) + " are empty";
    Chain chain = MakeChain(text_, width, height);
    try {
        chain.CheckFrameSize(false);
    } catch (const UsageError& e) {
        return e.what();
    }
    return "";
}

void ChainRunner::Start(int32_t width, int32_t height) {
    if (chain_ != nullptr) throw ChainError("the chain '" + text_ + "' is already running");
    const std::string problem = SizeProblem(width, height);
    if (!problem.empty()) throw ChainError(problem);
    auto running = std::make_unique<Running>(Running{MakeChain(text_, width, height)});
    try {
        running->chain.Prepare();
    } catch (const UsageError& e) {
        throw ChainError(e.what());
    }
    width_ = width;
    height_ = height;
    chain_ = std::move(running);
}

void ChainRunner::Process(uint16_t* frame, uint8_t* display) {
    if (chain_ == nullptr) throw ChainError("the chain '" + text_ + "' has not been started");
    chain_->chain.RunCorrections(frame);
    if (display_) chain_->chain.RunDisplay(frame, display);
}

}  // namespace irproc_frontend
