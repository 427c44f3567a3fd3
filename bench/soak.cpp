// Long-stream soak: runs the demo's default chain, or one stage alone, on a
// simulated moving scene for many frames and checks that resident memory
// stays flat after warm-up and that the time per frame does not grow.
//   irproc_soak [--frames N] [--size WxH] [--chain SPEC] [--block N]
// Prints one line per block of frames (time per frame, resident memory) and
// a verdict; exits 1 when memory grew or the last blocks were slower.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "chain.h"
#include "commands.h"
#include "detector_sim.h"
#include "frame_io.h"
#include "usage_error.h"

namespace {

// Resident memory of this process, kB.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// The simulated video repeats after this many frames; rendering every frame
// would cost more than the chain.
constexpr int32_t SceneFrames = 64;

}  // namespace

int main(int argc, char** argv) {
    using namespace irproc_cli;
    long frames = 100000, block = 5000;
    std::string sizeText = "640x512", chainText = DemoChain;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], value = argv[i + 1];
        if (opt == "--frames") frames = std::atol(value.c_str());
        else if (opt == "--size") sizeText = value;
        else if (opt == "--chain") chainText = value;
        else if (opt == "--block") block = std::atol(value.c_str());
        else {
            std::fprintf(stderr, "usage: irproc_soak [--frames N] [--size WxH] [--chain SPEC] [--block N]\n");
            return 2;
        }
    }
    try {
        const FrameSize size = ParseSize(sizeText);
        Chain chain(chainText, size.width, size.height, false);
        chain.CheckFrameSize(false);
        DetectorSim sim(size, SceneFrames, 1);
        for (ChainStage& s : chain.Stages())
            if (std::string(s.context.def->name) == "shading" && s.context.Text("template").empty())
                s.context.shadingTemplate = sim.Faults().shadingTemplate;
        chain.Prepare();

        std::vector<std::vector<uint16_t>> scene(SceneFrames);
        std::vector<float> clean;
        for (int32_t t = 0; t < SceneFrames; ++t) sim.Render(t, clean, scene[static_cast<size_t>(t)]);

        std::vector<uint16_t> work;
        std::vector<uint8_t> display(size.Pixels());
        std::vector<double> msPerFrame;
        std::vector<long> rss;
        std::printf("soak: %s on %s, %ld frames\n", chain.Describe().c_str(), size.Text().c_str(), frames);
        auto blockStart = std::chrono::steady_clock::now();
        for (long f = 0; f < frames; ++f) {
            work = scene[static_cast<size_t>(f % SceneFrames)];
            chain.RunCorrections(work.data());
            chain.RunDisplay(work.data(), display.data());
            if ((f + 1) % block == 0) {
                const auto now = std::chrono::steady_clock::now();
                msPerFrame.push_back(std::chrono::duration<double, std::milli>(now - blockStart).count() / block);
                rss.push_back(ResidentKb());
                std::printf("  frames %7ld: %8.3f ms/frame, %7ld kB resident\n", f + 1, msPerFrame.back(), rss.back());
                std::fflush(stdout);
                blockStart = std::chrono::steady_clock::now();
            }
        }
        if (msPerFrame.size() < 4) {
            std::printf("too few blocks to judge\n");
            return 0;
        }
        // The first block is warm-up; memory must not grow after it, and the
        // last quarter of the blocks must not be slower than the second.
        const long rssAfterWarmUp = rss[0];
        const long rssMax = *std::max_element(rss.begin() + 1, rss.end());
        const size_t quarter = std::max<size_t>(1, msPerFrame.size() / 4);
        double early = 0, late = 0;
        for (size_t i = 1; i <= quarter; ++i) early += msPerFrame[i];
        for (size_t i = msPerFrame.size() - quarter; i < msPerFrame.size(); ++i) late += msPerFrame[i];
        early /= static_cast<double>(quarter);
        late /= static_cast<double>(quarter);
        const bool memoryFlat = rssMax - rssAfterWarmUp <= 1024;
        const bool timeFlat = late <= early * 1.25;
        std::printf("resident %ld kB after warm-up, at most %ld kB after (%+ld kB): %s\n", rssAfterWarmUp, rssMax,
                    rssMax - rssAfterWarmUp, memoryFlat ? "flat" : "GREW");
        std::printf("time %.3f ms/frame early, %.3f ms/frame late: %s\n", early, late, timeFlat ? "flat" : "SLOWER");
        return memoryFlat && timeFlat ? 0 : 1;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "irproc_soak: %s\n", e.what());
        return 2;
    }
}
