// False-colour palettes for the display output: each maps the 256 grey
// levels of a Y8 frame to RGB colours, one table of 256 entries.
#ifndef IRPROC_TOOLS_PALETTES_H
#define IRPROC_TOOLS_PALETTES_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace irproc_cli {

struct Palette {
    const char* name;
    const char* summary;
    std::array<uint8_t, 256 * 3> rgb;  // entry g: rgb[3g], rgb[3g + 1], rgb[3g + 2]
};

// grey, invgrey, iron, rainbow, arctic, lava.
const std::vector<Palette>& Palettes();

// The palette of that name (letter case ignored); throws UsageError naming
// the palettes otherwise.
const Palette& FindPalette(const std::string& name);

// The RGB frame (3 bytes per pixel) of a Y8 frame.
void ApplyPalette(const Palette& palette, const uint8_t* grey, size_t pixels, uint8_t* rgb);

// irproc palettes: the names, each with a colour strip on a terminal, and
// with out a PNG of the strips.
int PrintPalettes(const std::string& out);

}  // namespace irproc_cli

#endif
