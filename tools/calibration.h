// Flat-field calibration: from a recording of a uniform scene (the shutter
// closed) the per-pixel offset map and the shading template, and with a
// second recording at another temperature the per-pixel gain map, as the
// ffc and shading stages read them.
#ifndef IRPROC_TOOLS_CALIBRATION_H
#define IRPROC_TOOLS_CALIBRATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "frame_io.h"

namespace irproc_cli {

// Each pixel's temporal mean over the frames added.
class TemporalMean {
public:
    explicit TemporalMean(FrameSize size) : size_(size), sum_(size.Pixels(), 0.0) {}
    void Add(const std::vector<uint16_t>& frame);
    int64_t Frames() const { return frames_; }
    FrameSize Size() const { return size_; }
    std::vector<double> Mean() const;

private:
    FrameSize size_;
    std::vector<double> sum_;
    int64_t frames_ = 0;
};

// The temporal mean of a recording (any INPUT of OpenFrameSource); throws
// UsageError for one without frames.
TemporalMean MeanOfRecording(const std::string& input, FrameSize size);

struct FlatFieldMaps {
    FrameSize size;
    // Each pixel's temporal mean (rounded), the offset the ffc stage takes
    // off; a defective pixel (one far from its neighbours in the flat field)
    // gets the mean of the good pixels' offsets instead, so that the
    // correction leaves it as it is and the defect stages still find it.
    std::vector<uint16_t> offset;
    // The offset map smoothed over a wide window: the smooth shading shape
    // the shading stage scales frame by frame (its deviation from its own
    // mean is what counts).
    std::vector<uint16_t> shading;
    // Empty without a second recording; else 8192 x (the mean response over
    // the frame) / (the pixel's response) between the two recordings, in the
    // fixed point of the ffc stage (8192 = 1.0); 8192 for defective pixels.
    std::vector<uint16_t> gain;
    size_t defects = 0;
};

// The maps from the cold recording's temporal mean and, if not null, the
// warm one's (same size, brighter on average). Throws UsageError.
FlatFieldMaps Calibrate(const TemporalMean& cold, const TemporalMean* warm);

// The file names of the maps in a calibration directory.
std::string OffsetMapPath(const std::string& dir);
std::string GainMapPath(const std::string& dir);
std::string ShadingTemplatePath(const std::string& dir);

// Writes offset.png, shading.png and (when there is one) gain.png into dir,
// which is created if missing (its parent must exist). Throws UsageError.
void WriteMaps(const FlatFieldMaps& maps, const std::string& dir);

// The chain text that applies a calibration directory's maps:
// "ffc(offset=DIR/offset.png[,gain=DIR/gain.png])", the gain only if
// gain.png exists. Throws UsageError for a directory without offset.png or
// with a name the chain syntax cannot carry (',', '(' or ')').
std::string FlatFieldStage(const std::string& dir);

}  // namespace irproc_cli

#endif
