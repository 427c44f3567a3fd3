/*
 * Builds a repeatable synthetic detector and turns a clean scene into the frames it would deliver.
 * The constructor draws the fixed faults, the buildings, the movers and a noise table from one
 * seeded sequence, then samples the static world onto a grid. Render interpolates that grid at the
 * pan position, paints the movers over it and hands the result to Degrade, which adds faults and
 * noise; RenderFlat sends a uniform frame down the same path. Clean frames depend on t alone, but
 * Render advances noiseState_, so raw frames repeat only when a fresh object with the same seed
 * renders the same sequence of calls.
 */
#include "detector_sim.h"

#include <algorithm>
#include <cmath>

namespace irproc_cli {
namespace {

constexpr double Pi = 3.14159265358979323846;

// A small, fast generator with the same sequence on every platform.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Keeps the top 53 bits and divides by 2^53, so the result is in [0, 1) and never reaches 1.
double Uniform(uint64_t& state) { return static_cast<double>(SplitMix(state) >> 11) * (1.0 / 9007199254740992.0); }

// Box-Muller transform, using two uniform draws per sample. Uniform can return 0 but not 1, so 1 -
// Uniform keeps the logarithm away from zero.
double Gaussian(uint64_t& state) {
    const double u1 = 1.0 - Uniform(state), u2 = Uniform(state);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * Pi * u2);
}

// Lattice value noise in [-1, 1], smoothly interpolated: the fine texture
// of the ground and the soft structure of the sky.
float Lattice(int64_t x, int64_t y, uint32_t seed) {
    // Multiplication binds tighter than ^, so each coordinate is scrambled before the mixing.
    // Negative coordinates wrap to large unsigned values, which is harmless in a hash. The result
    // depends on the arguments alone, so neighbouring samples agree on their shared lattice
    // points.
    uint64_t h = static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^ static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4FULL ^ seed;
    h = SplitMix(h);
    return static_cast<float>(static_cast<double>(h >> 40) * (2.0 / 16777216.0) - 1.0);
}

float ValueNoise(double u, double v, uint32_t seed) {
    // floor rather than a plain cast, which would round negative coordinates towards zero: u =
    // -0.3 must fall in cell -1 with a = 0.7. The weights are then eased to zero slope at both
    // ends, so no creases show at cell borders.
    const double fu = std::floor(u), fv = std::floor(v);
    const int64_t iu = static_cast<int64_t>(fu), iv = static_cast<int64_t>(fv);
    double a = u - fu, b = v - fv;
    a = a * a * (3.0 - 2.0 * a);
    b = b * b * (3.0 - 2.0 * b);
    const double top = Lattice(iu, iv, seed) * (1.0 - a) + Lattice(iu + 1, iv, seed) * a;
    const double bottom = Lattice(iu, iv + 1, seed) * (1.0 - a) + Lattice(iu + 1, iv + 1, seed) * a;
    return static_cast<float>(top * (1.0 - b) + bottom * b);
}

// Coverage of a shape from its signed distance in pixels (negative inside):
// edges are one pixel soft, as an optic blurs them.
double Coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

// Takes the larger excess of the two axes, not the Euclidean distance, so corners stay square: a
// point 2 columns and 3 rows outside is at distance 3.
double BoxDistance(double x, double y, double cx, double cy, double hw, double hh) {
    return std::max(std::fabs(x - cx) - hw, std::fabs(y - cy) - hh);
}

// An approximation, exact only for circles: r is 1 on the outline, and the smaller half-axis
// converts it to pixels. Along the longer axis it reads low, so edges are softer there. With
// half-axes 5 and 13, a point 13 rows beyond the tip gives r = 2 and distance 5.
double EllipseDistance(double x, double y, double cx, double cy, double a, double b) {
    const double r = std::sqrt((x - cx) * (x - cx) / (a * a) + (y - cy) * (y - cy) / (b * b));
    return (r - 1.0) * std::min(a, b);
}

float Blend(float under, float over, double coverage) {
    return static_cast<float>(under + (over - under) * coverage);
}

}  // namespace

// The strength drifts slowly, as the detector's temperature does; the
// template holds the shape at four times the strength the detector shows on
// average (a calibration records it where it is strong).
double DetectorFaults::ShadingStrength(int32_t t) const { return 0.25 * (1.0 + 0.3 * std::sin(2.0 * Pi * t / 1200.0 + 0.5)); }

// The initialiser of objectScale_ reads scale_, so scale_ has to stay declared before it in the
// class.
DetectorSim::DetectorSim(FrameSize size, int32_t frames, uint32_t seed)
    : size_(size), scale_(size.width / 640.0), objectScale_(std::max(scale_, 0.6)), seed_(seed), noiseState_(seed * 7919ULL + 17) {
    const int32_t w = size.width, h = size.height;
    const size_t n = size.Pixels();
    // Everything random below comes from this one sequence. Adding, removing or reordering a draw
    // changes all that follows it for a given seed. The temporal noise has its own state.
    uint64_t rng = seed * 0x2545F4914F6CDD1DULL + 1;
    faults_.frames = frames;

    // Fixed-pattern faults: column and row offsets, a per-pixel pattern.
    faults_.columnOffset.resize(static_cast<size_t>(w));
    for (float& c : faults_.columnOffset) c = static_cast<float>(40.0 * Gaussian(rng));
    faults_.rowOffset.resize(static_cast<size_t>(h));
    for (float& r : faults_.rowOffset) r = static_cast<float>(15.0 * Gaussian(rng));
    faults_.pixelOffset.resize(n);
    double mean = 0.0;
    for (float& p : faults_.pixelOffset) {
        p = static_cast<float>(20.0 * Gaussian(rng));
        mean += p;
    }
    // Removing the mean keeps the pixel pattern from shifting the overall level. Column and row
    // offsets keep whatever mean they were drawn with.
    mean /= static_cast<double>(n);
    for (float& p : faults_.pixelOffset) p = static_cast<float>(p - mean);

    // Shading: a vignette centred off the middle with a slight tilt, as a
    // template frame; the detector adds it with a drifting strength.
    faults_.shadingTemplate.resize(n);
    double templateSum = 0.0;
    const double cx = 0.55 * w, cy = 0.45 * h, radius = 0.5 * w;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // d2 is 1 at half a frame width from the centre. At 640x480 the centre is (352, 216):
            // there the shape is 0.3 * 352 / 640 = 0.165 and the template 8522, while the bottom
            // left corner has d2 of about 1.89 and falls to about 4421.
            const double d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (radius * radius);
            const double shape = -d2 + 0.3 * x / w;
            const uint16_t v = static_cast<uint16_t>(std::lround(8192.0 + 2000.0 * shape));
            faults_.shadingTemplate[static_cast<size_t>(y) * w + x] = v;
            templateSum += v;
        }
    }
    // The mean is cut to a whole level, so the shape keeps a mean from 0 to just under 1 instead
    // of exactly 0.
    const double templateMean = std::trunc(templateSum / static_cast<double>(n));
    faults_.shadingShape.resize(n);
    for (size_t i = 0; i < n; ++i) faults_.shadingShape[i] = static_cast<float>(faults_.shadingTemplate[i] - templateMean);

    // Defective pixels, dead and hot, isolated and away from the frame edge.
    faults_.defect.assign(n, GoodPixel);
    // 640x480 asks for 122 defects, and tiny frames for at least 6. The cap of 50 tries per defect
    // ends the loop when isolated places run out, so fewer may be planted.
    const size_t wanted = std::max<size_t>(6, n / 2500);
    for (size_t tries = 0; faults_.defectIndex.size() < wanted && tries < wanted * 50 && w > 8 && h > 8; ++tries) {
        // Gives columns 3 to w - 5, so the 7x7 neighbourhood checked below stays inside the frame.
        const int32_t x = 3 + static_cast<int32_t>(Uniform(rng) * (w - 7));
        const int32_t y = 3 + static_cast<int32_t>(Uniform(rng) * (h - 7));
        bool isolated = true;
        for (int32_t dy = -3; dy <= 3 && isolated; ++dy) {
            for (int32_t dx = -3; dx <= 3; ++dx) {
                if (faults_.defect[static_cast<size_t>(y + dy) * w + (x + dx)] != GoodPixel) isolated = false;
            }
        }
        if (!isolated) continue;
        const int32_t index = y * w + x;
        // The count before the push decides the kind, so dead and hot pixels alternate, starting
        // with a dead one.
        faults_.defect[static_cast<size_t>(index)] = faults_.defectIndex.size() % 2 == 0 ? DeadPixel : HotPixel;
        faults_.defectIndex.push_back(index);
    }
    faults_.noiseSigma = 10.0;

    // The scene: buildings along the horizon over the whole panned stretch,
    // people on the ground and cars on the road, moving both ways.
    const double s = scale_;
    // The pan shows world columns from -48 * s to w + 48 * s; the row of buildings runs 0.2 * w
    // past the left of that and 0.3 * w past the right. At 640 columns it goes from -176 to at
    // least 880.
    const double reach = 1.3 * w + 48.0 * s;
    for (double u = -0.2 * w - 48.0 * s; u < reach;) {
        const double width = (40.0 + 70.0 * Uniform(rng)) * s;
        const double height = (0.10 + 0.22 * Uniform(rng)) * h;
        buildings_.push_back({u, u + width, Horizon(u + width / 2) - height, static_cast<float>(5900.0 + 250.0 * Uniform(rng))});
        u += width + (10.0 + 90.0 * Uniform(rng)) * s;
    }
    const double motion = std::max(s, 0.5);
    for (int i = 0; i < 3; ++i) {
        // The draws sit in a braced list, which C++ evaluates left to right, so position, speed
        // and level take their random numbers in a fixed order.
        movers_.push_back({false, Uniform(rng) * w, h * (0.60 + 0.08 * i), (i % 2 ? -1.0 : 1.0) * (0.8 + 0.8 * Uniform(rng)) * motion,
                           static_cast<float>(7700.0 + 300.0 * Uniform(rng))});
    }
    // Even cars drive right at 0.77 of the height and the odd one left at 0.835, on either side of
    // the lane marks at 0.795.
    for (int i = 0; i < 3; ++i) {
        movers_.push_back({true, Uniform(rng) * w, h * (i % 2 ? 0.835 : 0.77), (i % 2 ? -1.0 : 1.0) * (2.0 + 1.5 * Uniform(rng)) * motion,
                           static_cast<float>(7000.0 + 300.0 * Uniform(rng))});
    }

    // The static world, sampled once on the grid of every view of the pan.
    worldLeft_ = std::floor(-48.0 * s) - 2.0;
    worldTop_ = std::floor(-2.0 * s) - 2.0;
    // The spare columns cover rounding and the right-hand neighbour that WorldAt reads. At 640
    // columns the grid spans -50 to 691, while the view needs -48 to 688.
    worldWidth_ = w + 2 * static_cast<int32_t>(std::ceil(48.0 * s)) + 6;
    worldHeight_ = h + 2 * static_cast<int32_t>(std::ceil(2.0 * s)) + 6;
    world_.resize(static_cast<size_t>(worldWidth_) * worldHeight_);
    // StaticWorld reads buildings_, so the list must be complete before this loop.
    for (int32_t gv = 0; gv < worldHeight_; ++gv) {
        for (int32_t gu = 0; gu < worldWidth_; ++gu) {
            world_[static_cast<size_t>(gv) * worldWidth_ + gu] = StaticWorld(worldLeft_ + gu, worldTop_ + gv);
        }
    }
    // The size must stay a power of two, because Degrade picks entries by masking with size - 1.
    gaussTable_.resize(1 << 16);
    for (float& g : gaussTable_) g = static_cast<float>(Gaussian(rng));
}

// The camera pans slowly to and fro (at most half a column per frame at
// 640 columns) and bobs a little, so that the scene moves over the
// detector as the scene-based stages need.
double DetectorSim::PanX(int32_t t) const { return 48.0 * scale_ * std::sin(2.0 * Pi * t / 600.0); }

double DetectorSim::PanY(int32_t t) const { return 2.0 * scale_ * std::sin(2.0 * Pi * t / 40.0); }

double DetectorSim::Horizon(double u) const {
    return size_.height * (0.46 + 0.03 * std::sin(u / (size_.width * 0.23)));
}

float DetectorSim::Background(double u, double v) const {
    const double s = scale_, h = size_.height;
    const double horizon = Horizon(u);
    if (v < horizon) {
        // Cold sky, warmer towards the horizon, with soft clouds.
        return static_cast<float>(5600.0 + 500.0 * v / h + 80.0 * ValueNoise(u / (60.0 * s), v / (25.0 * s), seed_ + 1));
    }
    double g = 6300.0 + 600.0 * (v - horizon) / h + 30.0 * ValueNoise(u / (7.0 * s), v / (7.0 * s), seed_ + 2) +
               15.0 * ValueNoise(u / (2.5 * s), v / (2.5 * s), seed_ + 3);
    // A warm road with lane marks.
    const double roadTop = 0.73 * h, roadBottom = 0.86 * h;
    // The larger of the two differences is the signed distance to the road strip, negative between
    // its edges.
    const double road = Coverage(std::max(roadTop - v, v - roadBottom));
    if (road > 0.0) {
        double r = 6750.0 + 10.0 * ValueNoise(u / (3.0 * s), v / (3.0 * s), seed_ + 4);
        const double lane = 0.795 * h;
        // Dashes of 20 * s with equal gaps. Without fabs, fmod would be negative left of column 0
        // and the test would hold everywhere there, giving an unbroken line.
        if (std::fmod(std::fabs(u), 40.0 * s) < 20.0 * s) r = Blend(static_cast<float>(r), 6950.0f, Coverage(std::fabs(v - lane) - 1.2 * s));
        g = Blend(static_cast<float>(g), static_cast<float>(r), road);
    }
    return static_cast<float>(g);
}

float DetectorSim::StaticWorld(double u, double v) const {
    const double s = scale_, o = objectScale_;
    float value = Background(u, v);
    for (const Building& b : buildings_) {
        // One pixel of margin is enough, as Coverage is zero from half a pixel outside.
        if (u < b.u0 - 1 || u > b.u1 + 1 || v < b.top - 1) continue;
        // The base is level while the horizon curves. Across half of the widest building the
        // horizon shifts by about 0.011 of the height, so 0.02 keeps sky from showing underneath.
        const double base = Horizon(0.5 * (b.u0 + b.u1)) + 0.02 * size_.height;
        if (v > base + 1) continue;
        const double cover = Coverage(BoxDistance(u, v, 0.5 * (b.u0 + b.u1), 0.5 * (b.top + base), 0.5 * (b.u1 - b.u0), 0.5 * (base - b.top)));
        float wall = static_cast<float>(b.level + 30.0 * ValueNoise(u / (5.0 * s), v / (5.0 * s), seed_ + 5));
        // Windows on a grid, some lit (warm).
        const double gx = 12.0 * o, gy = 14.0 * o;
        const double wx = std::floor((u - b.u0) / gx), wy = std::floor((v - b.top) / gy);
        const double cxw = b.u0 + (wx + 0.5) * gx, cyw = b.top + (wy + 0.5) * gy;
        // Draws a window only if its pane fits inside the right wall and clear of the base. wy is
        // -1 in the soft row above the roof, which has no windows.
        if (cxw + 3.0 * o < b.u1 && cyw + 4.0 * o < base - 4.0 * o && wy >= 0) {
            // The key holds the window's cell and the building's position, so all samples of one
            // pane agree while buildings differ. Lattice is uniform over [-1, 1), so about 40 %
            // are lit.
            const bool lit = Lattice(static_cast<int64_t>(wx + 1000 * b.u0), static_cast<int64_t>(wy), seed_ + 6) > 0.2f;
            const float pane = lit ? b.level + 350.0f : b.level + 120.0f;
            wall = Blend(wall, pane, Coverage(BoxDistance(u, v, cxw, cyw, 2.5 * o, 3.0 * o)));
        }
        value = Blend(value, wall, cover);
    }
    return value;
}

float DetectorSim::WorldAt(double u, double v) const {
    // Stopping at 1.001 below the size leaves a neighbour to the right and below: with 742
    // columns, iu is at most 740 and p[1] reads column 741.
    const double gu = std::clamp(u - worldLeft_, 0.0, worldWidth_ - 1.001);
    const double gv = std::clamp(v - worldTop_, 0.0, worldHeight_ - 1.001);
    const int32_t iu = static_cast<int32_t>(gu), iv = static_cast<int32_t>(gv);
    const float a = static_cast<float>(gu - iu), b = static_cast<float>(gv - iv);
    const float* p = &world_[static_cast<size_t>(iv) * worldWidth_ + iu];
    const float top = p[0] + (p[1] - p[0]) * a;
    const float bottom = p[worldWidth_] + (p[worldWidth_ + 1] - p[worldWidth_]) * a;
    return top + (bottom - top) * b;
}

float DetectorSim::DrawMover(const Mover& m, double x, double y, double mx, double my, float value) const {
    const double s = objectScale_;
    if (m.car) {
        const double body = Coverage(BoxDistance(x, y, mx, my - 9.0 * s, 26.0 * s, 7.0 * s) - 1.5 * s);
        const double cabin = Coverage(BoxDistance(x, y, mx - 3.0 * s, my - 19.0 * s, 13.0 * s, 5.0 * s) - 1.0 * s);
        const double front = m.speed > 0 ? 1.0 : -1.0;
        const double engine = Coverage(EllipseDistance(x, y, mx + front * 19.0 * s, my - 10.0 * s, 6.0 * s, 4.5 * s));
        // The union of body and cabin is blended once; blending them in turn would count the soft
        // edge twice where they meet. Engine and wheels come later so that they paint over it.
        value = Blend(value, m.level, std::max(body, cabin));
        value = Blend(value, m.level + 600.0f, engine);
        for (double wheel : {-16.0, 16.0}) {
            value = Blend(value, m.level + 400.0f, Coverage(EllipseDistance(x, y, mx + wheel * s, my - 2.0 * s, 4.0 * s, 4.0 * s)));
        }
    } else {
        const double body = Coverage(EllipseDistance(x, y, mx, my - 14.0 * s, 5.0 * s, 13.0 * s));
        const double head = Coverage(EllipseDistance(x, y, mx, my - 31.0 * s, 3.5 * s, 4.0 * s));
        value = Blend(value, m.level, body);
        value = Blend(value, m.level + 200.0f, head);
    }
    return value;
}

// The caller should carry noise on from frame to frame: restarting it would repeat the same noise,
// and averaging the recording would not reduce it.
void DetectorSim::RenderFlat(double level, int32_t t, uint64_t& noise, std::vector<uint16_t>& raw) const {
    std::vector<float> flat(size_.Pixels(), static_cast<float>(level));
    Degrade(t, flat, noise, raw);
}

void DetectorSim::Degrade(int32_t t, const std::vector<float>& clean, uint64_t& noiseState, std::vector<uint16_t>& raw) const {
    const int32_t w = size_.width, h = size_.height;
    raw.resize(size_.Pixels());
    const double strength = faults_.ShadingStrength(t);
    const size_t tableMask = gaussTable_.size() - 1;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const float c = clean[i];
            // A table lookup spares a logarithm and a cosine per pixel.
            const double noise = gaussTable_[static_cast<size_t>(SplitMix(noiseState)) & tableMask];
            double v = c + faults_.columnOffset[static_cast<size_t>(x)] + faults_.rowOffset[static_cast<size_t>(y)] +
                       faults_.pixelOffset[i] + strength * faults_.shadingShape[i] + faults_.noiseSigma * noise;
            // A defect replaces the whole signal, offsets and shading included: dead pixels read
            // 40 to 100, hot ones 16083 to 16383. Each takes one more draw from the noise state.
            if (faults_.defect[i] == DeadPixel) v = 40.0 + 60.0 * Uniform(noiseState);
            if (faults_.defect[i] == HotPixel) v = 16383.0 - 300.0 * Uniform(noiseState);
            raw[i] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 16383L));
        }
    }
}

void DetectorSim::Render(int32_t t, std::vector<float>& clean, std::vector<uint16_t>& raw) {
    const int32_t w = size_.width, h = size_.height;
    const double s = objectScale_;
    clean.resize(size_.Pixels());
    raw.resize(size_.Pixels());
    const double panX = PanX(t), panY = PanY(t);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) clean[static_cast<size_t>(y) * w + x] = WorldAt(x + panX, y + panY);
    }
    const double span = w * 1.4;
    for (const Mover& m : movers_) {
        // People walk and cars drive across the world and come back round.
        double mx = std::fmod(m.x0 + m.speed * t - panX + 0.2 * w, span);
        // fmod keeps the sign of its dividend, so movers heading left need the span added. At 640
        // columns mx ends up in [-128, 768), and the jump from one end to the other happens out of
        // view.
        if (mx < 0) mx += span;
        mx -= 0.2 * w;
        const double my = m.y - panY;
        // The box has to enclose all that DrawMover paints, or shapes are cut off: cars reach 27.5
        // * s sideways, heads 35 * s up and wheels 2 * s below the contact row. For a mover
        // outside the frame the clipped range is empty and the loops do nothing.
        const int32_t x0 = std::max(0, static_cast<int32_t>(std::floor(mx - 45.0 * s)));
        const int32_t x1 = std::min(w - 1, static_cast<int32_t>(std::ceil(mx + 45.0 * s)));
        const int32_t y0 = std::max(0, static_cast<int32_t>(std::floor(my - 40.0 * s)));
        const int32_t y1 = std::min(h - 1, static_cast<int32_t>(std::ceil(my + 6.0 * s)));
        for (int32_t y = y0; y <= y1; ++y) {
            for (int32_t x = x0; x <= x1; ++x) {
                float& c = clean[static_cast<size_t>(y) * w + x];
                c = DrawMover(m, x, y, mx, my, c);
            }
        }
    }
    // Runs after the movers are painted, so that clean remains the exact ground truth of raw.
    Degrade(t, clean, noiseState_, raw);
}

}  // namespace irproc_cli
