// Fuzz target of the irproc program's chain grammar: any text as a chain on
// a frame size from the first two bytes, parsed, checked against the stage
// table and described back. Bad chains must end in the program's usage
// error; a chain that passes is described without failing.
#include <string>

#include "chain.h"
#include "fuzz_support.h"
#include "usage_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    irproc_fuzz::Input in(data, size);
    const int32_t width = 1 + static_cast<int32_t>(in.Choice(255)) * 8;
    const int32_t height = 1 + static_cast<int32_t>(in.Choice(255)) * 8;
    const size_t used = size - in.Left();
    const std::string text(reinterpret_cast<const char*>(data) + used, size - used);
    try {
        irproc_cli::ParseChain(text);
        irproc_cli::Chain chain(text, width, height, (size & 1) != 0);
        chain.CheckFrameSize((size & 2) != 0);
        chain.Describe();
        chain.EndsInDisplay();
    } catch (const irproc_cli::UsageError&) {
        // Bad chain, reported as such.
    }
    return 0;
}
