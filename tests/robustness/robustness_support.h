// Shared pieces of the robustness sweeps: extreme parameter values, frame
// contents, sizes that the exports must refuse, and a byte snapshot of the
// library's process-wide state records.
#ifndef IRPROC_TESTS_ROBUSTNESS_SUPPORT_H
#define IRPROC_TESTS_ROBUSTNESS_SUPPORT_H

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "irproc.h"

namespace irproc_robust {

using Frame = std::vector<uint16_t>;

// Integer parameter values at and around every boundary the exports have.
inline const std::vector<int32_t>& ExtremeInts() {
    static const std::vector<int32_t> v = {INT32_MIN, INT32_MIN + 1, -65536, -32769, -32768, -4097, -1000, -2, -1,
                                           0,         1,             2,      3,      4,      5,     6,     7,
                                           8,         9,             10,     11,     15,     16,    17,    20,
                                           32,        100,           101,    104,    105,    255,   256,   257,
                                           999,       1000,          4095,   4096,   4097,   20000, 32767, 32768,
                                           65535,     65536,         INT32_MAX - 1,  INT32_MAX};
    return v;
}

// Float parameter values: non-finite, extreme, tiny, signed zero, ordinary.
inline const std::vector<float>& ExtremeFloats() {
    static const std::vector<float> v = {std::numeric_limits<float>::quiet_NaN(),
                                         -std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         FLT_MAX,
                                         -FLT_MAX,
                                         FLT_MIN,
                                         -FLT_MIN,
                                         std::numeric_limits<float>::denorm_min(),
                                         0.0f,
                                         -0.0f,
                                         0.5f,
                                         1.0f,
                                         -1.0f,
                                         100.0f,
                                         101.0f,
                                         1000.0f,
                                         1e10f,
                                         -1e10f,
                                         2147483648.0f,
                                         -2147483904.0f};
    return v;
}

// A deterministic source of parameters: mostly extreme values, sometimes a
// uniformly random 32-bit one.
class ParamSource {
public:
    explicit ParamSource(uint32_t seed) : rng_(seed) {}
    int32_t Int() {
        if (Chance(4)) return static_cast<int32_t>(rng_());
        const auto& v = ExtremeInts();
        return v[rng_() % v.size()];
    }
    // An integer in [lo, hi] most of the time, an extreme one otherwise.
    int32_t IntNear(int32_t lo, int32_t hi) {
        if (Chance(3)) return Int();
        return lo + static_cast<int32_t>(rng_() % static_cast<uint32_t>(hi - lo + 1));
    }
    float Float() {
        if (Chance(4)) {
            uint32_t bits = rng_();
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        const auto& v = ExtremeFloats();
        return v[rng_() % v.size()];
    }
    float FloatNear(float lo, float hi) {
        if (Chance(3)) return Float();
        return lo + (hi - lo) * static_cast<float>(rng_() % 1001) / 1000.0f;
    }
    // Every member of the record drawn on its own.
    TiaoGuangParam Param() {
        TiaoGuangParam p{};
        p.dataMode = Chance(3) ? Int() : static_cast<int32_t>(rng_() % 2);
        p.upperDiscard = FloatNear(0.0f, 5.0f);
        p.lowerDiscard = FloatNear(0.0f, 5.0f);
        p.linearAnchor = IntNear(0, 2);
        p.mixMode = IntNear(0, 2);
        p.usePrevStats = IntNear(0, 1);
        p.outLevels = IntNear(1, 256);
        p.hePlateau = IntNear(1, 500);
        p.brightness = IntNear(0, 100);
        p.contrast = IntNear(0, 100);
        p.maxGain = IntNear(0, 1000);
        p.detailGain = FloatNear(-2.0f, 4.0f);
        p.claheClip = Int();
        p.rangeSigma = Int();
        p.adaptiveSplit = Int();
        p.claheTileGrid = Int();
        p.splitLevel = Int();
        p.lowerPlateau = Int();
        p.upperPlateau = Int();
        return p;
    }
    bool Chance(uint32_t oneIn) { return rng_() % oneIn == 0; }
    uint32_t Below(uint32_t n) { return rng_() % n; }
    std::mt19937& Rng() { return rng_; }

private:
    std::mt19937 rng_;
};

enum class Content { Zero, Full, Random16, Random14, Checker, Spike, Ramp, kCount };

inline Frame MakeFrame(int32_t width, int32_t height, Content content, std::mt19937& rng) {
    Frame f(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < f.size(); ++i) {
        const size_t x = i % static_cast<size_t>(width), y = i / static_cast<size_t>(width);
        switch (content) {
            case Content::Zero: f[i] = 0; break;
            case Content::Full: f[i] = 65535; break;
            case Content::Random16: f[i] = static_cast<uint16_t>(rng()); break;
            case Content::Random14: f[i] = static_cast<uint16_t>(rng() & 0x3FFF); break;
            case Content::Checker: f[i] = ((x + y) & 1) ? 65535 : 0; break;
            case Content::Spike: f[i] = i == f.size() / 2 ? 65535 : 1000; break;
            case Content::Ramp: f[i] = static_cast<uint16_t>(x * 977 + y * 131); break;
            case Content::kCount: break;
        }
    }
    return f;
}

struct Size {
    int32_t width, height;
};

// A small frame size: the degenerate shapes often, otherwise up to 40 x 40.
inline Size SmallSize(ParamSource& src) {
    static const Size shapes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {1, 40}, {40, 1}, {3, 3},
                                  {4, 2}, {5, 5}, {2, 9}, {16, 16}, {17, 33}, {33, 17}};
    if (src.Chance(2)) return shapes[src.Below(sizeof shapes / sizeof shapes[0])];
    return {static_cast<int32_t>(1 + src.Below(40)), static_cast<int32_t>(1 + src.Below(40))};
}

inline Frame RandomContentFrame(Size s, ParamSource& src) {
    return MakeFrame(s.width, s.height, static_cast<Content>(src.Below(static_cast<uint32_t>(Content::kCount))),
                     src.Rng());
}

// Sizes that describe no frame: a side 0 or negative, or a pixel count that
// does not fit 32 bits. Exports return at once on every one of them, so a
// small canary buffer stands in for the frame.
inline const std::vector<Size>& InvalidSizes() {
    static const std::vector<Size> v = {
        {0, 0},         {0, 1},           {1, 0},          {0, 100},          {100, 0},          {-1, 1},
        {1, -1},        {-1, -1},         {-5, 7},         {7, -5},           {INT32_MIN, 1},    {1, INT32_MIN},
        {INT32_MIN, -1}, {-1, INT32_MIN}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN},  {0, INT32_MAX},
        {INT32_MAX, 0}, {65536, 65536},   {46341, 46341},  {INT32_MAX, 2},    {2, INT32_MAX},    {INT32_MAX, INT32_MAX},
        {1 << 30, 4},   {-65536, -65536}, {-46341, -46341}};
    return v;
}

constexpr size_t CanarySamples = 64;
inline Frame Canary16() {
    Frame f(CanarySamples);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint16_t>(0xA5A5 ^ (i * 7919));
    return f;
}
inline std::vector<uint8_t> Canary8() {
    std::vector<uint8_t> f(CanarySamples);
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(0x5A ^ (i * 31));
    return f;
}

// A byte copy of some process-wide records, to show that a call left them
// exactly as they were.
class StateSnapshot {
public:
    template <class T>
    StateSnapshot& Add(const T& record) {
        const auto* p = reinterpret_cast<const unsigned char*>(&record);
        parts_.emplace_back(p, p + sizeof(T));
        return *this;
    }
    bool operator==(const StateSnapshot& o) const { return parts_ == o.parts_; }

private:
    std::vector<std::vector<unsigned char>> parts_;
};

// Text of a parameter record for failure messages.
inline std::string Describe(const TiaoGuangParam& p) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "{dataMode %d, upper %g, lower %g, anchor %d, mix %d, prev %d, levels %d, plateau %d, "
                  "brightness %d, contrast %d, maxGain %d, detailGain %g}",
                  p.dataMode, static_cast<double>(p.upperDiscard), static_cast<double>(p.lowerDiscard),
                  p.linearAnchor, p.mixMode, p.usePrevStats, p.outLevels, p.hePlateau, p.brightness, p.contrast,
                  p.maxGain, static_cast<double>(p.detailGain));
    return buf;
}

}  // namespace irproc_robust

#endif
