// irproc_reset_state: after a reset every stateful export behaves as its
// first call in a fresh process (each case runs in a process of its own, so
// the first run of a sequence is the fresh one), and every process-wide
// store is back to its value at load. Also the other irproc_ additions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "defect/defect_mask.h"
#include "defect/shading_removal.h"
#include "defect/temporal_bad_pixels.h"
#include "enhance/detail_filters.h"
#include "irproc.h"
#include "nuc/scene_nuc.h"
#include "stripe/even_odd_columns.h"
#include "stripe/horizontal_stripes.h"
#include "stripe/temporal_noise_filter.h"
#include "stripe/vertical_stripes.h"
#include "support/frames.h"
#include "tonemap/agc_statistics.h"
#include "tonemap/bbhe_statistics.h"
#include "tonemap/mixed_agc.h"

namespace {

using irproc_test::RandomFrame;
using irproc_test::ThermalScene;
using Bytes = std::vector<uint8_t>;

constexpr int32_t W = 64, H = 48;

// A frame of the scene at time t with a hot pixel and columns 5 and 9 raised.
std::vector<uint16_t> Scene(int t, int32_t w = W, int32_t h = H) {
    // The third argument stays 7 for every t, so a repeated run feeds the same frames and a
    // difference in its output can only come from library state.
    std::vector<uint16_t> f = ThermalScene(w, h, 7, t * 3);
    // Row 20, column 30 must lie inside the frame, so w has to exceed 30 and h 20; in a 64-wide
    // frame this is index 1310.
    f[static_cast<size_t>(20 * w + 30)] = 16000;
    for (int32_t y = 0; y < h; ++y) {
        f[static_cast<size_t>(y * w + 5)] += 90;
        f[static_cast<size_t>(y * w + 9)] += 60;
    }
    return f;
}

// The temporal detector learns only when more than 20 blocks of 16 x 16
// changed: its frames have 48.
constexpr int32_t BigW = 128, BigH = 96;

// The size is in bytes, not elements, which is why 16-bit frames are passed with size() * 2.
void Append(Bytes& out, const void* data, size_t bytes) {
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + bytes);
}

// One family's calls: `run` is the sequence compared fresh and after a
// reset; `dirty` changes the family's state first, so that run would give
// other bytes without the reset.
struct Family {
    // Also becomes the suffix of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    // Builds its own input on every call, because most of these exports change the frame in place
    // and a reused frame would carry the last result into the next run.
    std::function<Bytes()> run;
    std::function<void()> dirty;
};

std::vector<Family> Families() {
    return {
        {"MixTiaoGuangDll",
         [] {
             Bytes out;
             TiaoGuangParam p = irproc_default_param();
             // The flag is set here but not in dirty, which feeds one frame of noise in 100..900
             // with the default record, far from the scene's range.
             p.usePrevStats = 1;
             for (int t = 0; t < 3; ++t) {
                 std::vector<uint16_t> f = Scene(t);
                 std::vector<uint8_t> d(f.size());
                 MixTiaoGuangDll(f.data(), d.data(), W, H, p);
                 Append(out, d.data(), d.size());
             }
             return out;
         },
         [] {
             std::vector<uint16_t> f = RandomFrame(W, H, 3, 100, 900);
             std::vector<uint8_t> d(f.size());
             MixTiaoGuangDll(f.data(), d.data(), W, H, irproc_default_param());
         }},
        {"BadPixelDeTect",
         [] {
             std::vector<uint16_t> f = ThermalScene(W, H, 9);
             int32_t found = 0;
             BadPixelDeTect(f.data(), nullptr, W, H, nullptr, 2000, &found);
             Bytes out;
             Append(out, f.data(), f.size() * 2);
             Append(out, &found, sizeof found);
             return out;
         },
         [] {
             std::vector<uint16_t> f = ThermalScene(W, H, 9);
             // Marks 31 pixels, from index 100 in steps of 97. The frame is otherwise the one run
             // uses, so a change in run's output comes from what this call left behind.
             for (int32_t i = 100; i < W * H; i += 97) f[static_cast<size_t>(i)] = 16383;
             int32_t found = 0;
             BadPixelDeTect(f.data(), nullptr, W, H, nullptr, 2000, &found);
         }},
        {"BtmRemoveBadPixel",
         [] {
             Bytes out;
             int32_t total = 0;
             for (int t = 0; t < 12; ++t) {
                 std::vector<uint16_t> f = Scene(t, BigW, BigH);
                 BtmRemoveBadPixel(f.data(), BigW, BigH, 3, 30, &total);
                 Append(out, f.data(), f.size() * 2);
             }
             Append(out, &total, sizeof total);
             return out;
         },
         [] {
             // A moving scene (every block brightens) with a hot pixel the
             // run's frames lack: it is learnt into the mask.
             int32_t total = 0;
             for (int t = 0; t < 17; ++t) {
                 std::vector<uint16_t> f = Scene(t, BigW, BigH);
                 // Odd frames are lifted by 40 and even ones are not, so the level changes between
                 // each call and the next, as the detector needs to learn.
                 for (uint16_t& v : f) v = static_cast<uint16_t>(v + 40 * (t % 2));
                 // Set after the lift, so the pixel reads 16383 in every frame whatever the parity
                 // of t.
                 f[static_cast<size_t>(10 * BigW + 10)] = 16383;
                 BtmRemoveBadPixel(f.data(), BigW, BigH, 3, 30, &total);
             }
         }},
        {"DeGuoGai",
         [] {
             Bytes out;
             for (int t = 0; t < 2; ++t) {
                 std::vector<uint16_t> f = Scene(t);
                 DeGuoGai(f.data(), W, H, 0, nullptr);
                 Append(out, f.data(), f.size() * 2);
             }
             return out;
         },
         [] {
             std::vector<uint16_t> shape = RandomFrame(W, H, 5, 7000, 9000);
             std::vector<uint16_t> f = Scene(0);
             // Only this call passes 1 and a shape; run passes 0 and null. The corrected frame is
             // thrown away, since what matters is the state that run then meets.
             DeGuoGai(f.data(), W, H, 1, shape.data());
         }},
        {"TimeNoiseFliterDll",
         [] {
             Bytes out;
             for (int t = 0; t < 3; ++t) {
                 std::vector<uint16_t> f = Scene(t);
                 TimeNoiseFliterDll(f.data(), W, H, 30, 0);
                 Append(out, f.data(), f.size() * 2);
             }
             return out;
         },
         [] {
             std::vector<uint16_t> f = Scene(9);
             TimeNoiseFliterDll(f.data(), W, H, 30, 0);
         }},
        {"RemoveVecStripeNoiseByFourPart",
         [] {
             Bytes out;
             for (int t = 0; t < 2; ++t) {
                 std::vector<uint16_t> f = Scene(t);
                 RemoveVecStripeNoiseByFourPart(f.data(), W, H, 100, 15, 2048, 250);
                 Append(out, f.data(), f.size() * 2);
             }
             return out;
         },
         [] {
             std::vector<uint16_t> f = Scene(5);
             // Column 20 is raised by 150 here, while run's frames have only columns 5 and 9
             // raised, so the offsets remembered from this call do not fit them.
             for (int32_t y = 0; y < H; ++y) f[static_cast<size_t>(y * W + 20)] += 150;
             RemoveVecStripeNoiseByFourPart(f.data(), W, H, 100, 15, 2048, 250);
         }},
        {"VexaDeStripe",
         [] {
             // No row counts (flatThreshold 0): every even column takes the
             // running value, 0 in a fresh process.
             std::vector<uint16_t> f = Scene(0);
             VexaDeStripe(f.data(), W, H, 0, 60);
             Bytes out;
             Append(out, f.data(), f.size() * 2);
             return out;
         },
         [] {
             std::vector<uint16_t> f(static_cast<size_t>(W) * H, 5000);
             // An even index is an even column only because W is even; an odd width would turn
             // this into a checkerboard. Even columns end at 5025 against 5000 in the odd ones.
             for (int32_t i = 0; i < W * H; i += 2) f[static_cast<size_t>(i)] += 25;
             VexaDeStripe(f.data(), W, H, 30, 60);
         }},
        {"NucBilIntensity",
         [] {
             Bytes out;
             for (int t = 0; t < 4; ++t) {
                 std::vector<uint16_t> f = Scene(t);
                 NucBilIntensity(f.data(), W, H, 1);
                 Append(out, f.data(), f.size() * 2);
             }
             return out;
         },
         [] {
             for (int t = 0; t < 4; ++t) {
                 // A new seed for each t gives four unrelated noise frames, unlike the steady
                 // scene that run shows.
                 std::vector<uint16_t> f = RandomFrame(W, H, 20 + t, 4000, 12000);
                 NucBilIntensity(f.data(), W, H, 1);
             }
         }},
        {"IDEnhanceDll_GaussDll",
         [] {
             Bytes out;
             TiaoGuangParam p = irproc_default_param();
             p.usePrevStats = 1;
             for (int t = 0; t < 2; ++t) {
                 std::vector<uint16_t> f = Scene(t);
                 std::vector<uint8_t> d(f.size());
                 // Starts at 0 for every frame, so nothing passes from one call to the next
                 // through the caller's variable, only through the library.
                 int32_t gain = 0;
                 IDEnhanceDll_GaussDll(f.data(), d.data(), W, H, 5, p, &gain, 15);
                 Append(out, d.data(), d.size());
             }
             return out;
         },
         [] {
             std::vector<uint16_t> f = RandomFrame(W, H, 4, 2000, 3000);
             std::vector<uint8_t> d(f.size());
             int32_t gain = 0;
             IDEnhanceDll_GaussDll(f.data(), d.data(), W, H, 5, irproc_default_param(), &gain, 15);
         }},
    };
}

class ResetState : public ::testing::TestWithParam<size_t> {};

TEST_P(ResetState, CallAfterResetEqualsFirstCallOfTheProcess) {
    const Family family = Families()[GetParam()];
    // Must stay the first library call of the test: this result is the reference for a fresh
    // process, and any earlier call could already have changed the state.
    const Bytes fresh = family.run();
    family.dirty();
    const Bytes dirty = family.run();
    // Guards against an empty test. If dirty left run's output unchanged, the comparison after the
    // reset would pass even with a reset that does nothing.
    EXPECT_NE(dirty, fresh) << family.name << ": the sequence does not show the family's state";
    // The run above has moved the state on, so it is dirtied again to make the reset start from a
    // state close to the one just shown to alter the output.
    family.dirty();
    irproc_reset_state();
    EXPECT_EQ(family.run(), fresh) << family.name;
}

// The range excludes its end, so the indices are 0 to size - 1 and a family added to the list gets
// its test without a change here.
INSTANTIATE_TEST_SUITE_P(Families, ResetState, ::testing::Range<size_t>(0, Families().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(Families()[info.param].name);
                         });

template <class T>
bool AllZero(const T& store) {
    // Looks at the object's own bytes, padding included. An array is taken by reference and
    // checked whole, but a pointer or a vector would have only its handle examined, so containers
    // need another check.
    const auto* p = reinterpret_cast<const unsigned char*>(&store);
    for (size_t i = 0; i < sizeof(T); ++i) {
        if (p[i] != 0) return false;
    }
    return true;
}

// Stores no landed export shows through its output (cached weight tables,
// the BBHE statistics) are checked directly, and so is every other one.
TEST(ResetStateStores, EveryStoreIsBackToItsValueAtLoad) {
    // Here all families share one process and their order does not matter, since nothing is
    // compared until the reset has cleared everything.
    for (const Family& f : Families()) {
        f.dirty();
        f.run();
    }
    std::vector<uint16_t> f = Scene(0);
    RemoveHorStripeNoise(f.data(), W, H, 40, 21, 2048, 60);
    RemoveVecStripeNoiseOneByOne(f.data(), W, H, 20, 7, 2048, 100);
    // Entry i is exp(-i * i / (2 * 30 * 30)) * 4096 + 0.5, truncated: 4096 at i = 0 and 2484 at i
    // = 30, so the table cannot be all zero.
    irproc::BuildBaseRangeTable(30);
    // No family calls a BBHE export, so two fields are written directly to give the reset
    // something to clear.
    irproc::BbheStats.frameCount = 3;
    irproc::BbheStats.minSpan = 128;
    // These stop the test if a table was never filled, because the zero checks after the reset
    // would then prove nothing.
    ASSERT_FALSE(AllZero(irproc::HorStripeGaussTable));
    ASSERT_FALSE(AllZero(irproc::StripeGaussTable));
    ASSERT_FALSE(AllZero(irproc::BaseRangeTable));

    irproc_reset_state();
    using namespace irproc;
    EXPECT_TRUE(AllZero(AgcStats));
    EXPECT_TRUE(AllZero(BbheStats));
    EXPECT_TRUE(AllZero(AgcMixState));
    EXPECT_TRUE(AllZero(BaseRangeTable));
    EXPECT_TRUE(AllZero(DefectMask));
    EXPECT_TRUE(AllZero(TemporalDetector));
    EXPECT_TRUE(AllZero(TemporalCandidates));
    EXPECT_TRUE(AllZero(ShadingTemplate));
    EXPECT_TRUE(AllZero(ShadingDeviation));
    EXPECT_TRUE(AllZero(ShadingStrength));
    EXPECT_TRUE(AllZero(TimeNoisePrevFrame));
    EXPECT_TRUE(AllZero(TimeNoiseCurFrame));
    EXPECT_EQ(TimeNoiseCallCount, 0u);
    EXPECT_TRUE(AllZero(HorStripeGaussTable));
    EXPECT_TRUE(AllZero(StripeGaussTable));
    // A container is tested for being empty, as its own bytes need not be zero even when it holds
    // nothing.
    EXPECT_TRUE(StripePrevColumnOffset.empty());
    EXPECT_EQ(EvenColumnPrevMeanOffset, 0);
    EXPECT_TRUE(AllZero(NucOffsetMap));
    EXPECT_TRUE(AllZero(NucCorrectedFrame));
    EXPECT_TRUE(AllZero(NucBlockMeans));
}

TEST(LibraryInfo, VersionAndDefaultParameters) {
    EXPECT_STREQ(irproc_version(), IRPROC_TEST_VERSION);
    const TiaoGuangParam p = irproc_default_param();
    EXPECT_EQ(p.dataMode, 1);
    EXPECT_EQ(p.outLevels, 256);
    EXPECT_GE(p.hePlateau, 1);
    EXPECT_EQ(p.brightness, 50);
    EXPECT_EQ(p.contrast, 50);
    // A usable record: it maps a scene over most of the output levels.
    std::vector<uint16_t> f = ThermalScene(W, H, 2);
    std::vector<uint8_t> d(f.size());
    MixTiaoGuangDll(f.data(), d.data(), W, H, p);
    const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
    // Together the two bounds demand a spread of at least 177 levels, from 39 or lower to 216 or
    // higher.
    EXPECT_LT(*lo, 40);
    EXPECT_GT(*hi, 215);
}

TEST(LibraryInfo, LimitsAreTheStoresOfTheLibrary) {
    EXPECT_EQ(IRPROC_STORE_CAPACITY, irproc::FrameStoreCapacity);
    EXPECT_EQ(IRPROC_BLOCK_STORE_CAPACITY, irproc::BlockStoreCapacity);
    // Divides the array's size in bytes by four to get its entry count, tying the public constant
    // to the real storage.
    EXPECT_EQ(sizeof(irproc::DefectMask.entry) / sizeof(uint32_t), static_cast<size_t>(IRPROC_STORE_CAPACITY));
    // Frames just beyond the limits are left alone.
    std::vector<uint16_t> narrow = Scene(0);
    const std::vector<uint16_t> before = narrow;
    // One column below the minimum tests the edge of the limit itself. The frame also serves as
    // the shape, and it must come back unchanged.
    DeGuoGai(narrow.data(), IRPROC_SHADING_MIN_WIDTH - 1, 10, 1, narrow.data());
    EXPECT_EQ(narrow, before);
    // Width and height are each taken one below their minimum in a call of their own, with the
    // other side at 10.
    NucBilIntensity(narrow.data(), IRPROC_NUC_MIN_WIDTH - 1, 10, 0);
    NucBilIntensity(narrow.data(), 10, IRPROC_NUC_MIN_HEIGHT - 1, 0);
    EXPECT_EQ(narrow, before);
}

}  // namespace
