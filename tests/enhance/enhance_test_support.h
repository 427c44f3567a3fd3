// Shared pieces of the detail-enhancement tests: the tone-mapping stream
// state (reset and compared whole) and frames that exercise it.
#ifndef IRPROC_TESTS_ENHANCE_ENHANCE_TEST_SUPPORT_H
#define IRPROC_TESTS_ENHANCE_ENHANCE_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/frames.h"
#include "tonemap/agc_statistics.h"
#include "tonemap/bbhe_statistics.h"
#include "tonemap/mixed_agc.h"

namespace irproc_test {

using Frame = std::vector<uint16_t>;
using Image = std::vector<uint8_t>;

// The state of every tone mapping the enhancement routines drive, as at
// library load.
inline void ResetToneState() {
    irproc::AgcStats = {};
    irproc::AgcMixState = {};
    irproc::BbheStats = {};
}

struct ToneState {
    irproc::AgcStatsRecord agc;
    irproc::AgcMixStateRecord mix;
    irproc::BbheStatsRecord bbhe;
};

inline ToneState SaveToneState() { return {irproc::AgcStats, irproc::AgcMixState, irproc::BbheStats}; }

inline void ExpectToneState(const ToneState& want) {
    EXPECT_EQ(std::memcmp(&want.agc, &irproc::AgcStats, sizeof(want.agc)), 0) << "AgcStats differ";
    EXPECT_EQ(std::memcmp(&want.mix, &irproc::AgcMixState, sizeof(want.mix)), 0) << "AgcMixState differs";
    EXPECT_EQ(std::memcmp(&want.bbhe, &irproc::BbheStats, sizeof(want.bbhe)), 0) << "BbheStats differ";
}

// A stream of frames through an export and through its transcription, each
// from the state at library load: `call(k, frame, out)` and `reference(k,
// frame)` (returning the output) see copies of frame k in turn. The outputs,
// the caller's frames as the calls leave them and every tone-mapping record
// must agree.
template <class Call, class Reference>
void ExpectSameSequence(const std::vector<Frame>& frames, Call call, Reference reference) {
    ResetToneState();
    std::vector<Frame> srcs = frames;
    std::vector<Image> outs;
    for (size_t k = 0; k < srcs.size(); ++k) {
        Image out(srcs[k].size(), 0xAB);
        call(k, srcs[k], out);
        outs.push_back(out);
    }
    const ToneState state = SaveToneState();
    ResetToneState();
    std::vector<Frame> refs = frames;
    for (size_t k = 0; k < refs.size(); ++k) {
        ASSERT_EQ(outs[k], reference(k, refs[k])) << "frame " << k;
        ASSERT_EQ(srcs[k], refs[k]) << "the caller's frame " << k;
    }
    ExpectToneState(state);
}

// A thermal scene lifted above 24576, so that 14-bit tone mapping re-centres
// whatever frame it is given; its samples less 24576 are the plain scene.
inline Frame LiftedScene(int32_t width, int32_t height, uint32_t seed) {
    Frame f = ThermalScene(width, height, seed);
    for (uint16_t& v : f) v = static_cast<uint16_t>(v + 24576);
    return f;
}

// A frame with a bright square and fine texture: strong edges and flat areas.
inline Frame EdgedScene(int32_t width, int32_t height, uint32_t seed, int32_t base = 3000) {
    Frame f = RandomFrame(width, height, seed, base, base + 40);
    for (int32_t y = height / 4; y < height * 3 / 4; ++y)
        for (int32_t x = width / 4; x < width * 3 / 4; ++x) f[static_cast<size_t>(y) * width + x] += 900;
    return f;
}

}  // namespace irproc_test

#endif
