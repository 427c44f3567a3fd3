/*
 * Turns an 8-bit grey level into a colour by table lookup. Each palette is a short list of colour
 * stops that is expanded once, on first use, into 256 RGB entries, and lookups by name, frame
 * colouring and the printed strips all read those shared tables. Colouring a frame therefore costs
 * three byte copies per pixel, with no arithmetic on colours.
 */
#include "palettes.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "compare_picture.h"
#include "frame_io.h"
#include "text.h"
#include "usage_error.h"

namespace irproc_cli {
namespace {

struct Stop {
    int level;  // 0..255, increasing
    uint8_t r, g, b;
};

// The table of a palette: linear between its stops (the first at level 0,
// the last at 255).
std::array<uint8_t, 256 * 3> Table(std::initializer_list<Stop> list) {
    // At least two stops are needed, with strictly increasing levels: each step reads stops[k + 1]
    // and divides by the distance between two levels.
    const std::vector<Stop> stops(list);
    std::array<uint8_t, 256 * 3> t{};
    size_t k = 0;
    // k only moves forward because g rises, and k + 2 < size keeps stops[k + 1] in range. For iron
    // at g = 60 the stops at 40 and 80 apply, so f = 0.5 and the entry is (76, 0, 131).
    for (int g = 0; g < 256; ++g) {
        while (k + 2 < stops.size() && stops[k + 1].level < g) ++k;
        const Stop& a = stops[k];
        const Stop& b = stops[k + 1];
        const double f = static_cast<double>(g - a.level) / (b.level - a.level);
        // y - x is computed as int, so a channel may also fall between stops; with f in 0..1 the
        // rounded result stays between x and y and fits a byte.
        auto mix = [f](uint8_t x, uint8_t y) { return static_cast<uint8_t>(std::lround(x + (y - x) * f)); };
        t[static_cast<size_t>(3 * g)] = mix(a.r, b.r);
        t[static_cast<size_t>(3 * g + 1)] = mix(a.g, b.g);
        t[static_cast<size_t>(3 * g + 2)] = mix(a.b, b.b);
    }
    return t;
}

std::vector<Palette> Build() {
    return {
        {"grey", "black (cold) to white (hot)", Table({{0, 0, 0, 0}, {255, 255, 255, 255}})},
        {"invgrey", "white (cold) to black (hot)", Table({{0, 255, 255, 255}, {255, 0, 0, 0}})},
        {"iron", "black, blue, purple, red, orange, yellow, white",
         Table({{0, 0, 0, 0}, {40, 32, 0, 112}, {80, 120, 0, 150}, {125, 200, 30, 90}, {165, 240, 100, 10},
                {210, 255, 190, 30}, {255, 255, 255, 230}})},
        {"rainbow", "violet, blue, cyan, green, yellow, red",
         Table({{0, 60, 0, 90}, {40, 0, 0, 255}, {90, 0, 220, 255}, {135, 0, 220, 0}, {185, 255, 255, 0},
                {225, 255, 100, 0}, {255, 200, 0, 0}})},
        {"arctic", "blues for the cold, warm tints for the hot",
         Table({{0, 0, 10, 40}, {70, 0, 70, 160}, {130, 60, 170, 230}, {170, 200, 240, 255}, {200, 250, 220, 150},
                {230, 250, 150, 40}, {255, 255, 60, 20}})},
        {"lava", "black, deep red, orange, yellow, white",
         Table({{0, 0, 0, 0}, {70, 110, 0, 0}, {130, 210, 40, 0}, {185, 255, 140, 0}, {230, 255, 230, 80},
                {255, 255, 255, 255}})},
    };
}

}  // namespace

const std::vector<Palette>& Palettes() {
    // Built on the first call and kept until the program ends, so references and pointers to a
    // palette stay valid; RunProcess holds one across its whole frame loop.
    static const std::vector<Palette> palettes = Build();
    return palettes;
}

const Palette& FindPalette(const std::string& name) {
    std::string names;
    for (const Palette& p : Palettes()) {
        // Only the requested name is lowered, so names in the table must be written in lower case
        // to be found.
        if (Lower(name) == p.name) return p;
        names += (names.empty() ? "" : ", ") + std::string(p.name);
    }
    throw UsageError("--palette " + name + ": no such palette; the palettes are " + names + " ('irproc palettes' shows them)");
}

// rgb needs room for 3 * pixels bytes and must not overlap grey: the first pixel's output alone
// would overwrite the grey values of the next two.
void ApplyPalette(const Palette& palette, const uint8_t* grey, size_t pixels, uint8_t* rgb) {
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* c = &palette.rgb[static_cast<size_t>(grey[i]) * 3];
        rgb[3 * i] = c[0];
        rgb[3 * i + 1] = c[1];
        rgb[3 * i + 2] = c[2];
    }
}

int PrintPalettes(const std::string& out) {
    // Colour escapes are printed only to a terminal, so piped or redirected output stays plain
    // text.
    const bool terminal = isatty(STDOUT_FILENO) == 1;
    for (const Palette& p : Palettes()) {
        std::printf("%-8s %s\n", p.name, p.summary);
        if (terminal) {
            // 64 cells of every fourth entry, in 24-bit terminal colour.
            std::printf("         ");
            for (int g = 0; g < 256; g += 4) {
                const uint8_t* c = &p.rgb[static_cast<size_t>(g) * 3];
                std::printf("\x1b[48;2;%d;%d;%dm ", c[0], c[1], c[2]);
            }
            // Resets the background colour, which would otherwise carry on into the next palette's
            // line.
            std::printf("\x1b[0m\n");
        }
    }
    if (!out.empty()) {
        const Picture strips = PaletteStrips();
        WritePngAtomic(out, strips.pixels.data(), strips.width, strips.height, 24, 9);
        std::printf("written: %s\n", out.c_str());
    }
    return 0;
}

}  // namespace irproc_cli
