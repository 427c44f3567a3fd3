// The diagnostic dump of bilinearResizeY16, in a build of the resize family
// whose dump setting is the relative path "resize-dump.raw" (see
// tests/CMakeLists.txt). Each case runs in a scratch working directory of its
// own, so the relative path lands there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "irproc.h"
#include "resample/bilinear_resize.h"

namespace {

namespace fs = std::filesystem;

class ResizeDump : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / ("irproc-dump-" + std::string(info->name()) + "-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        old_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(old_);
        fs::remove_all(dir_);
    }
    static std::vector<uint16_t> Canvas(int32_t w, int32_t h, uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<uint16_t> f(4 * static_cast<size_t>(w) * static_cast<size_t>(h));
        for (auto& v : f) v = static_cast<uint16_t>(rng());
        return f;
    }
    static std::vector<uint16_t> DumpSamples() {
        std::ifstream in("resize-dump.raw", std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<uint16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        EXPECT_EQ(bytes.size() % 2, 0u);
        return samples;
    }
    fs::path dir_, old_;
};

TEST_F(ResizeDump, BuildSettingIsTheRelativePath) { EXPECT_STREQ(irproc::ResizeDumpPath, "resize-dump.raw"); }

TEST_F(ResizeDump, EveryWorkingCallAppendsItsWholeCanvas) {
    const int32_t w = 5, h = 3;
    const std::vector<uint16_t> first = Canvas(w, h, 1), second = Canvas(w, h, 2), third = Canvas(w, h, 3);
    std::vector<uint16_t> f = first;
    bilinearResizeY16(f.data(), w, h, 2.0f, 2.0f);
    ASSERT_TRUE(fs::exists("resize-dump.raw"));
    EXPECT_EQ(fs::file_size("resize-dump.raw"), 8u * w * h);
    EXPECT_EQ(DumpSamples(), first);

    // Calls that return at once write nothing.
    for (const auto& s : {std::pair<float, float>{1.0f, 1.0f}, {0.5f, 2.0f}, {2.0f, 0.5f}, {0.0f, 2.0f}}) {
        f = second;
        bilinearResizeY16(f.data(), w, h, s.first, s.second);
    }
    EXPECT_EQ(fs::file_size("resize-dump.raw"), 8u * w * h);

    // The canvas, not the result: the input as copied, here at factor 3.
    f = second;
    bilinearResizeY16(f.data(), w, h, 3.0f, 3.0f);
    // Below 1 only the first width x height samples reach the canvas; the
    // rest of it is 0, and that is what the dump holds.
    f = third;
    bilinearResizeY16(f.data(), w, h, 0.5f, 0.75f);
    std::vector<uint16_t> expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    std::vector<uint16_t> reduced(third.size(), 0);
    std::copy(third.begin(), third.begin() + w * h, reduced.begin());
    expected.insert(expected.end(), reduced.begin(), reduced.end());
    EXPECT_EQ(fs::file_size("resize-dump.raw"), 3u * 8u * w * h);
    EXPECT_EQ(DumpSamples(), expected);
}

TEST_F(ResizeDump, EmptyFrameCreatesNoFile) {
    std::vector<uint16_t> f(4, 7);
    bilinearResizeY16(f.data(), 0, 4, 2.0f, 2.0f);
    bilinearResizeY16(f.data(), 4, -1, 2.0f, 2.0f);
    EXPECT_FALSE(fs::exists("resize-dump.raw"));
}

TEST_F(ResizeDump, UnopenableFileIsIgnored) {
    // A directory of that name cannot be opened for appending: the call
    // resamples all the same and writes nothing.
    fs::create_directory("resize-dump.raw");
    const std::vector<uint16_t> src = Canvas(4, 4, 4);
    std::vector<uint16_t> f = src, g = src;
    bilinearResizeY16(f.data(), 4, 4, 4.0f, 4.0f);
    EXPECT_TRUE(fs::is_directory("resize-dump.raw"));
    EXPECT_TRUE(fs::is_empty("resize-dump.raw"));
    EXPECT_NE(f, src);
    EXPECT_EQ(f[2 * 8 + 2], src[8 + 1]);  // output (2, 2) is canvas (1, 1)
}

}  // namespace
