/*
 * Builds labelled pictures in memory from 8-bit frames and palettes, with its own small bitmap
 * font. Each composer works out its tile, text and row sizes first, gets a filled canvas of that
 * size from Blank, then draws onto it from top to bottom. Text and palette colours pass through
 * SetPixel, which drops what falls outside; grey tiles go through PlaceTile, which relies on the
 * layout to make them fit. LinearStretch stands apart: it brings 16-bit or float samples to the 8
 * bits that tiles hold.
 */
#include "compare_picture.h"

#include "palettes.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace irproc_cli {
namespace {

struct Glyph {
    char c;
    uint8_t rows[7];  // five bits per row, the leftmost pixel in bit 4
};

// clang-format off
constexpr Glyph Font[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}}, {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}}, {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
};
// clang-format on

const Glyph* FindGlyph(char c) {
    // Lower case shares the capitals' glyphs. toupper is undefined for negative values, hence the
    // cast to unsigned char first.
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : Font) {
        if (g.c == u) return &g;
    }
    return nullptr;  // a space, or a character the font lacks
}

constexpr uint8_t Background = 24;
constexpr uint8_t TextLevel = 235;
constexpr int32_t Gap = 8;

// Every step-th pixel of every step-th row of a width x height frame, at
// (left, top) of the picture.
void PlaceTile(Picture& p, const std::vector<uint8_t>& frame, FrameSize size, int32_t step, int32_t left,
               int32_t top) {
    // Rounded up, so an odd last column or row is kept: width 641 at step 2 gives 321 tiles
    // pixels, the last one read from column 640, still inside the frame.
    const int32_t tileW = (size.width + step - 1) / step, tileH = (size.height + step - 1) / step;
    for (int32_t y = 0; y < tileH; ++y) {
        for (int32_t x = 0; x < tileW; ++x) {
            const size_t source = static_cast<size_t>(y * step) * size.width + static_cast<size_t>(x * step);
            // Written without a bounds check, unlike SetPixel: the caller's layout must leave room
            // for the whole tile at (left, top).
            uint8_t* px = &p.pixels[(static_cast<size_t>(top + y) * p.width + (left + x)) * static_cast<size_t>(p.channels)];
            for (int32_t c = 0; c < p.channels; ++c) px[c] = frame[source];
        }
    }
}

// Frames wider than 480 pixels are shown at half size.
int32_t TileStep(FrameSize size) { return size.width > 480 ? 2 : 1; }

}  // namespace

// The limits are order statistics, so a few dead or hot pixels do not squeeze the contrast of the
// rest. With low 7000 and high 8000 the scale is 0.255: a sample of 7400 becomes 102, and one of
// 9000 is clipped to 255. The result keeps the order of the samples; an empty input gives an empty
// result.
template <class T>
std::vector<uint8_t> LinearStretch(const std::vector<T>& samples) {
    std::vector<uint8_t> out(samples.size(), 0);
    if (samples.empty()) return out;
    std::vector<T> sorted(samples);
    // 1000 samples give the indices 5 and 994; fewer than 200 give the minimum and the maximum.
    const size_t lo = sorted.size() / 200, hi = sorted.size() - 1 - sorted.size() / 200;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(lo), sorted.end());
    // Read before the second nth_element, which partitions the whole vector again and may move
    // this value.
    const double low = static_cast<double>(sorted[lo]);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(hi), sorted.end());
    const double high = static_cast<double>(sorted[hi]);
    // A flat frame has no range to stretch; the scale 0 turns it all black instead of dividing by
    // zero.
    const double scale = high > low ? 255.0 / (high - low) : 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        out[i] = static_cast<uint8_t>(std::clamp(std::lround((static_cast<double>(samples[i]) - low) * scale), 0L, 255L));
    }
    return out;
}

// The template's body is visible in this source file alone, so each sample type used elsewhere
// needs an instantiation here.
template std::vector<uint8_t> LinearStretch<float>(const std::vector<float>&);
template std::vector<uint8_t> LinearStretch<uint16_t>(const std::vector<uint16_t>&);

namespace {

// Clips to the picture, so text that runs past an edge is cut off instead of overwriting other
// memory. A grey picture stores r and ignores g and b.
void SetPixel(Picture& p, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
    uint8_t* px = &p.pixels[(static_cast<size_t>(y) * p.width + x) * static_cast<size_t>(p.channels)];
    if (p.channels == 1) {
        px[0] = r;
    } else {
        px[0] = r;
        px[1] = g;
        px[2] = b;
    }
}

Picture Blank(int32_t width, int32_t height, int32_t channels) {
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    // The cast comes first so that the whole product is formed in size_t, not in 32 bits.
    p.pixels.assign(static_cast<size_t>(width) * height * channels, Background);
    return p;
}

// A vertical colour bar of the palette, hot at the top, h pixels high.
void DrawColourBar(Picture& p, const Palette& palette, int32_t left, int32_t top, int32_t w, int32_t h, int32_t textScale) {
    for (int32_t y = 0; y < h; ++y) {
        // Runs from 255 in the top row to 0 in the bottom one: with h 240, row 120 gives 255 -
        // 30600 / 239 = 127. A bar one pixel high takes 255, as h - 1 would be a zero divisor.
        const int32_t level = h > 1 ? 255 - (255 * y) / (h - 1) : 255;
        const uint8_t* c = &palette.rgb[static_cast<size_t>(level) * 3];
        for (int32_t x = 0; x < w; ++x) SetPixel(p, left + x, top + y, c[0], c[1], c[2]);
    }
    DrawText(p, left + w + 4, top, "hot", textScale, TextLevel);
    // Raised by the glyph height so that the caption ends level with the bar's bottom.
    DrawText(p, left + w + 4, top + h - 7 * textScale, "cold", textScale, TextLevel);
}

}  // namespace

// Characters advance by 6 x scale, five font columns and one blank; at scale 2 the third one
// starts at x + 24. The position follows from the index k, so a character without a glyph still
// takes up its cell and shows as a space.
void DrawText(Picture& picture, int32_t x, int32_t y, const std::string& text, int32_t scale, uint8_t level) {
    for (size_t k = 0; k < text.size(); ++k) {
        const Glyph* g = FindGlyph(text[k]);
        if (g == nullptr) continue;
        const int32_t left = x + static_cast<int32_t>(k) * 6 * scale;
        for (int32_t r = 0; r < 7; ++r) {
            for (int32_t c = 0; c < 5; ++c) {
                // The mask moves from bit 4, the leftmost column, down to bit 0.
                if (!(g->rows[r] & (0x10 >> c))) continue;
                for (int32_t dy = 0; dy < scale; ++dy) {
                    for (int32_t dx = 0; dx < scale; ++dx) {
                        SetPixel(picture, left + c * scale + dx, y + r * scale + dy, level, level, level);
                    }
                }
            }
        }
    }
}

// The picture is three tile columns wide, and each row stacks a label, 4 pixels, the tiles and a
// gap. For 640 x 512 frames the tiles are 320 x 256 and the text 14 high, so the picture is 8 + 3
// x 328 = 992 wide and each row 14 + 4 + 256 + 8 = 282 high. The frames of each row must have the
// given size.
Picture ComposeCompare(const std::vector<CompareRow>& rows, FrameSize size, const std::string& title,
                       const Palette* palette) {
    const int32_t step = TileStep(size);
    const int32_t tileW = (size.width + step - 1) / step, tileH = (size.height + step - 1) / step;
    // The longest heading has 20 characters, 240 pixels at scale 2, so it fits a tile of 300.
    const int32_t textScale = tileW >= 300 ? 2 : 1;
    const int32_t textH = 7 * textScale;
    const int32_t headerH = textH + Gap;
    const int32_t rowH = textH + 4 + tileH + Gap;

    // The colour row shows rows.back(), so it needs at least one row.
    const bool colour = palette != nullptr && !rows.empty();
    Picture p = Blank(Gap + 3 * (tileW + Gap),
                      Gap + headerH + headerH + static_cast<int32_t>(rows.size() + (colour ? 1 : 0)) * rowH,
                      colour ? 3 : 1);

    DrawText(p, Gap, Gap, title, textScale, TextLevel);
    const char* headings[3] = {"clean scene", "raw (linear stretch)", "irproc output"};
    for (int32_t c = 0; c < 3; ++c) DrawText(p, Gap + c * (tileW + Gap), Gap + headerH, headings[c], textScale, TextLevel);

    int32_t top = Gap + 2 * headerH;
    for (const CompareRow& row : rows) {
        DrawText(p, Gap, top, "frame " + std::to_string(row.frame), textScale, 160);
        const std::vector<uint8_t>* tiles[3] = {&row.clean, &row.raw, &row.output};
        for (int32_t c = 0; c < 3; ++c) PlaceTile(p, *tiles[c], size, step, Gap + c * (tileW + Gap), top + textH + 4);
        top += rowH;
    }
    if (colour) {
        // The last frame's output in false colour, with the palette's bar.
        const CompareRow& row = rows.back();
        DrawText(p, Gap, top, "frame " + std::to_string(row.frame) + ", irproc output, palette " + palette->name,
                 textScale, 160);
        // The third column, directly below the grey outputs, so that both renderings can be
        // compared.
        const int32_t left = Gap + 2 * (tileW + Gap);
        for (int32_t y = 0; y < tileH; ++y) {
            for (int32_t x = 0; x < tileW; ++x) {
                const size_t source = static_cast<size_t>(y * step) * size.width + static_cast<size_t>(x * step);
                const uint8_t* c = &palette->rgb[static_cast<size_t>(row.output[source]) * 3];
                SetPixel(p, left + x, top + textH + 4 + y, c[0], c[1], c[2]);
            }
        }
        // Counted back from the coloured tile: a gap, 30 x textScale for the captions, then the
        // bar. The word "cold" with its 4 pixels of spacing takes 28 of 30 at scale 1 and 52 of 60
        // at scale 2.
        DrawColourBar(p, *palette, left - Gap - 6 * textScale - 30 * textScale, top + textH + 4, 6 * textScale, tileH,
                      textScale);
    }
    return p;
}

Picture PaletteStrips() {
    // The label column holds 8 characters of 6 pixels and a gap. The strip is drawn after its
    // label, so it would cover the end of a much longer name.
    const int32_t labelW = 6 * 8 + Gap, barW = 512, barH = 24;
    const std::vector<Palette>& all = Palettes();
    Picture p = Blank(Gap + labelW + barW + Gap, Gap + static_cast<int32_t>(all.size()) * (barH + Gap), 3);
    int32_t top = Gap;
    for (const Palette& palette : all) {
        DrawText(p, Gap, top + (barH - 7) / 2, palette.name, 1, TextLevel);
        for (int32_t x = 0; x < barW; ++x) {
            // Two pixels per colour: x 0 and 1 show entry 0, x 510 and 511 show entry 255.
            const uint8_t* c = &palette.rgb[static_cast<size_t>(x * 256 / barW) * 3];
            for (int32_t y = 0; y < barH; ++y) SetPixel(p, Gap + labelW + x, top + y, c[0], c[1], c[2]);
        }
        top += barH + Gap;
    }
    return p;
}

Picture ComposeGallery(const std::vector<GalleryTile>& tiles, FrameSize size, const std::string& title,
                       int32_t columns) {
    const int32_t step = TileStep(size);
    const int32_t tileW = (size.width + step - 1) / step, tileH = (size.height + step - 1) / step;
    const int32_t count = static_cast<int32_t>(tiles.size());
    // No more columns than tiles, so the picture has no empty columns, and at least 1, as the
    // divisions below need it.
    columns = std::max(1, std::min(columns, count));
    const int32_t rows = (count + columns - 1) / columns;
    // Labels in the larger font where the tiles are wide enough for them.
    size_t longest = title.size() / static_cast<size_t>(columns);
    // The title spans all columns, so it counts with its share per column; labels and notes must
    // each fit a single cell.
    for (const GalleryTile& t : tiles) longest = std::max({longest, t.label.size(), t.note.size()});
    // A character takes 12 pixels at scale 2, so a tile of 320 allows up to 26 characters in the
    // larger font.
    const int32_t textScale = static_cast<int32_t>(longest) * 12 <= tileW ? 2 : 1;
    const int32_t textH = 7 * textScale;
    const int32_t labelH = 2 * (textH + 3) + 1;
    // Where even the small font is wider than the tile, the cell grows: 40 characters over a tile
    // of 160 make it 240 wide, and neighbouring labels do not run into each other.
    const int32_t cellW = std::max(tileW, static_cast<int32_t>(longest) * 6 * textScale);
    const int32_t rowH = labelH + tileH + Gap;

    Picture p = Blank(Gap + columns * (cellW + Gap), Gap + textH + Gap + rows * rowH, 1);
    DrawText(p, Gap, Gap, title, textScale, TextLevel);
    for (int32_t k = 0; k < count; ++k) {
        // Tiles fill row by row: with 3 columns, k = 4 lands in column 1 of row 1, both counted
        // from 0.
        const int32_t left = Gap + (k % columns) * (cellW + Gap);
        const int32_t top = Gap + textH + Gap + (k / columns) * rowH;
        DrawText(p, left, top, tiles[static_cast<size_t>(k)].label, textScale, TextLevel);
        DrawText(p, left, top + textH + 3, tiles[static_cast<size_t>(k)].note, textScale, 160);
        PlaceTile(p, tiles[static_cast<size_t>(k)].pixels, size, step, left, top + labelH);
    }
    return p;
}

}  // namespace irproc_cli
