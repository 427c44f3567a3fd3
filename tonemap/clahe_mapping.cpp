/*
 * Equalises an 8-bit base image tile by tile and blends the result back into that base. The base
 * is either the caller's dst contents or the output of MixTiaoGuangDll. Each tile's histogram is
 * clipped, its excess spread out, and the result turned into a 256-entry map; the maps are stored
 * row by row in one vector. Every pixel is then looked up in up to four neighbouring maps and
 * interpolated. The spread of the 16-bit samples finally sets how much of the equalised image
 * replaces the base, so a low-range frame stays close to the base.
 */
#include "tonemap/clahe_mapping.h"

#include <cstring>

#include "frame/conventions.h"
#include "frame/histogram_scan.h"
#include "irproc.h"

namespace irproc {

// A frame of at least 100 pixels holding a single value finds both bounds in the same bin and
// gives 0, which later leaves the base unchanged. Below 100 pixels t is 0, so the bounds are bins
// 0 and 65535 and the blend takes its full weight.
int32_t DynamicRangeMeasure(const uint16_t* frame, int32_t n) {
    std::vector<uint32_t> hist(65536, 0);
    for (int32_t i = 0; i < n; ++i) ++hist[frame[i]];
    const int32_t t = n / 100;
    const int32_t lo = FirstBinFromBelow(hist.data(), 65536, t, 0);
    const int32_t hi = FirstBinFromAbove(hist.data(), 65536, t, 0);
    return hi > lo ? hi - lo : 0;
}

void ClipRedistribute(uint32_t* histogram, int64_t clip) {
    int64_t excess = 0;
    for (int32_t v = 0; v < ClaheLevels; ++v) {
        // Signed comparison; a count never exceeds the pixel count.
        if (static_cast<int64_t>(histogram[v]) > clip) {
            excess += static_cast<int64_t>(histogram[v]) - clip;
            histogram[v] = static_cast<uint32_t>(clip);
        }
    }
    // The total count is preserved, which TileMap relies on as its divisor. An excess of 300 gives
    // perBin 1 and rem 44: bins 0..43 gain 2, the others 1. Bins may therefore end above clip
    // again.
    const int64_t perBin = excess / ClaheLevels, rem = excess % ClaheLevels;
    if (perBin == 0 && rem == 0) return;
    for (int32_t v = 0; v < ClaheLevels; ++v)
        histogram[v] += static_cast<uint32_t>(perBin + (v < rem ? 1 : 0));
}

// Since the cumulative count never decreases, neither does the map, so brightness order within a
// tile is kept. A level with half the pixels at or below it maps to 122 + 10 = 132.
void TileMap(const uint32_t* histogram, uint8_t* map) {
    uint64_t cumulative[ClaheLevels];
    uint64_t running = 0;
    for (int32_t v = 0; v < ClaheLevels; ++v) cumulative[v] = running += histogram[v];
    const uint64_t total = cumulative[ClaheLevels - 1];
    for (int32_t v = 0; v < ClaheLevels; ++v) {
        // The product is formed in 64 bits: equal to the 32-bit one for every
        // tile below 17 million pixels, and exact beyond.
        const uint64_t m = (cumulative[v] * ClaheMapScale) / total + ClaheMapOffset;
        map[v] = static_cast<uint8_t>(m > 255 ? 255 : m);
    }
}

TileGrid MakeTileGrid(int32_t width, int32_t height, int32_t tileGrid) {
    TileGrid g;
    const int32_t side = width < height ? width : height;
    // Limiting the grid to the shorter side keeps tileW and tileH at least 1, so no tile is empty
    // and TileMap never divides by zero.
    g.grid = Clamp<int32_t>(tileGrid, 1, side);
    g.tileW = width / g.grid;
    g.remW = width % g.grid;
    g.tileH = height / g.grid;
    g.remH = height % g.grid;
    return g;
}

int64_t ClaheClipLimit(const TileGrid& grid, int32_t clipPerMille) {
    // An 80 x 64 tile at 10 per mille gives 5120 x 10 / 1000 + 1 = 52. The added 1 keeps the limit
    // positive even at 0 per mille.
    const int64_t perMille = clipPerMille < 0 ? 0 : clipPerMille;
    // In 64 bits: the 32-bit product of a large tile and clip would overflow.
    return static_cast<int64_t>(grid.tileW) * grid.tileH * perMille / 1000 + 1;
}

namespace {

// One axis of the interpolation: the sub-blocks between the tile centres,
// each with its length and the two map indices it blends.
struct Span {
    int32_t start, length, first, second;
};
// The lengths add up to grid x tile + rem, so the spans cover the axis without gaps. For 100
// pixels in 8 tiles (tile 12, rem 4) they are 6, seven times 12, then 10. The two end spans name
// the same tile twice, as there is no neighbour beyond the border to blend with.
std::vector<Span> Spans(int32_t grid, int32_t tile, int32_t rem) {
    std::vector<Span> spans;
    int32_t start = 0;
    spans.push_back({start, tile / 2, 0, 0});
    start += tile / 2;
    for (int32_t i = 1; i < grid; ++i) {
        spans.push_back({start, tile, i - 1, i});
        start += tile;
    }
    spans.push_back({start, tile / 2 + tile % 2 + rem, grid - 1, grid - 1});
    return spans;
}

}  // namespace

void TileInterpolate(const uint8_t* base, uint8_t* dst, int32_t width, const TileGrid& grid,
                     const std::vector<uint8_t>& maps) {
    const size_t w = static_cast<size_t>(width);
    auto map = [&](int32_t row, int32_t col) {
        return maps.data() + (static_cast<size_t>(row) * static_cast<size_t>(grid.grid) + static_cast<size_t>(col)) *
                                 ClaheLevels;
    };
    for (const Span& r : Spans(grid.grid, grid.tileH, grid.remH)) {
        for (const Span& c : Spans(grid.grid, grid.tileW, grid.remW)) {
            // A tile side of 1 makes the first span empty, since 1 / 2 is 0.
            if (r.length == 0 || c.length == 0) continue;
            const uint8_t* tl = map(r.first, c.first);
            const uint8_t* tr = map(r.first, c.second);
            const uint8_t* bl = map(r.second, c.first);
            const uint8_t* br = map(r.second, c.second);
            const uint64_t hh = static_cast<uint64_t>(r.length), ww = static_cast<uint64_t>(c.length);
            // Unsigned arithmetic as the 32-bit form, in 64 bits so that no
            // sub-block is too large for it (255 x H x W).
            for (int32_t y = 0; y < r.length; ++y) {
                const size_t row = static_cast<size_t>(r.start + y) * w;
                for (int32_t x = 0; x < c.length; ++x) {
                    const size_t i = row + static_cast<size_t>(c.start + x);
                    const uint8_t v = base[i];
                    const uint64_t ux = static_cast<uint64_t>(x), uy = static_cast<uint64_t>(y);
                    const uint64_t upper = tl[v] * (ww - ux) + tr[v] * ux;
                    const uint64_t lower = bl[v] * (ww - ux) + br[v] * ux;
                    // The four weights sum to hh x ww, so the quotient stays within 0..255. With
                    // ww = 80, x = 20, left 100 and right 200 in both rows, the result is 125.
                    dst[i] = static_cast<uint8_t>((upper * (hh - uy) + lower * uy) / (hh * ww));
                }
            }
        }
    }
}

}  // namespace irproc

using namespace irproc;

extern "C" IRPROC_API void ClaheMappingDll(uint16_t* src, uint8_t* dst, int32_t width, int32_t height,
                                           uint8_t useDstAsBase, int32_t tileGrid, int32_t clipPerMille,
                                           TiaoGuangParam param) {
    const int32_t n = FramePixels(width, height);
    if (n == 0) return;
    const size_t count = static_cast<size_t>(n);
    std::vector<uint8_t> base(count, 0);
    int32_t range;
    if (useDstAsBase != 0) {
        range = DynamicRangeMeasure(src, n);
        // The copy is needed because dst is overwritten below while the base is still read by the
        // final blend.
        std::memcpy(base.data(), dst, count);
    } else {
        MixTiaoGuangDll(src, base.data(), width, height, param);
        range = DynamicRangeMeasure(src, n);  // src as that call left it (possibly re-centred)
    }

    const TileGrid g = MakeTileGrid(width, height, tileGrid);
    // The tile maps hold levels 10..255, so bytes represent them exactly.
    std::vector<uint8_t> maps(static_cast<size_t>(g.grid) * static_cast<size_t>(g.grid) * ClaheLevels, 0);
    const int64_t clip = ClaheClipLimit(g, clipPerMille);

    const size_t w = static_cast<size_t>(width);
    uint32_t hist[ClaheLevels];
    for (int32_t tr = 0; tr < g.grid; ++tr) {
        const int32_t y0 = tr * g.tileH, rows = g.tileH + (tr == g.grid - 1 ? g.remH : 0);
        for (int32_t tc = 0; tc < g.grid; ++tc) {
            const int32_t x0 = tc * g.tileW, cols = g.tileW + (tc == g.grid - 1 ? g.remW : 0);
            std::memset(hist, 0, sizeof hist);
            for (int32_t y = y0; y < y0 + rows; ++y) {
                const uint8_t* row = base.data() + static_cast<size_t>(y) * w + static_cast<size_t>(x0);
                for (int32_t x = 0; x < cols; ++x) ++hist[row[x]];
            }
            ClipRedistribute(hist, clip);
            TileMap(hist, maps.data() + (static_cast<size_t>(tr) * static_cast<size_t>(g.grid) +
                                         static_cast<size_t>(tc)) * ClaheLevels);
        }
    }

    std::memset(dst, 0, count);
    TileInterpolate(base.data(), dst, width, g, maps);

    // The weight grows linearly up to a range of 256: range 64 gives 0.25, so base 100 and
    // equalised 180 yield 120. Without the cap, wider ranges would give the base a negative
    // weight.
    float wt = static_cast<float>(range) * 0.00390625f;
    if (!(wt < 1.0f)) wt = 1.0f;
    for (size_t i = 0; i < count; ++i) {
        const float v = static_cast<float>(base[i]) * (1.0f - wt) + static_cast<float>(dst[i]) * wt;
        dst[i] = static_cast<uint8_t>(Clamp<int32_t>(TruncToInt32(v), 0, 255));
    }
}
