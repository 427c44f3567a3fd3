// Shared pieces of the fuzz targets: a reader that turns the fuzzer's bytes
// into frame sizes, parameters and samples, and buffers sized exactly as a
// call's sizes say, so that AddressSanitizer reports any access beyond them.
#ifndef IRPROC_TESTS_FUZZ_SUPPORT_H
#define IRPROC_TESTS_FUZZ_SUPPORT_H

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

#include "irproc.h"

namespace irproc_fuzz {

// Reads the fuzzer's bytes front to back; past the end every read gives 0,
// so any input, however short, describes a complete call sequence.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Left() const { return size_; }

    uint8_t Byte() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t U32() { return static_cast<uint32_t>(U16()) | (static_cast<uint32_t>(U16()) << 16); }
    // One of k choices (k <= 256).
    uint32_t Choice(uint32_t k) { return k == 0 ? 0 : Byte() % k; }

    // An integer in [lo, hi] most of the time; otherwise one of the values at
    // the edges of what the exports take, or any 32-bit value.
    int32_t Int(int32_t lo, int32_t hi) {
        const uint8_t kind = Byte();
        if (kind < 208) {
            const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
            return static_cast<int32_t>(lo + static_cast<int64_t>(U16() % span));
        }
        if (kind < 244) return ExtremeInt();
        return static_cast<int32_t>(U32());
    }
    int32_t ExtremeInt() {
        static constexpr int32_t values[] = {INT32_MIN, INT32_MIN + 1, -65536, -32768, -4096, -2, -1, 0, 1, 2,
                                             3, 4, 5, 7, 8, 9, 15, 16, 17, 100, 104, 105, 255, 256, 1000, 4095,
                                             4096, 16383, 16384, 32767, 32768, 65535, 65536, INT32_MAX - 1,
                                             INT32_MAX};
        return values[Byte() % (sizeof(values) / sizeof(values[0]))];
    }
    // A float in [lo, hi] most of the time; otherwise NaN, an infinity, a
    // denormal, a signed zero, an extreme or any bit pattern.
    float Float(float lo, float hi) {
        const uint8_t kind = Byte();
        if (kind < 200) return lo + (hi - lo) * (static_cast<float>(U16()) / 65535.0f);
        if (kind < 244) {
            static constexpr float values[] = {std::numeric_limits<float>::quiet_NaN(),
                                               -std::numeric_limits<float>::quiet_NaN(),
                                               std::numeric_limits<float>::infinity(),
                                               -std::numeric_limits<float>::infinity(),
                                               FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN,
                                               std::numeric_limits<float>::denorm_min(),
                                               0.0f, -0.0f, 0.5f, 1.0f, -1.0f, 2.0f, 1e10f, -1e10f,
                                               2147483648.0f, -2147483904.0f, 4294967296.0f};
            return values[Byte() % (sizeof(values) / sizeof(values[0]))];
        }
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    // The tone-mapping record: the usual values most of the time, every
    // member free to take extremes.
    TiaoGuangParam Param() {
        TiaoGuangParam p;
        p.dataMode = Int(0, 2);
        p.upperDiscard = Float(0.0f, 5.0f);
        p.lowerDiscard = Float(0.0f, 5.0f);
        p.linearAnchor = Int(0, 2);
        p.mixMode = Int(0, 2);
        p.usePrevStats = Int(0, 1);
        p.outLevels = Int(1, 256);
        p.hePlateau = Int(1, 100);
        p.brightness = Int(0, 100);
        p.contrast = Int(0, 200);
        p.maxGain = Int(1, 1000);
        p.detailGain = Float(0.0f, 4.0f);
        p.claheClip = Int(0, 100);
        p.rangeSigma = Int(1, 120);
        p.adaptiveSplit = Int(0, 1);
        p.claheTileGrid = Int(1, 16);
        p.splitLevel = Int(0, 255);
        p.lowerPlateau = Int(1, 100);
        p.upperPlateau = Int(1, 100);
        return p;
    }

private:
    const uint8_t* data_;
    size_t size_;
};

struct Size {
    int32_t width = 0;
    int32_t height = 0;
    // Samples the sizes describe; 0 for sizes an export must refuse.
    size_t Count() const {
        if (width <= 0 || height <= 0) return 0;
        const int64_t n = static_cast<int64_t>(width) * height;
        return n > INT32_MAX ? 0 : static_cast<size_t>(n);
    }
};

// A frame size: mostly small, sometimes one row or one column, sometimes a
// size every export must refuse (empty, negative, or a pixel count that does
// not fit 32 bits; no buffer is allocated for those). minSide raises the
// usual sizes for exports that need a few rows and columns to do anything.
inline Size PickSize(Input& in, int32_t maxSide = 40) {
    switch (in.Choice(16)) {
        case 0: {
            static constexpr Size refused[] = {{0, 5},         {5, 0},          {-1, 7},        {7, -3},
                                               {INT32_MIN, 1}, {65536, 65536},  {INT32_MAX, 2}, {46341, 46341},
                                               {-2, -2},       {INT32_MAX, INT32_MAX}};
            return refused[in.Choice(sizeof(refused) / sizeof(refused[0]))];
        }
        case 1: return {1, 1 + static_cast<int32_t>(in.Choice(static_cast<uint32_t>(maxSide)))};
        case 2: return {1 + static_cast<int32_t>(in.Choice(static_cast<uint32_t>(maxSide))), 1};
        default:
            return {1 + static_cast<int32_t>(in.Choice(static_cast<uint32_t>(maxSide))),
                    1 + static_cast<int32_t>(in.Choice(static_cast<uint32_t>(maxSide)))};
    }
}

// A buffer of exactly count elements (a zero-length allocation for count 0,
// so that any access is an overflow).
template <class T>
class Buffer {
public:
    explicit Buffer(size_t count) : data_(new T[count]()), count_(count) {}
    T* data() { return data_.get(); }
    size_t size() const { return count_; }
    T& operator[](size_t i) { return data_[i]; }

private:
    std::unique_ptr<T[]> data_;
    size_t count_;
};

// Fills samples: the fuzzer's own bytes, a constant, a ramp, spikes on a
// constant, a checkerboard or a pseudo-random texture, all within mask
// (0x3fff keeps 14-bit samples in range; 0xffff lets them go anywhere).
template <class T>
void FillSamples(Input& in, T* samples, size_t count, uint32_t mask) {
    const uint32_t kind = in.Choice(6);
    const uint32_t base = in.U16() & mask;
    uint32_t state = in.U32() | 1u;
    for (size_t i = 0; i < count; ++i) {
        uint32_t v = base;
        switch (kind) {
            case 0: v = (in.Left() ? in.U16() : base + static_cast<uint32_t>(i) * 37u); break;
            case 1: break;
            case 2: v = base + static_cast<uint32_t>(i) * 13u; break;
            case 3: v = (i % 17 == 3) ? mask : ((i % 29 == 5) ? 0 : base); break;
            case 4: v = ((i + i / 7) & 1) ? mask : 0; break;
            default:
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                v = base + (state & 255u);
                break;
        }
        samples[i] = static_cast<T>(v & mask);
    }
}

// The usual sample range most of the time (14-bit data), sometimes full
// 16-bit samples.
inline uint32_t PickMask(Input& in) { return in.Choice(4) == 0 ? 0xffffu : 0x3fffu; }

// One call of an export: present() is false when this build lacks it (the
// targets refer to the exports weakly, so a target runs against any build).
struct Call {
    const char* name;
    bool (*present)();
    void (*run)(class Sequence& sequence);
};

// A short sequence of calls on one stream: each call picks an export and
// either keeps the previous frame size or takes a new one, so that the
// state an export carries from call to call meets size and parameter
// changes.
class Sequence {
public:
    Sequence(const uint8_t* data, size_t size) : in(data, size) {}

    Size NextSize(int32_t maxSide = 40) {
        if (!haveSize_ || in.Choice(3) == 0) {
            size_ = PickSize(in, maxSide);
            haveSize_ = true;
        }
        return size_;
    }

    template <size_t N>
    void Run(const Call (&calls)[N]) {
        const uint32_t count = 1 + in.Choice(4);
        for (uint32_t i = 0; i < count; ++i) {
            const Call& call = calls[in.Choice(N)];
            if (call.present()) call.run(*this);
        }
    }

    Input in;

private:
    Size size_;
    bool haveSize_ = false;
};


// A Y16 frame of the size's samples, filled from the input.
inline Buffer<uint16_t> Frame16(Sequence& s, Size size) {
    Buffer<uint16_t> frame(size.Count());
    FillSamples(s.in, frame.data(), frame.size(), PickMask(s.in));
    return frame;
}
// A Y8 frame likewise.
inline Buffer<uint8_t> Frame8(Sequence& s, Size size) {
    Buffer<uint8_t> frame(size.Count());
    FillSamples(s.in, frame.data(), frame.size(), 0xffu);
    return frame;
}
// An int32 out-parameter, sometimes a null pointer where the export allows one.
class OutInt {
public:
    OutInt(Sequence& s, bool mayBeNull) : null_(mayBeNull && s.in.Choice(4) == 0), value_(s.in.Int(0, 100)) {}
    int32_t* get() { return null_ ? nullptr : &value_; }

private:
    bool null_;
    int32_t value_;
};

}  // namespace irproc_fuzz

// An entry of a target's call table: the export and the body of one call. Export must be declared weak in the
// target (IRPROC_FUZZ_WEAK).
#define IRPROC_FUZZ_CALL(Export, ...) \
    irproc_fuzz::Call { #Export, [] { return &Export != nullptr; }, [](irproc_fuzz::Sequence & s) __VA_ARGS__ }
#define IRPROC_FUZZ_PRAGMA(text) _Pragma(#text)
#define IRPROC_FUZZ_WEAK(Export) IRPROC_FUZZ_PRAGMA(weak Export)

#endif
