// CLAHE mapping (ClaheMappingDll): contrast-limited equalisation of a Y8
// base over a tile grid, interpolated between the tile centres and blended
// with the base by the dynamic range of the Y16 frame. No state of its own.
#ifndef IRPROC_TONEMAP_CLAHE_MAPPING_H
#define IRPROC_TONEMAP_CLAHE_MAPPING_H

#include <cstdint>
#include <vector>

namespace irproc {

constexpr int32_t ClaheLevels = 256;
constexpr int32_t ClaheMapOffset = 10;  // tile maps span levels 10..255
constexpr int32_t ClaheMapScale = 245;

// Distance between the 1 % points from each end of the frame's 65536-bin
// histogram, at least 0, in sample units (t = n / 100: below 100 pixels the
// first bin examined qualifies on both sides). Precondition: n >= 1.
int32_t DynamicRangeMeasure(const uint16_t* frame, int32_t n);

// Clips every bin above clip and hands the excess out evenly (the remainder
// one each to the lowest bins), in a single pass.
void ClipRedistribute(uint32_t* histogram, int64_t clip);

// The tile's map from its clipped histogram: 10 + 245 x cumulative / total,
// limited to 10..255. The total must be at least 1.
void TileMap(const uint32_t* histogram, uint8_t* map);

// The tile grid: tileGrid x tileGrid tiles of tileH x tileW pixels, the last
// row and column of tiles taller / wider by the remainders.
struct TileGrid {
    int32_t grid, tileW, tileH, remW, remH;
};

// tileGrid clamped to 1..min(width, height); width, height >= 1.
TileGrid MakeTileGrid(int32_t width, int32_t height, int32_t tileGrid);

// Clip limit: clipPerMille (negative as 0) of a regular tile's pixel count,
// plus 1, also for the wider last row and column of tiles.
int64_t ClaheClipLimit(const TileGrid& grid, int32_t clipPerMille);

// dst from base through the tile maps (grid x grid x 256 levels, row of
// tiles by row), bilinear between the tile centres in unsigned arithmetic:
// a pixel at local x = 0 of a sub-block takes only its left maps.
void TileInterpolate(const uint8_t* base, uint8_t* dst, int32_t width, const TileGrid& grid,
                     const std::vector<uint8_t>& maps);

}  // namespace irproc

#endif
