// Side-by-side speed comparison: every export of the library, its nearest
// OpenCV counterpart and a memcpy of the frame, timed alternately in one run
// on one thread, on the demo's simulated detector (a moving 14-bit scene
// with stripes, defects and shading). Prints per frame size a table of the
// median milliseconds per call, the ratios export / counterpart and export /
// memcpy, and the speed targets of the library with met or missed.
//   irproc_compare [--sizes WxH,...] [--rounds N] [--warmup N] [--budget SECONDS] [--filter NAME,...]
//                  [--markdown] [--save FILE] [--reference FILE]
// Each export runs as the irproc program's stage of that export with the
// stage's default parameters (the destripers with a window of 7), on a stream
// of frames that moves on every call; its input is restored before every
// call, outside the timed span. --save writes the medians as tab-separated
// lines; --reference reads such a file (from a run against another build of
// the library, e.g. the reference-only one) and shows its times in a column
// of their own. Without OpenCV the counterpart columns show "-".
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chain.h"
#include "commands.h"
#include "detector_sim.h"
#include "frame_io.h"
#include "irproc.h"
#include "stage_table.h"
#include "usage_error.h"

#if defined(IRPROC_COMPARE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>
#endif

namespace {

using irproc_cli::Chain;
using irproc_cli::ChainStage;
using irproc_cli::FrameSize;
using irproc_cli::StageContext;
using irproc_cli::StageOutput;
using irproc_cli::UsageError;

using Clock = std::chrono::steady_clock;

// What one call works on: restored from the scene before every call.
struct Buffers {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint16_t> frame;    // the Y16 frame (in place for most exports)
    std::vector<uint8_t> display;   // a Y8 frame: output of the mappings, input of the zooms
    std::vector<uint16_t> words;    // the Y8 frame one sample per 16-bit word (IDE_MSR_BFDll_Y8)
};

// One frame of the stream in every form the exports take.
struct SceneFrame {
    std::vector<uint16_t> raw;
    std::vector<uint8_t> display;  // raw mapped by MixTiaoGuangDll with the agc stage's defaults
    std::vector<uint16_t> words;
};

enum class Input { Frame, Display, Words, Nothing };

// A speed target: a largest ratio export / counterpart or export / memcpy,
// or a largest time per call at one frame width.
struct Target {
    enum Kind { None, VsCounterpart, VsMemcpy, Milliseconds } kind = None;
    double limit = 0.0;
    int32_t onlyWidth = 0;  // Milliseconds: the frame width it applies to
};

using Routine = std::function<void(Buffers&)>;

struct Entry {
    std::string exportName;
    std::string counterpart = "-";
    Input input = Input::Frame;
    Target target;
    int group = 0;   // entries of a group run round-robin; state is reset between groups
    Routine run;
    Routine counterpartRun;  // empty: no counterpart (or no OpenCV)
    std::vector<double> ms, counterpartMs;
    int warmups = 0;       // calls made before the counted ones
    double spentMs = 0.0;  // in the counted calls, export and counterpart
    bool done = false;
};

double Median(std::vector<double> v) {
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// The stream: two frames of the simulated video far enough apart that the
// scene moves between them in the sense of NucBilIntensity (at least 9 of
// the complete 16 x 16 blocks change their truncated mean by more than 2),
// so that a stream routine fed them alternately learns on every call.
int32_t MovedBlocks(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int32_t w, int32_t h) {
    int32_t moved = 0;
    for (int32_t by = 0; by + 16 <= h; by += 16) {
        for (int32_t bx = 0; bx + 16 <= w; bx += 16) {
            int64_t sa = 0, sb = 0;
            for (int32_t y = by; y < by + 16; ++y) {
                for (int32_t x = bx; x < bx + 16; ++x) {
                    const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
                    sa += a[i];
                    sb += b[i];
                }
            }
            if (std::abs(sa / 256 - sb / 256) > 2) ++moved;
        }
    }
    return moved;
}

// ------------------------------------------------------------ the exports

// A chain of the irproc program whose last stage is the one measured.
std::shared_ptr<Chain> StageChain(const std::string& text, FrameSize size) {
    auto chain = std::make_shared<Chain>(text, size.width, size.height, false);
    chain->CheckFrameSize(false);
    return chain;
}

// Runs the stage's own apply, as the program does for every frame: the
// export with the stage's parameter values.
Routine ApplyStage(const std::shared_ptr<Chain>& chain) {
    return [chain](Buffers& b) {
        ChainStage& s = chain->Stages().back();
        const bool onDisplay = s.context.def->output == StageOutput::Y8ToY8;
        s.context.def->apply(s.context, onDisplay ? nullptr : b.frame.data(), b.display.data());
        s.context.framesDone += 1;
    };
}

// The stages whose apply does more than call the export (a conversion of
// its output, a per-call map) call it directly here with the stage's values.
Routine DirectCall(const std::shared_ptr<Chain>& chain, FrameSize size) {
    const StageContext& c = chain->Stages().back().context;
    const std::string stage = c.def->name;
    const int32_t w = size.width, h = size.height;
    if (stage == "laplace-detail") {
        auto detail = std::make_shared<std::vector<int32_t>>(size.Pixels());
        const int32_t radius = c.Int("radius"), gain = c.Int("gain");
        return [=](Buffers& b) { LaplaceSharpenHighDll(b.frame.data(), detail->data(), w, h, radius, gain); };
    }
    if (stage == "msr8") {
        TiaoGuangParam p{};
        p.detailGain = static_cast<float>(c.Value("gain"));
        p.claheClip = c.Int("clip");
        const float mid = static_cast<float>(c.Value("mid"));
        auto flatness = std::make_shared<std::vector<int32_t>>(size.Pixels(), c.Int("flatness"));
        const auto clahe = static_cast<uint8_t>(c.Int("clahe"));
        const int32_t show = c.Int("show");
        return [=](Buffers& b) {
            IDE_MSR_BFDll_Y8(b.words.data(), 0, w, h, 0, 0, mid, 0, p, 0, flatness->data(), 0, 0, clahe, show);
        };
    }
    if (stage == "nlmnoise") {
        auto noise = std::make_shared<std::vector<int32_t>>(
            size.Pixels(), static_cast<int32_t>(std::lround(c.Value("noise") * 4096.0)));
        const int32_t search = c.Int("search"), patch = c.Int("patch"), gain = c.Int("gain");
        return [=](Buffers& b) {
            NlMeans_EstNoiseDll(0, b.frame.data(), nullptr, w, h, search, search, patch, gain, 0, noise->data());
        };
    }
    return nullptr;
}

Input InputOf(const StageContext& c) {
    if (std::string(c.def->name) == "msr8") return Input::Words;
    return c.def->output == StageOutput::Y8ToY8 ? Input::Display : Input::Frame;
}

// The targets of the speed work, at both frame sizes.
Target TargetOf(const std::string& exportName) {
    static const std::map<std::string, Target> targets = {
        {"MixTiaoGuangDll", {Target::VsCounterpart, 1.0}},
        {"BadPixelDeTect", {Target::VsCounterpart, 1.0}},
        {"RemoveHorStripeNoise", {Target::VsCounterpart, 1.0}},
        {"RemoveVecStripeNoise", {Target::VsCounterpart, 1.0}},
        {"RemoveVecStripeNoise10bit", {Target::VsCounterpart, 1.0}},
        {"RemoveVecStripeNoiseByFourPart", {Target::VsCounterpart, 1.0}},
        {"RemoveVecStripeNoiseByFourPart10bit", {Target::VsCounterpart, 1.0}},
        {"RemoveVecStripeNoiseOneByOne", {Target::VsCounterpart, 1.0}},
        {"TimeNoiseFliterDll", {Target::VsCounterpart, 3.0}},
        {"DeGuoGai", {Target::VsCounterpart, 1.5}},
        {"NucBilIntensity", {Target::VsMemcpy, 250.0}},
    };
    const auto it = targets.find(exportName);
    return it == targets.end() ? Target{} : it->second;
}

// The stage of every export as it is compared (the last stage of each
// chain; the zooms of the display frame must follow a display stage, which
// is not run): the irproc program's defaults, the destripers with a window
// of 7 (the window of their box-blur counterparts).
const std::vector<std::string>& StageChains() {
    static const std::vector<std::string> chains = {
        "agc", "bbhe", "bbhemix", "bbhemix5286", "clahe", "log", "demean", "prep", "to12bit", "nbit", "nucnbit",
        "sharpen", "laplace-detail", "sharpen3", "bf", "kestin", "msrbf", "bilap", "laplas", "sobel", "ide",
        "idegauss", "multiscale", "msr8", "badpixel", "btmbadpixel", "shading", "bilateral", "guided", "nlm",
        "nlmadaptive", "nlmnoise", "tnr", "hstripe(window=7)", "vstripe(window=7)", "vstripe-nbit(window=7)",
        "vstripe-bands(window=7)", "vstripe-bands-nbit(window=7)", "vstripe-pixel(window=7)", "evenodd", "agc,zoom",
        "zoom16", "agc,zoomcubic", "nuc", "ffc",
    };
    return chains;
}

// The frames the two-point corrections read: the simulated closed shutter as
// offsets, and gains of 1.0 with a small fixed ripple (8192 = 1.0).
void FillCorrectionFrames(const irproc_cli::DetectorSim& sim, std::vector<uint16_t>& offset,
                          std::vector<uint16_t>& gain) {
    uint64_t noise = 0x5EEDF1A7ULL;
    sim.RenderFlat(6000.0, 0, noise, offset);
    gain.resize(offset.size());
    for (size_t i = 0; i < gain.size(); ++i)
        gain[i] = static_cast<uint16_t>(8192 + static_cast<int32_t>(((i * 2654435761u) >> 27) & 31u) - 16);
}

// ----------------------------------------------------- OpenCV counterparts

#if defined(IRPROC_COMPARE_OPENCV)

cv::Mat Frame16(Buffers& b) { return cv::Mat(b.height, b.width, CV_16U, b.frame.data()); }
cv::Mat Display8(Buffers& b) { return cv::Mat(b.height, b.width, CV_8U, b.display.data()); }

struct Counterpart {
    std::string text;
    Routine run;
};

// The nearest OpenCV counterpart of a stage's export, with the stage's
// parameters where OpenCV has the same one; every output and temporary is
// kept between calls, as the library keeps its buffers.
Counterpart CounterpartOf(const StageContext& c, const std::vector<uint16_t>& shadingTemplate,
                          const std::vector<uint16_t>& offset, const std::vector<uint16_t>& gain) {
    const std::string stage = c.def->name;
    auto toDisplay = [](Buffers& b, cv::Mat& out8) { cv::normalize(Frame16(b), out8, 0, 255, cv::NORM_MINMAX, CV_8U); };
    if (stage == "agc" || stage == "bbhe" || stage == "bbhemix" || stage == "bbhemix5286") {
        return {"normalize to 8U + equalizeHist", [=, t = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    toDisplay(b, t);
                    cv::equalizeHist(t, o);
                }};
    }
    if (stage == "clahe" || stage == "msrbf") {
        // The clip limit in OpenCV's unit (multiples of a tile's mean bin
        // count): per mille of the tile's pixels x 256 bins / 1000.
        const int32_t tiles = stage == "clahe" ? c.Int("grid") : c.Int("tiles");
        const double clip = c.Int("clip") * 256.0 / 1000.0;
        cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(clip, cv::Size(tiles, tiles));
        if (stage == "clahe") {
            return {"normalize to 8U + CLAHE " + std::to_string(tiles) + "x" + std::to_string(tiles) + " tiles",
                    [=, t = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                        toDisplay(b, t);
                        clahe->apply(t, o);
                    }};
        }
        const int32_t window = c.Int("window");
        const double sigma = c.Int("strength");
        return {"32F bilateralFilter " + std::to_string(window) + "x" + std::to_string(window) +
                    " + normalize to 8U + CLAHE",
                [=, f = cv::Mat(), s = cv::Mat(), t = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    Frame16(b).convertTo(f, CV_32F);
                    cv::bilateralFilter(f, s, window, sigma, 1000.0);
                    cv::normalize(s, t, 0, 255, cv::NORM_MINMAX, CV_8U);
                    clahe->apply(t, o);
                }};
    }
    if (stage == "log") {
        cv::Mat lut(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i) lut.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(255.0 * std::log1p(i) / std::log(256.0));
        return {"normalize to 8U + blur 3x3 + LUT", [=, t = cv::Mat(), m = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    toDisplay(b, t);
                    cv::blur(t, m, cv::Size(3, 3));
                    cv::LUT(m, lut, o);
                }};
    }
    if (stage == "demean") {
        return {"mean + convertTo + min", [o = cv::Mat()](Buffers& b) mutable {
                    const cv::Mat in = Frame16(b);
                    in.convertTo(o, CV_16U, 1.0, 8192.0 - cv::mean(in)[0]);
                    cv::min(o, IRPROC_14BIT_MAX, o);
                }};
    }
    if (stage == "prep") {
        return {"convertTo 16S to 16U (+32768)", [o = cv::Mat()](Buffers& b) mutable {
                    cv::Mat(b.height, b.width, CV_16S, b.frame.data()).convertTo(o, CV_16U, 1.0, 32768.0);
                }};
    }
    if (stage == "to12bit") {
        return {"normalize to 0..4095", [o = cv::Mat()](Buffers& b) mutable {
                    cv::normalize(Frame16(b), o, 0, 4095, cv::NORM_MINMAX, CV_16U);
                }};
    }
    if (stage == "nbit" || stage == "nucnbit") {
        const int32_t window = c.Int("window");
        const double top = std::ldexp(1.0, c.Int("bits")) - 1.0;
        const bool twoPoint = stage == "nucnbit";
        cv::Mat offset32, gain32;
        cv::Mat(c.height, c.width, CV_16U, const_cast<uint16_t*>(offset.data())).convertTo(offset32, CV_32F);
        cv::Mat(c.height, c.width, CV_16U, const_cast<uint16_t*>(gain.data())).convertTo(gain32, CV_32F, 1.0 / 8192.0);
        return {std::string(twoPoint ? "32F two-point correction + " : "") + "normalize to N bits + blur " +
                    std::to_string(window) + "x1 + column reduce",
                [=, f = cv::Mat(), n = cv::Mat(), m = cv::Mat(), r = cv::Mat()](Buffers& b) mutable {
                    if (twoPoint) {
                        cv::subtract(Frame16(b), offset32, f, cv::noArray(), CV_32F);
                        cv::multiply(f, gain32, f);
                        cv::normalize(f, n, 0, top, cv::NORM_MINMAX, CV_16U);
                    } else {
                        cv::normalize(Frame16(b), n, 0, top, cv::NORM_MINMAX, CV_16U);
                    }
                    cv::blur(n, m, cv::Size(window, 1));
                    cv::reduce(m, r, 0, cv::REDUCE_AVG, CV_32F);
                }};
    }
    if (stage == "sharpen" || stage == "sharpen3") {
        const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -1, 0, -1, 5, -1, 0, -1, 0);
        return {"filter2D 3x3 sharpening, 16U", [=, o = cv::Mat()](Buffers& b) mutable {
                    cv::filter2D(Frame16(b), o, -1, kernel);
                }};
    }
    if (stage == "laplace-detail") {
        return {"Laplacian 3x3 to 32F", [o = cv::Mat()](Buffers& b) mutable { cv::Laplacian(Frame16(b), o, CV_32F); }};
    }
    if (stage == "bf" || stage == "kestin" || stage == "bilateral") {
        const int32_t window = stage == "bf" ? c.Int("window") : stage == "kestin" ? 5 : c.Int("width");
        const double sigma = stage == "bf" ? c.Int("rangesigma") : stage == "kestin" ? 10 : c.Int("sigma");
        const bool toY8 = stage != "bilateral";
        return {"32F bilateralFilter " + std::to_string(window) + "x" + std::to_string(window) +
                    (toY8 ? " + normalize to 8U" : " + convertTo 16U"),
                [=, f = cv::Mat(), s = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    Frame16(b).convertTo(f, CV_32F);
                    cv::bilateralFilter(f, s, window, sigma, 1000.0);
                    if (toY8) cv::normalize(s, o, 0, 255, cv::NORM_MINMAX, CV_8U);
                    else s.convertTo(o, CV_16U);
                }};
    }
    if (stage == "bilap" || stage == "laplas") {
        return {"normalize to 8U + Laplacian 3x3", [=, t = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    toDisplay(b, t);
                    cv::Laplacian(Frame16(b), o, CV_32F);
                }};
    }
    if (stage == "sobel") {
        return {"normalize to 8U + Sobel x, y + Laplacian 3x3",
                [=, t = cv::Mat(), gx = cv::Mat(), gy = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    toDisplay(b, t);
                    cv::Sobel(Frame16(b), gx, CV_32F, 1, 0);
                    cv::Sobel(Frame16(b), gy, CV_32F, 0, 1);
                    cv::Laplacian(Frame16(b), o, CV_32F);
                }};
    }
    if (stage == "ide" || stage == "idegauss") {
        const int32_t k = c.Int("kernel");
        const double sigma = stage == "idegauss" ? c.Int("sigma") / 10.0 : 0.0;
        // The export's detail comes from a blur of the 14-bit frame.
        return {"normalize to 8U + GaussianBlur " + std::to_string(k) + "x" + std::to_string(k) + " 16U",
                [=, t = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    toDisplay(b, t);
                    cv::GaussianBlur(Frame16(b), o, cv::Size(k, k), sigma);
                }};
    }
    if (stage == "multiscale") {
        const int32_t k = c.Int("window");
        return {"GaussianBlur 16U " + std::to_string(k) + "x" + std::to_string(k) + ", " + std::to_string(2 * k - 1) +
                    "x" + std::to_string(2 * k - 1) + ", 7x7 + normalize to 8U",
                [=, g1 = cv::Mat(), g2 = cv::Mat(), g3 = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    cv::GaussianBlur(Frame16(b), g1, cv::Size(k, k), 1.0);
                    cv::GaussianBlur(g1, g2, cv::Size(2 * k - 1, 2 * k - 1), 2.0);
                    cv::GaussianBlur(g1, g3, cv::Size(7, 7), 3.0);
                    cv::normalize(g1, o, 0, 255, cv::NORM_MINMAX, CV_8U);
                }};
    }
    if (stage == "msr8") {
        return {"GaussianBlur 8U 3x3, 5x5", [g1 = cv::Mat(), g2 = cv::Mat()](Buffers& b) mutable {
                    cv::GaussianBlur(Display8(b), g1, cv::Size(3, 3), 2.0);
                    cv::GaussianBlur(Display8(b), g2, cv::Size(5, 5), 2.0);
                }};
    }
    if (stage == "badpixel" || stage == "btmbadpixel") {
        const int k = stage == "badpixel" ? 5 : 3;
        return {"medianBlur " + std::to_string(k) + "x" + std::to_string(k) + ", 16U",
                [=, o = cv::Mat()](Buffers& b) mutable { cv::medianBlur(Frame16(b), o, k); }};
    }
    if (stage == "shading") {
        // The least-squares strength of the template's shape in the frame:
        // two dot products, then the scaled shape subtracted.
        cv::Mat shape;
        cv::Mat(c.height, c.width, CV_16U, const_cast<uint16_t*>(shadingTemplate.data())).convertTo(shape, CV_32F);
        shape -= cv::mean(shape)[0];
        return {"least-squares fit of the template (32F, two dot products)",
                [=, f = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    Frame16(b).convertTo(f, CV_32F);
                    const double strength = f.dot(shape) / shape.dot(shape);
                    cv::scaleAdd(shape, -strength, f, f);
                    f.convertTo(o, CV_16U);
                }};
    }
    if (stage == "guided") {
        const int32_t side = 2 * c.Int("radius") + 1;
        const double eps = c.Value("epsilon");
        return {"32F self-guided filter of box filters " + std::to_string(side) + "x" + std::to_string(side),
                [=, i = cv::Mat(), m = cv::Mat(), ii = cv::Mat(), mii = cv::Mat(), v = cv::Mat(), a = cv::Mat(),
                 bb = cv::Mat(), ma = cv::Mat(), mb = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    const cv::Size win(side, side);
                    Frame16(b).convertTo(i, CV_32F, 1.0 / IRPROC_14BIT_MAX);
                    cv::boxFilter(i, m, CV_32F, win);
                    cv::multiply(i, i, ii);
                    cv::boxFilter(ii, mii, CV_32F, win);
                    cv::multiply(m, m, v);
                    cv::subtract(mii, v, v);
                    cv::add(v, eps, a);
                    cv::divide(v, a, a);
                    cv::multiply(a, m, bb);
                    cv::subtract(m, bb, bb);
                    cv::boxFilter(a, ma, CV_32F, win);
                    cv::boxFilter(bb, mb, CV_32F, win);
                    cv::multiply(ma, i, ma);
                    cv::add(ma, mb, ma);
                    ma.convertTo(o, CV_16U, IRPROC_14BIT_MAX);
                }};
    }
    if (stage == "nlm" || stage == "nlmadaptive" || stage == "nlmnoise") {
        const int32_t search = c.Int("search"), patch = 2 * std::max(1, c.Int("patch")) + 1;
        const std::vector<float> strength = {30.0f};
        return {"fastNlMeansDenoising 16U L1, " + std::to_string(patch) + "x" + std::to_string(patch) + " patch, " +
                    std::to_string(search) + "x" + std::to_string(search) + " search",
                [=, o = cv::Mat()](Buffers& b) mutable {
                    cv::fastNlMeansDenoising(Frame16(b), o, strength, patch, search, cv::NORM_L1);
                }};
    }
    if (stage == "tnr") {
        return {"accumulateWeighted 16U into 32F + convertTo 16U", [acc = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    if (acc.empty()) Frame16(b).convertTo(acc, CV_32F);
                    cv::accumulateWeighted(Frame16(b), acc, 0.25);
                    acc.convertTo(o, CV_16U);
                }};
    }
    if (stage == "hstripe" || stage == "vstripe" || stage == "vstripe-nbit" || stage == "vstripe-bands" ||
        stage == "vstripe-bands-nbit" || stage == "vstripe-pixel") {
        const int32_t window = c.Int("window");
        const bool rows = stage == "hstripe";
        const cv::Size size = rows ? cv::Size(1, window) : cv::Size(window, 1);
        const std::string w = std::to_string(window);
        return {std::string("blur ") + (rows ? "1x" + w + " + row reduce" : w + "x1 + column reduce"),
                [=, m = cv::Mat(), r = cv::Mat()](Buffers& b) mutable {
                    cv::blur(Frame16(b), m, size);
                    cv::reduce(m, r, rows ? 1 : 0, cv::REDUCE_AVG, CV_32F);
                }};
    }
    if (stage == "evenodd") {
        return {"column reduce", [r = cv::Mat()](Buffers& b) mutable {
                    cv::reduce(Frame16(b), r, 0, cv::REDUCE_AVG, CV_32F);
                }};
    }
    if (stage == "zoom" || stage == "zoomcubic" || stage == "zoom16") {
        // The part of the frame the zoom shows, resized to the frame: the
        // centre (the Y8 zooms) or the top-left corner of the canvas (Y16).
        const double fx = c.Value("x"), fy = c.Value("y");
        const bool y16 = stage == "zoom16";
        const int inter = stage == "zoomcubic" ? cv::INTER_CUBIC : cv::INTER_LINEAR;
        return {std::string("resize ") + (inter == cv::INTER_CUBIC ? "INTER_CUBIC" : "INTER_LINEAR") +
                    (y16 ? " 16U of the corner" : " 8U of the centre"),
                [=, o = cv::Mat()](Buffers& b) mutable {
                    if (y16) {
                        const double f = 2.0;  // the canvas enlarged by half the factor
                        const cv::Rect part(0, 0, static_cast<int>(b.width / (fx / f)), static_cast<int>(b.height / (fy / f)));
                        cv::resize(Frame16(b)(part), o, cv::Size(b.width, b.height), 0, 0, inter);
                    } else {
                        const int pw = static_cast<int>(b.width / fx), ph = static_cast<int>(b.height / fy);
                        const cv::Rect part((b.width - pw) / 2, (b.height - ph) / 2, pw, ph);
                        cv::resize(Display8(b)(part), o, cv::Size(b.width, b.height), 0, 0, inter);
                    }
                }};
    }
    if (stage == "ffc") {
        cv::Mat offset32, gain32;
        cv::Mat(c.height, c.width, CV_16U, const_cast<uint16_t*>(offset.data())).convertTo(offset32, CV_32F);
        cv::Mat(c.height, c.width, CV_16U, const_cast<uint16_t*>(gain.data())).convertTo(gain32, CV_32F, 1.0 / 8192.0);
        const double level = cv::mean(offset32)[0];
        return {"32F two-point correction (subtract, multiply, convertTo 16U)",
                [=, f = cv::Mat(), o = cv::Mat()](Buffers& b) mutable {
                    cv::subtract(Frame16(b), offset32, f, cv::noArray(), CV_32F);
                    cv::multiply(f, gain32, f);
                    f.convertTo(o, CV_16U, 1.0, level);
                }};
    }
    return {"-", nullptr};
}

#endif

// ------------------------------------------------------------------ runs

struct Options {
    std::vector<FrameSize> sizes;
    int rounds = 15;
    int warmup = 3;
    double budgetSeconds = 3.0;
    std::vector<std::string> filter;
    bool markdown = false;
    std::string save, reference;
};

bool Selected(const Options& o, const std::string& name) {
    if (o.filter.empty()) return true;
    auto lower = [](std::string s) {
        for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return s;
    };
    for (const std::string& f : o.filter)
        if (lower(name).find(lower(f)) != std::string::npos) return true;
    return false;
}

struct SizeRun {
    FrameSize size;
    std::vector<Entry> entries;
    std::vector<double> memcpyMs;
    std::string sceneNote;
};

void Restore(const SceneFrame& s, Input input, Buffers& b) {
    switch (input) {
        case Input::Frame: std::copy(s.raw.begin(), s.raw.end(), b.frame.begin()); break;
        case Input::Display: std::copy(s.display.begin(), s.display.end(), b.display.begin()); break;
        case Input::Words: std::copy(s.words.begin(), s.words.end(), b.words.begin()); break;
        case Input::Nothing: break;
    }
}

template <class F>
double TimeMs(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Every selected export of one frame size, its counterpart and the memcpy,
// round-robin: each round calls every entry of a group once, alternating
// the stream's two frames. An entry's first calls warm up and are not
// counted; it is counted up to --rounds times, and stops earlier once its
// counted calls have taken the budget (at least one call: the plain
// references of the non-local means take many seconds a frame).
SizeRun RunSize(FrameSize size, const Options& o) {
    SizeRun run;
    run.size = size;
    const int32_t w = size.width, h = size.height;

    // The stream: the demo's simulated detector, two frames apart enough to move.
    constexpr int32_t SimFrames = 64;
    irproc_cli::DetectorSim sim(size, SimFrames, 1);
    std::vector<float> clean;
    std::vector<SceneFrame> scene(2);
    sim.Render(0, clean, scene[0].raw);
    int32_t step = 1, moved = 0;
    for (; step < SimFrames; step *= 2) {
        sim.Render(step, clean, scene[1].raw);
        moved = MovedBlocks(scene[0].raw, scene[1].raw, w, h);
        if (moved >= 9) break;
    }
    run.sceneNote = "the demo's simulated detector, frames 0 and " + std::to_string(step) + " alternately (" +
                    std::to_string(moved) + " of " + std::to_string((w / 16) * (h / 16)) +
                    " 16x16 blocks move between them)";
    {
        Chain agc("agc", w, h, false);
        for (SceneFrame& s : scene) {
            s.display.resize(size.Pixels());
            std::vector<uint16_t> copy = s.raw;
            agc.RunDisplay(copy.data(), s.display.data());
            s.words.assign(s.display.begin(), s.display.end());
        }
    }
    std::vector<uint16_t> offset, gain;
    FillCorrectionFrames(sim, offset, gain);
    const std::vector<uint16_t>& shadingTemplate = sim.Faults().shadingTemplate;

    // Group 0: every routine, on its stream. Exports that share state (the
    // AGC and BBHE statistics, the defect mask) see each other's calls, as
    // the stages of one chain do.
    for (const std::string& text : StageChains()) {
        std::shared_ptr<Chain> chain = StageChain(text, size);
        StageContext& c = chain->Stages().back().context;
        if (!Selected(o, c.def->exportName)) continue;
        const std::string stage = c.def->name;
        if (stage == "shading") c.shadingTemplate = shadingTemplate;
        if (stage == "ffc") {
            // What the stage's prepare reads from its files: the maps and
            // the offset map's mean.
            c.offsetMap = offset;
            c.gainMap = gain;
            int64_t sum = 0;
            for (uint16_t v : offset) sum += v;
            c.offsetLevel = static_cast<int32_t>(sum / static_cast<int64_t>(offset.size()));
        } else if (stage == "nucnbit") {
            c.nucOffset = offset;
            c.nucGain = gain;
        } else {
            chain->Prepare();
        }
        Entry e;
        e.exportName = c.def->exportName;
        e.input = InputOf(c);
        e.target = TargetOf(e.exportName);
        e.run = DirectCall(chain, size);
        if (!e.run) e.run = ApplyStage(chain);
#if defined(IRPROC_COMPARE_OPENCV)
        Counterpart cp = CounterpartOf(c, shadingTemplate, offset, gain);
        e.counterpart = cp.text;
        e.counterpartRun = cp.run;
#endif
        if (e.exportName == "NucBilIntensity") e.counterpart = "memcpy only";
        run.entries.push_back(std::move(e));
    }

    // Group 1: the demo's default chain as the demo runs it (its stages' own
    // stream state, so after a reset of the library's state).
    if (Selected(o, "demo chain")) {
        auto chain = std::make_shared<Chain>(irproc_cli::DemoChain, w, h, false);
        chain->CheckFrameSize(false);
        for (ChainStage& s : chain->Stages())
            if (std::string(s.context.def->name) == "shading") s.context.shadingTemplate = shadingTemplate;
        chain->Prepare();
        Entry e;
        e.exportName = "demo chain";
        e.counterpart = "-";
        e.group = 1;
        e.target = {Target::Milliseconds, 5.0, 640};
        e.run = [chain](Buffers& b) {
            chain->RunCorrections(b.frame.data());
            chain->RunDisplay(b.frame.data(), b.display.data());
        };
        run.entries.push_back(std::move(e));
    }

    // Group 2: the library's own calls without a frame (the reset clears
    // every stream, so it runs last).
    const std::vector<std::pair<std::string, Routine>> plain = {
        {"irproc_reset_state", [](Buffers&) { irproc_reset_state(); }},
        {"irproc_default_param",
         [](Buffers& b) {
             const TiaoGuangParam p = irproc_default_param();
             std::memcpy(b.display.data(), &p, std::min(sizeof p, b.display.size()));
         }},
        {"irproc_version", [](Buffers& b) { b.display[0] = static_cast<uint8_t>(irproc_version()[0]); }},
    };
    for (const auto& [name, routine] : plain) {
        if (!Selected(o, name)) continue;
        Entry e;
        e.exportName = name;
        e.input = Input::Nothing;
        e.group = 2;
        e.run = routine;
        run.entries.push_back(std::move(e));
    }

    Buffers b;
    b.width = w;
    b.height = h;
    b.frame.resize(size.Pixels());
    b.display.resize(size.Pixels());
    b.words.resize(size.Pixels());
    std::vector<uint16_t> copyTarget(size.Pixels());
    int32_t group = -1;
    for (const Entry& e : run.entries) group = std::max(group, e.group);
    const double budgetMs = o.budgetSeconds * 1000.0;
    for (int g = 0; g <= group; ++g) {
        irproc_reset_state();
        for (int r = 0;; ++r) {
            const SceneFrame& s = scene[static_cast<size_t>(r % 2)];
            bool active = false;
            for (Entry& e : run.entries) {
                if (e.group != g || e.done) continue;
                active = true;
                Restore(s, e.input, b);
                const double ms = TimeMs([&] { e.run(b); });
                double cms = std::nan("");
                if (e.counterpartRun) {
                    Restore(s, e.input, b);
                    cms = TimeMs([&] { e.counterpartRun(b); });
                }
                // A call pair slower than the whole budget ends the warm-up
                // and is counted: its first-call costs are lost in its time.
                const double pairMs = ms + (std::isfinite(cms) ? cms : 0.0);
                if (e.warmups < o.warmup && pairMs <= budgetMs) {
                    ++e.warmups;
                } else {
                    e.ms.push_back(ms);
                    if (std::isfinite(cms)) e.counterpartMs.push_back(cms);
                    e.spentMs += pairMs;
                    e.done = static_cast<int>(e.ms.size()) >= o.rounds || e.spentMs >= budgetMs;
                }
                // The copy at its fastest, both buffers in cache: an untimed
                // copy first, then the timed one.
                Restore(s, Input::Frame, b);
                const size_t bytes = b.frame.size() * sizeof(uint16_t);
                std::memcpy(copyTarget.data(), b.frame.data(), bytes);
                const double mms = TimeMs([&] {
                    std::memcpy(copyTarget.data(), b.frame.data(), bytes);
                    // The copy is never read: keep the compiler from dropping it.
                    asm volatile("" : : "r"(copyTarget.data()) : "memory");
                });
                if (r >= o.warmup) run.memcpyMs.push_back(mms);
            }
            if (!active) break;
        }
    }
    return run;
}

// ---------------------------------------------------------------- output

std::string Fixed(double v, int decimals) {
    if (!std::isfinite(v)) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Milliseconds with three or four significant digits.
std::string Ms(double v) {
    if (!std::isfinite(v)) return "-";
    return Fixed(v, v >= 100 ? 1 : v >= 10 ? 2 : v >= 1 ? 3 : 4);
}

std::string Ratio(double v) {
    if (!std::isfinite(v)) return "-";
    return Fixed(v, v >= 100 ? 0 : v >= 10 ? 1 : 2);
}

std::string TargetText(const Target& t) {
    switch (t.kind) {
        case Target::VsCounterpart: return "<= " + Fixed(t.limit, 1) + " x counterpart";
        case Target::VsMemcpy: return "<= " + Fixed(t.limit, 0) + " x memcpy";
        case Target::Milliseconds: return "<= " + Fixed(t.limit, 0) + " ms at width " + std::to_string(t.onlyWidth);
        case Target::None: break;
    }
    return "-";
}

// met, missed, or "" when the target does not apply (or cannot be judged).
std::string Verdict(const Target& t, double ms, double cvMs, double memcpyMs, int32_t width) {
    double value = std::nan("");
    switch (t.kind) {
        case Target::VsCounterpart: value = ms / cvMs; break;
        case Target::VsMemcpy: value = ms / memcpyMs; break;
        case Target::Milliseconds:
            if (width == t.onlyWidth) value = ms;
            break;
        case Target::None: break;
    }
    if (!std::isfinite(value)) return t.kind == Target::None ? "" : "-";
    return value <= t.limit ? "met" : "missed";
}

using ReferenceTimes = std::map<std::pair<std::string, std::string>, double>;  // (size, export) -> ms

ReferenceTimes ReadReference(const std::string& path) {
    ReferenceTimes times;
    std::ifstream in(path);
    if (!in) throw UsageError("cannot read " + path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string size, name, ms;
        if (std::getline(fields, size, '\t') && std::getline(fields, name, '\t') && std::getline(fields, ms, '\t'))
            times[{size, name}] = std::atof(ms.c_str());
    }
    return times;
}

void Print(const SizeRun& run, const Options& o, const ReferenceTimes& reference, bool opencv) {
    const double memcpyMs = Median(run.memcpyMs);
    const bool withReference = !reference.empty();
    std::vector<std::string> header = {"export", "counterpart", "export ms"};
    if (withReference) header.push_back("reference-only ms");
    for (const char* h : {"counterpart ms", "export / counterpart", "export / memcpy", "target", "met"})
        header.push_back(h);
    std::vector<std::vector<std::string>> rows;
    for (const Entry& e : run.entries) {
        const double ms = Median(e.ms), cvMs = Median(e.counterpartMs);
        std::vector<std::string> row = {o.markdown && e.group != 1 ? "`" + e.exportName + "`" : e.exportName,
                                        e.counterpart, Ms(ms)};
        if (withReference) {
            const auto it = reference.find({run.size.Text(), e.exportName});
            row.push_back(it == reference.end() ? "-" : Ms(it->second));
        }
        row.push_back(Ms(cvMs));
        row.push_back(Ratio(ms / cvMs));
        row.push_back(Ratio(ms / memcpyMs));
        row.push_back(TargetText(e.target));
        row.push_back(Verdict(e.target, ms, cvMs, memcpyMs, run.size.width));
        rows.push_back(row);
    }
    // The columns of times and ratios, between the counterpart and the target.
    auto numeric = [&](size_t i) { return i >= 2 && i + 2 < header.size(); };
    std::printf("%s%s: memcpy of the frame %s ms; medians of up to %d calls (fewer past %s s an export); %s%s\n",
                o.markdown ? "**" : "", run.size.Text().c_str(), Ms(memcpyMs).c_str(), o.rounds,
                Fixed(o.budgetSeconds, 1).c_str(), run.sceneNote.c_str(), o.markdown ? "**" : "");
    if (!opencv) std::printf("(built without OpenCV: no counterparts)\n");
    std::printf("\n");
    if (o.markdown) {
        auto line = [](const std::vector<std::string>& cells) {
            std::string s = "|";
            for (const std::string& c : cells) s += " " + c + " |";
            std::printf("%s\n", s.c_str());
        };
        line(header);
        std::string rule = "|";
        for (size_t i = 0; i < header.size(); ++i) rule += numeric(i) ? "---:|" : "---|";
        std::printf("%s\n", rule.c_str());
        for (const auto& r : rows) line(r);
    } else {
        std::vector<size_t> width(header.size());
        for (size_t i = 0; i < header.size(); ++i) width[i] = header[i].size();
        for (const auto& r : rows)
            for (size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
        auto line = [&](const std::vector<std::string>& cells) {
            std::string s;
            for (size_t i = 0; i < cells.size(); ++i) {
                const std::string pad(width[i] - cells[i].size(), ' ');
                s += (numeric(i) ? pad + cells[i] : cells[i] + pad) + (i + 1 < cells.size() ? "  " : "");
            }
            while (!s.empty() && s.back() == ' ') s.pop_back();
            std::printf("%s\n", s.c_str());
        };
        line(header);
        for (const auto& r : rows) line(r);
    }
    std::printf("\n");
}

void Save(const std::vector<SizeRun>& runs, const std::string& path) {
    std::ofstream out(path);
    for (const SizeRun& run : runs) {
        out << run.size.Text() << "\tmemcpy\t" << Median(run.memcpyMs) << "\n";
        for (const Entry& e : run.entries) out << run.size.Text() << '\t' << e.exportName << '\t' << Median(e.ms) << "\n";
    }
    if (!out) throw UsageError("cannot write " + path);
}

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

// The processor, as the kernel names it ("" when it does not).
std::string CpuName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0 || line.rfind("CPU part", 0) == 0) {
            const size_t colon = line.find(':');
            if (colon != std::string::npos) return line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "";
}

int Usage() {
    std::fprintf(stderr,
                 "usage: irproc_compare [--sizes WxH,...] [--rounds N] [--warmup N] [--budget SECONDS] [--filter NAME,...]\n"
                 "                      [--markdown] [--save FILE] [--reference FILE]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    std::string sizes = "640x512,1280x1024";
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--markdown") {
            o.markdown = true;
            continue;
        }
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (opt == "--sizes") sizes = value;
        else if (opt == "--rounds") o.rounds = std::max(1, std::atoi(value.c_str()));
        else if (opt == "--warmup") o.warmup = std::max(0, std::atoi(value.c_str()));
        else if (opt == "--budget") o.budgetSeconds = std::max(0.0, std::atof(value.c_str()));
        else if (opt == "--filter") o.filter = SplitList(value);
        else if (opt == "--save") o.save = value;
        else if (opt == "--reference") o.reference = value;
        else return Usage();
    }
    try {
        for (const std::string& s : SplitList(sizes)) o.sizes.push_back(irproc_cli::ParseSize(s));
        const ReferenceTimes reference = o.reference.empty() ? ReferenceTimes{} : ReadReference(o.reference);
#if defined(IRPROC_COMPARE_OPENCV)
        cv::setNumThreads(1);
        const bool opencv = true;
#else
        const bool opencv = false;
#endif
        const std::string cpu = CpuName();
#if defined(IRPROC_COMPARE_OPENCV)
        const std::string against = std::string("OpenCV ") + CV_VERSION;
#else
        const std::string against = "no OpenCV";
#endif
        std::printf("libirproc %s against %s, one thread each%s%s\n\n", irproc_version(), against.c_str(),
                    cpu.empty() ? "" : ", on ", cpu.c_str());
        std::vector<SizeRun> runs;
        for (const FrameSize& size : o.sizes) {
            runs.push_back(RunSize(size, o));
            Print(runs.back(), o, reference, opencv);
            std::fflush(stdout);
        }
        if (!o.save.empty()) Save(runs, o.save);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "irproc_compare: %s\n", e.what());
        return 2;
    }
    return 0;
}
