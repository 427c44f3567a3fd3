// irproc calibrate: the flat-field maps from a recording of a uniform scene
// (and optionally a second, warmer one), for the ffc and shading stages.
#include <iostream>

#include "calibration.h"
#include "commands.h"
#include "frame_io.h"
#include "usage_error.h"

namespace irproc_cli {

int RunCalibrate(const CalibrateOptions& o) {
    const FrameSize given = o.size.empty() ? FrameSize{} : ParseSize(o.size);
    if (o.warm == "-" && o.input == "-") throw UsageError("only one of the recordings can come from standard input");
    const TemporalMean cold = MeanOfRecording(o.input, given);
    std::unique_ptr<TemporalMean> warm;
    if (!o.warm.empty()) warm = std::make_unique<TemporalMean>(MeanOfRecording(o.warm, cold.Size()));
    const FlatFieldMaps maps = Calibrate(cold, warm.get());
    WriteMaps(maps, o.out);
    std::cerr << "irproc: calibrated from " << cold.Frames() << " frame" << (cold.Frames() == 1 ? "" : "s") << " of "
              << cold.Size().Text() << (warm ? " and " + std::to_string(warm->Frames()) + " warm ones" : "") << " -> "
              << OffsetMapPath(o.out) << ", " << ShadingTemplatePath(o.out)
              << (warm ? ", " + GainMapPath(o.out) : "") << "; " << maps.defects
              << " defective pixels left to the defect stages\n";
    return 0;
}

}  // namespace irproc_cli
