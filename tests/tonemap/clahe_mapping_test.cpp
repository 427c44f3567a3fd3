#include "tonemap/clahe_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "support/frames.h"
#include "tonemap/agc_statistics.h"
#include "tonemap/mixed_agc.h"

namespace {

using irproc_test::DefaultParam;

class Clahe : public ::testing::Test {
protected:
    void SetUp() override {
        irproc::AgcStats = {};
        irproc::AgcMixState = {};
    }
};

std::vector<uint8_t> RandomBase(int w, int h, uint32_t seed, int lo = 0, int hi = 255) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint8_t> b(static_cast<size_t>(w) * h);
    for (auto& v : b) v = static_cast<uint8_t>(d(rng));
    return b;
}

// A Y16 frame whose 1 % points lie `range` apart (for n >= 100).
std::vector<uint16_t> RangeFrame(int w, int h, int range) {
    std::vector<uint16_t> f(static_cast<size_t>(w) * h, 1000);
    for (size_t i = 0; i < f.size(); i += 2) f[i] = static_cast<uint16_t>(1000 + range);
    return f;
}

// The export transcribed, 32-bit unsigned maps and interpolation, the base
// given (useDstAsBase set).
std::vector<uint8_t> ReferenceClahe(const std::vector<uint16_t>& src, const std::vector<uint8_t>& base, int w, int h,
                                    int grid, int perMille) {
    const int n = w * h;
    std::vector<unsigned> big(65536, 0);
    for (uint16_t s : src) ++big[s];
    const int t = n / 100;
    int lo = 0, hi = 0, run = 0;
    for (int b = 0; b < 65536; ++b)
        if ((run += big[b]) >= t) {
            lo = b;
            break;
        }
    run = 0;
    for (int b = 65535; b >= 0; --b)
        if ((run += big[b]) >= t) {
            hi = b;
            break;
        }
    const int range = std::max(hi - lo, 0);

    const int tileH = h / grid, remH = h % grid, tileW = w / grid, remW = w % grid;
    const int clip = (tileW * tileH * perMille) / 1000 + 1;
    std::vector<unsigned> maps(static_cast<size_t>(grid) * grid * 256);
    for (int r = 0; r < grid; ++r)
        for (int c = 0; c < grid; ++c) {
            int hist[256] = {};
            const int rows = tileH + (r == grid - 1 ? remH : 0), cols = tileW + (c == grid - 1 ? remW : 0);
            for (int y = r * tileH; y < r * tileH + rows; ++y)
                for (int x = c * tileW; x < c * tileW + cols; ++x) ++hist[base[y * w + x]];
            int excess = 0;
            for (int& b : hist)
                if (b > clip) {
                    excess += b - clip;
                    b = clip;
                }
            for (int v = 0; v < 256; ++v) hist[v] += excess / 256 + (v < excess % 256 ? 1 : 0);
            unsigned cum[256], total = 0;
            for (int v = 0; v < 256; ++v) cum[v] = total += static_cast<unsigned>(hist[v]);
            for (int v = 0; v < 256; ++v)
                maps[(static_cast<size_t>(r) * grid + c) * 256 + v] = std::clamp(cum[v] * 245u / total + 10u, 10u, 255u);
        }
    // Sub-block of a coordinate along one axis: index of the block, its
    // start, length and the two maps it blends.
    auto axis = [&](int p, int tile, int rem, int& start, int& len, int& a, int& b) {
        int s = 0;
        for (int i = 0; i <= grid; ++i) {
            const int l = i == 0 ? tile / 2 : i == grid ? tile / 2 + tile % 2 + rem : tile;
            if (p < s + l) {
                start = s;
                len = l;
                a = i == 0 ? 0 : i - 1;
                b = i == grid ? grid - 1 : i;
                return;
            }
            s += l;
        }
    };
    const float wt = std::min(static_cast<float>(range) * 0.00390625f, 1.0f);
    std::vector<uint8_t> out(base.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int ys = 0, hh = 1, up = 0, dn = 0, xs = 0, ww = 1, lf = 0, rt = 0;
            axis(y, tileH, remH, ys, hh, up, dn);
            axis(x, tileW, remW, xs, ww, lf, rt);
            const unsigned v = base[y * w + x], ly = static_cast<unsigned>(y - ys), lx = static_cast<unsigned>(x - xs);
            auto m = [&](int r, int c) { return maps[(static_cast<size_t>(r) * grid + c) * 256 + v]; };
            const unsigned W = static_cast<unsigned>(ww), H = static_cast<unsigned>(hh);
            const unsigned o = ((m(up, lf) * (W - lx) + m(up, rt) * lx) * (H - ly) +
                                (m(dn, lf) * (W - lx) + m(dn, rt) * lx) * ly) / (H * W);
            const float bl = static_cast<float>(base[y * w + x]) * (1.0f - wt) + static_cast<float>(o) * wt;
            out[y * w + x] = static_cast<uint8_t>(std::clamp(static_cast<int>(bl), 0, 255));
        }
    return out;
}

std::vector<uint8_t> ClaheOnBase(std::vector<uint16_t> src, std::vector<uint8_t> base, int w, int h, int grid,
                                 int perMille) {
    ClaheMappingDll(src.data(), base.data(), w, h, 1, grid, perMille, DefaultParam());
    return base;
}

TEST_F(Clahe, ClipLimitAndRedistribution) {
    EXPECT_EQ(irproc::ClaheClipLimit(irproc::MakeTileGrid(640, 512, 2), 10), 820);
    EXPECT_EQ(irproc::ClaheClipLimit(irproc::MakeTileGrid(641, 513, 2), 10), 820);  // a regular tile's count
    EXPECT_EQ(irproc::ClaheClipLimit(irproc::MakeTileGrid(640, 512, 2), -5), 1);

    // An excess of 300: every bin gains 1, bins 0..43 one more.
    std::vector<uint32_t> h(256, 3);
    h[100] = 310;
    irproc::ClipRedistribute(h.data(), 10);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(h[v], v == 100 ? 11u : (v < 44 ? 5u : 4u)) << v;
    // No bin above the clip: nothing changes; single pass: bins may end above it.
    std::vector<uint32_t> g(256, 7), g0 = g;
    irproc::ClipRedistribute(g.data(), 7);
    EXPECT_EQ(g, g0);
    std::vector<uint32_t> k(256, 10);
    k[0] = 2570;
    irproc::ClipRedistribute(k.data(), 10);
    EXPECT_EQ(k[1], 20u);
}

TEST_F(Clahe, TileMapAndDynamicRange) {
    std::vector<uint32_t> h(256, 0);
    h[77] = 500;
    uint8_t map[256];
    irproc::TileMap(h.data(), map);
    EXPECT_EQ(map[76], 10);
    EXPECT_EQ(map[77], 255);
    h.assign(256, 1);
    irproc::TileMap(h.data(), map);
    EXPECT_EQ(map[0], 10 + 245 / 256);
    EXPECT_EQ(map[127], 10 + 128 * 245 / 256);
    EXPECT_EQ(map[255], 255);

    const std::vector<uint16_t> f = RangeFrame(20, 10, 300);
    EXPECT_EQ(irproc::DynamicRangeMeasure(f.data(), 200), 300);
    const std::vector<uint16_t> flat(200, 5);
    EXPECT_EQ(irproc::DynamicRangeMeasure(flat.data(), 200), 0);
    // Below 100 pixels t = 0: bins 0 and 65535 qualify at once.
    EXPECT_EQ(irproc::DynamicRangeMeasure(flat.data(), 99), 65535);
}

TEST_F(Clahe, RangeChoosesBetweenBaseAndEqualisation) {
    const std::vector<uint8_t> base(40 * 30, 90);
    // A constant base with a clip above a tile's count: every map sends it to 255.
    EXPECT_EQ(ClaheOnBase(RangeFrame(40, 30, 256), base, 40, 30, 2, 1000), std::vector<uint8_t>(base.size(), 255));
    // Coinciding 1 % points keep the base.
    EXPECT_EQ(ClaheOnBase(RangeFrame(40, 30, 0), base, 40, 30, 2, 1000), base);
    // Half-way: trunc(90 x 0.5 + 255 x 0.5).
    EXPECT_EQ(ClaheOnBase(RangeFrame(40, 30, 128), base, 40, 30, 2, 1000), std::vector<uint8_t>(base.size(), 172));
}

// One tile: all four maps coincide and every pixel takes the map exactly.
TEST_F(Clahe, SingleTileIsThePlainMap) {
    const int w = 37, h = 23;
    const std::vector<uint8_t> base = RandomBase(w, h, 4, 20, 200);
    std::vector<uint32_t> hist(256, 0);
    for (uint8_t v : base) ++hist[v];
    irproc::ClipRedistribute(hist.data(), irproc::ClaheClipLimit(irproc::MakeTileGrid(w, h, 1), 30));
    uint8_t map[256];
    irproc::TileMap(hist.data(), map);
    const auto out = ClaheOnBase(RangeFrame(w, h, 1000), base, w, h, 1, 30);
    for (size_t i = 0; i < base.size(); ++i) ASSERT_EQ(out[i], map[base[i]]) << i;
}

// 2 x 2 grid on 5 x 5: tiles 2 wide and 2 tall, the last ones 3. Columns
// 0-1 hold 50; columns 2-4 hold 50, 200, 200. The left maps send 50 to 255;
// the right ones (2 of 6 and 3 of 9 pixels at 50, no clipping) send it to
// 10 + 81 = 91 and 200 to 255. Column sub-blocks: [0] left maps only,
// [1, 2] left to right over W = 2, [3, 4] right only; both tile rows have
// the same maps, so every row is the same.
TEST_F(Clahe, InterpolationWeightsOnATwoByTwoGridWithWiderLastTiles) {
    const int w = 5, h = 5;
    std::vector<uint8_t> base(25, 50);
    for (int y = 0; y < h; ++y) base[y * w + 3] = base[y * w + 4] = 200;
    const auto out = ClaheOnBase(RangeFrame(w, h, 1000), base, w, h, 2, 10000);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(out[y * w + 0], 255);
        EXPECT_EQ(out[y * w + 1], 255);                // x = 0 of its sub-block: only the left map
        EXPECT_EQ(out[y * w + 2], (255 * 1 + 91 * 1) / 2);  // x = 1 of W = 2
        EXPECT_EQ(out[y * w + 3], 255);
        EXPECT_EQ(out[y * w + 4], 255);
    }
    EXPECT_EQ(out, ReferenceClahe(RangeFrame(w, h, 1000), base, w, h, 2, 10000));
}

TEST_F(Clahe, MatchesThePlainTranscription) {
    struct Case {
        int w, h, grid, perMille, range;
    };
    const Case cases[] = {{1, 1, 1, 10, 0},    {1, 30, 1, 10, 300},   {30, 1, 1, 50, 300}, {5, 5, 2, 1000, 300},
                          {64, 48, 2, 10, 100}, {65, 49, 2, 10, 300}, {67, 41, 3, 20, 300}, {97, 61, 8, 15, 200},
                          {40, 40, 40, 100, 300}, {33, 20, 7, 0, 500}};
    uint32_t seed = 5;
    for (const Case& c : cases) {
        const std::vector<uint8_t> base = RandomBase(c.w, c.h, seed++, 30, 220);
        const std::vector<uint16_t> src = RangeFrame(c.w, c.h, c.range);
        EXPECT_EQ(ClaheOnBase(src, base, c.w, c.h, c.grid, c.perMille),
                  ReferenceClahe(src, base, c.w, c.h, c.grid, c.perMille))
            << c.w << "x" << c.h << " grid " << c.grid;
    }
}

TEST_F(Clahe, OutOfRangeGridAndClipActAsTheNearestValid) {
    const std::vector<uint8_t> base = RandomBase(9, 7, 8);
    const std::vector<uint16_t> src = RangeFrame(9, 7, 400);
    EXPECT_EQ(ClaheOnBase(src, base, 9, 7, 0, 10), ClaheOnBase(src, base, 9, 7, 1, 10));
    EXPECT_EQ(ClaheOnBase(src, base, 9, 7, INT32_MIN, 10), ClaheOnBase(src, base, 9, 7, 1, 10));
    EXPECT_EQ(ClaheOnBase(src, base, 9, 7, 100, 10), ClaheOnBase(src, base, 9, 7, 7, 10));
    EXPECT_EQ(ClaheOnBase(src, base, 9, 7, 3, -40), ClaheOnBase(src, base, 9, 7, 3, 0));
    EXPECT_EQ(ClaheOnBase(src, base, 9, 7, 3, INT32_MAX), ClaheOnBase(src, base, 9, 7, 3, 100000));
}

// Without a base the call maps src with MixTiaoGuangDll first, advancing its
// state exactly as a direct call, and measures src as that call left it.
TEST_F(Clahe, MixedAgcBaseAdvancesItsStateAsADirectCall) {
    TiaoGuangParam p = DefaultParam();
    const int w = 48, h = 40;
    std::unique_ptr<irproc::AgcMixStateRecord> mixBefore(new irproc::AgcMixStateRecord(irproc::AgcMixState));
    for (int frame = 0; frame < 3; ++frame) {
        std::vector<uint16_t> f = irproc_test::ThermalScene(w, h, 2, frame);
        if (frame == 2)
            for (auto& v : f) v = static_cast<uint16_t>(v + 26000);  // re-centred by the mixed AGC
        p.usePrevStats = frame % 2;
        // Direct: MixTiaoGuangDll, then CLAHE on its output.
        std::vector<uint16_t> direct = f;
        std::vector<uint8_t> base(f.size());
        MixTiaoGuangDll(direct.data(), base.data(), w, h, p);
        std::unique_ptr<irproc::AgcMixStateRecord> mixAfter(new irproc::AgcMixStateRecord(irproc::AgcMixState));
        std::unique_ptr<irproc::AgcStatsRecord> statsAfter(new irproc::AgcStatsRecord(irproc::AgcStats));
        std::vector<uint16_t> measured = direct;
        ClaheMappingDll(measured.data(), base.data(), w, h, 1, 3, 20, p);
        // Through CLAHE, from the state before.
        irproc::AgcMixState = *mixBefore;
        std::vector<uint16_t> through = f;
        std::vector<uint8_t> dst(f.size(), 0xAA);
        ClaheMappingDll(through.data(), dst.data(), w, h, 0, 3, 20, p);
        EXPECT_EQ(dst, base) << "frame " << frame;
        EXPECT_EQ(through, direct) << "frame " << frame;
        EXPECT_EQ(std::memcmp(mixAfter.get(), &irproc::AgcMixState, sizeof irproc::AgcMixState), 0);
        EXPECT_EQ(std::memcmp(statsAfter.get(), &irproc::AgcStats, sizeof irproc::AgcStats), 0);
        *mixBefore = irproc::AgcMixState;
    }
}

TEST_F(Clahe, RefusedSizesChangeNothing) {
    std::vector<uint16_t> f(16, 1234);
    std::vector<uint8_t> d(16, 9);
    const int sizes[][2] = {{0, 4}, {4, 0}, {-3, 5}, {65536, 65536}, {INT32_MAX, INT32_MAX}};
    for (const auto& s : sizes)
        for (uint8_t useDst : {0, 1}) ClaheMappingDll(f.data(), d.data(), s[0], s[1], useDst, 2, 10, DefaultParam());
    EXPECT_EQ(d, std::vector<uint8_t>(16, 9));
    EXPECT_EQ(f, std::vector<uint16_t>(16, 1234));
    EXPECT_EQ(irproc::AgcMixState.frameCount, 0u);
}

}  // namespace
