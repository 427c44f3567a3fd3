// irproc gallery: one frame through every display stage of this build, the
// results side by side in one labelled PNG, so that a mapping can be chosen
// by looking.
#include <algorithm>
#include <iostream>

#include "chain.h"
#include "commands.h"
#include "compare_picture.h"
#include "frame_io.h"
#include "stage_table.h"
#include "usage_error.h"

namespace irproc_cli {

namespace {

constexpr int32_t GalleryColumns = 4;

// log maps samples centred on 32768 (a signed 14-bit recording after prep):
// it takes a frame spanning less than 32768 levels for one and moves it
// down by 24576 first. The gallery's frame is unsigned 14-bit data, so log
// gets it moved up by as much and maps the frame as it is (given the frame
// itself, every sample would fall below 24576 and the tile would be black).
constexpr uint32_t LogCentring = 24576;

void CentreForLog(std::vector<uint16_t>& frame) {
    for (uint16_t& v : frame) v = static_cast<uint16_t>(std::min<uint32_t>(v + LogCentring, 65535));
}

}  // namespace

int RunGallery(const GalleryOptions& o) {
    if (o.frame < 1) throw UsageError("--frame counts from 1, got " + std::to_string(o.frame));
    // Checked before the input is opened: the output must be a PNG file.
    if (o.out.size() < 5 || o.out.compare(o.out.size() - 4, 4, ".png") != 0)
        throw UsageError("--out names the gallery's PNG file (FILE.png), got '" + o.out + "'");
    const FrameSize given = o.size.empty() ? FrameSize{} : ParseSize(o.size);
    std::unique_ptr<FrameSource> source = OpenFrameSource(o.input, given);
    const FrameSize size = source->Size();

    std::vector<uint16_t> frame;
    int64_t read = 0;
    while (read < o.frame && source->Next(frame)) ++read;
    if (read < o.frame) {
        throw UsageError((o.input == "-" ? std::string("standard input") : o.input) + " holds " +
                         std::to_string(read) + " frame" + (read == 1 ? "" : "s") + "; --frame asks for frame " +
                         std::to_string(o.frame));
    }

    // Every display stage the library provides, in the table's order, with
    // its default parameters, each on its own copy of the frame. The stream
    // state of the tone mappings carries from one stage to the next as in any
    // sequence of calls; every stage maps the frame with its own statistics.
    std::vector<GalleryTile> tiles;
    std::vector<std::string> left;
    for (const StageDef& def : StageTable()) {
        if (def.output != StageOutput::Y8) continue;
        if (!def.available()) {
            left.push_back(std::string(def.name) + " (not in this build)");
            continue;
        }
        Chain chain(def.name, size.width, size.height, false);
        chain.CheckFrameSize(true);
        if (!chain.EndsInDisplay()) {
            left.push_back(chain.Oversized().empty() ? def.name : chain.Oversized().front());
            continue;
        }
        chain.Prepare();
        std::vector<uint16_t> copy(frame);
        if (std::string(def.name) == "log") CentreForLog(copy);
        GalleryTile tile{def.name, def.exportName, std::vector<uint8_t>(size.Pixels())};
        chain.RunDisplay(copy.data(), tile.pixels.data());
        tiles.push_back(std::move(tile));
    }
    if (tiles.empty()) throw UsageError("this build of libirproc provides no display stage for " + size.Text() + " frames");

    const Picture picture = ComposeGallery(tiles, size,
                                           "irproc gallery: frame " + std::to_string(o.frame) + ", " + size.Text(),
                                           GalleryColumns);
    WritePngAtomic(o.out, picture.pixels.data(), picture.width, picture.height, 8, 9);
    std::cerr << "irproc: gallery of " << tiles.size() << " display stages of frame " << o.frame << " -> " << o.out
              << ":";
    for (const GalleryTile& t : tiles) std::cerr << " " << t.label;
    std::cerr << "\n";
    for (const std::string& reason : left) std::cerr << "irproc: left out: " << reason << "\n";
    return 0;
}

}  // namespace irproc_cli
