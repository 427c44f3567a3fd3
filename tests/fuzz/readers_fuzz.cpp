// Fuzz target of the irproc program's frame readers: the input's first byte
// picks a PNG, a PGM or a raw stream (with a frame size from the next two
// bytes), the rest is the file. Bad files must end in the program's usage
// error, never in a crash, an overrun or an unbounded allocation.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "frame_io.h"
#include "usage_error.h"

namespace {

// A scratch file of this process, named with the extension that selects
// the reader.
std::string ScratchPath(const char* extension) {
    return "/tmp/irproc-fuzz-readers-" + std::to_string(getpid()) + extension;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    irproc_fuzz::Input in(data, size);
    const uint32_t kind = in.Choice(4);
    const irproc_cli::FrameSize expected{static_cast<int32_t>(in.Choice(24)), static_cast<int32_t>(in.Choice(24))};
    const size_t used = size - in.Left();
    static const char* const extensions[] = {".png", ".pgm", ".y16", ".png"};
    const std::string path = ScratchPath(extensions[kind]);
    WriteFile(path, data + used, size - used);
    try {
        irproc_cli::FrameSize actual;
        switch (kind) {
            case 0: irproc_cli::ReadPng16(path, expected, &actual); break;
            case 1: irproc_cli::ReadPgm16(path, expected, &actual); break;
            default: {
                // A raw stream needs a size; an image takes its own when none is given.
                const irproc_cli::FrameSize size2 =
                    kind == 2 ? irproc_cli::FrameSize{expected.width + 1, expected.height + 1} : irproc_cli::FrameSize{};
                auto source = irproc_cli::OpenFrameSource(path, size2);
                std::vector<uint16_t> frame;
                for (int frames = 0; frames < 64 && source->Next(frame); ++frames) {
                }
                break;
            }
        }
    } catch (const irproc_cli::UsageError&) {
        // Bad input, reported as such: the expected outcome for most inputs.
    }
    std::remove(path.c_str());
    return 0;
}
