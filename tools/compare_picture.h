// Labelled pictures of frames side by side: the demo's compare picture (for
// a few frames, the clean scene, the raw frame as a plain linear stretch and
// the program's output), so that a person can judge the chain at a glance,
// and the gallery of display mappings.
#ifndef IRPROC_TOOLS_COMPARE_PICTURE_H
#define IRPROC_TOOLS_COMPARE_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

#include "frame_io.h"

namespace irproc_cli {

struct CompareRow {
    int32_t frame = 0;              // 1-based frame number
    std::vector<uint8_t> clean;     // each width x height
    std::vector<uint8_t> raw;
    std::vector<uint8_t> output;
};

// Linear stretch to 8 bits between the 0.5 % and 99.5 % points of the samples.
template <class T>
std::vector<uint8_t> LinearStretch(const std::vector<T>& samples);

struct Palette;

// A picture of grey (channels 1) or RGB (channels 3) pixels, row-major.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 1;
    std::vector<uint8_t> pixels;
};

// Lays the rows out under column titles; frames wider than 480 pixels are
// shown at half size (every second pixel, so stripes and noise keep their
// contrast). With a palette the picture is RGB and ends with one more row:
// the last row's output in that palette beside a colour bar of it.
Picture ComposeCompare(const std::vector<CompareRow>& rows, FrameSize size, const std::string& title,
                       const Palette* palette = nullptr);

// Every palette as a labelled strip of its 256 colours (RGB).
Picture PaletteStrips();

struct GalleryTile {
    std::string label;            // first line above the tile
    std::string note;             // second line, dimmer
    std::vector<uint8_t> pixels;  // width x height
};

// The tiles in rows of `columns`, each under its two label lines, below a
// title; frames wider than 480 pixels are shown at half size as in the
// compare picture. At least one tile.
Picture ComposeGallery(const std::vector<GalleryTile>& tiles, FrameSize size, const std::string& title,
                       int32_t columns);

// Writes text in a 5x7 pixel font (upper case; letters, digits and
// ()-.,:/=+%_) at (x, y), each font pixel scale x scale, in grey level.
void DrawText(Picture& picture, int32_t x, int32_t y, const std::string& text, int32_t scale, uint8_t level);

}  // namespace irproc_cli

#endif
