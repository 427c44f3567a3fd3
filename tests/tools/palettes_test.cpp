// The false-colour palettes: one table of 256 RGB entries each, named.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "palettes.h"
#include "usage_error.h"

namespace {

using irproc_cli::FindPalette;
using irproc_cli::Palette;
using irproc_cli::Palettes;

// Weighted sum of entry g's red, green and blue bytes with the Rec. 601 luma weights, which add up
// to 1, so the result stays within 0..255; pure red gives about 76. g must be 0..255, as the index
// is not checked.
double Luminance(const Palette& p, int g) {
    const uint8_t* c = &p.rgb[static_cast<size_t>(g) * 3];
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

TEST(Palettes, NamesAndTables) {
    // Being a set, this ignores the table's order and would hide a duplicate name; a new palette
    // has to be added to the expected names.
    std::set<std::string> names;
    for (const Palette& p : Palettes()) names.insert(p.name);
    EXPECT_EQ(names, (std::set<std::string>{"grey", "invgrey", "iron", "rainbow", "arctic", "lava"}));
    const Palette& grey = FindPalette("grey");
    // The capitals are deliberate: lookup must ignore case.
    const Palette& inverted = FindPalette("InvGrey");
    for (int g = 0; g < 256; ++g) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(grey.rgb[static_cast<size_t>(3 * g + c)], g);
            EXPECT_EQ(inverted.rgb[static_cast<size_t>(3 * g + c)], 255 - g);
        }
    }
    // Hot is brighter than cold in the palettes that run dark to light, and
    // in every palette neighbouring levels never jump.
    for (const Palette& p : Palettes()) {
        const std::string name = p.name;
        if (name == "grey" || name == "iron" || name == "arctic" || name == "lava") {
            EXPECT_GT(Luminance(p, 255), Luminance(p, 0) + 100) << p.name;
        }
        // Starts at 1 because each channel is compared with the same channel of entry g - 1; a
        // step from 100 to 112 passes, 113 fails.
        for (int g = 1; g < 256; ++g) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_LE(std::abs(p.rgb[static_cast<size_t>(3 * g + c)] - p.rgb[static_cast<size_t>(3 * g - 3 + c)]), 12)
                    << p.name << " at " << g;
            }
        }
    }
    EXPECT_THROW(FindPalette("jet"), irproc_cli::UsageError);
}

TEST(Palettes, ApplyMapsEveryPixel) {
    const Palette& iron = FindPalette("iron");
    // Both ends of the range and two levels between; grey 17 must give table bytes 51 to 53.
    const std::vector<uint8_t> grey = {0, 17, 128, 255};
    std::vector<uint8_t> rgb(grey.size() * 3);
    irproc_cli::ApplyPalette(iron, grey.data(), grey.size(), rgb.data());
    for (size_t i = 0; i < grey.size(); ++i) {
        for (size_t c = 0; c < 3; ++c) EXPECT_EQ(rgb[3 * i + c], iron.rgb[grey[i] * 3u + c]);
    }
}

}  // namespace
