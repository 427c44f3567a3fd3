// The library-wide additions of irproc.h: one reset of every family's
// process-wide state, the default parameter record and the version.
#include "irproc.h"
#include "defect/defect_mask.h"
#include "defect/shading_removal.h"
#include "defect/temporal_bad_pixels.h"
#include "denoise/range_filter.h"
#include "denoise/strength_map.h"
#include "enhance/detail_filters.h"
#include "nuc/scene_nuc.h"
#include "resample/cubic_resize.h"
#include "stripe/even_odd_columns.h"
#include "stripe/horizontal_stripes.h"
#include "stripe/temporal_noise_filter.h"
#include "stripe/vertical_stripes.h"
#include "tonemap/agc_statistics.h"
#include "tonemap/bbhe_statistics.h"
#include "tonemap/log_enhance.h"
#include "tonemap/mixed_agc.h"

#ifndef IRPROC_VERSION_TEXT
#error "IRPROC_VERSION_TEXT comes from the build (the project's version)"
#endif

namespace irproc {
namespace {

// Every family with process-wide state, one reset each: a new family adds
// its line here.
void ResetAllFamilies() {
    ResetAgcStatisticsState();
    ResetBbheStatisticsState();
    ResetMixedAgcState();
    ResetDetailFiltersState();
    ResetDefectMaskState();
    ResetTemporalBadPixelsState();
    ResetShadingRemovalState();
    ResetTemporalNoiseFilterState();
    ResetHorizontalStripesState();
    ResetVerticalStripesState();
    ResetEvenOddColumnsState();
    ResetSceneNucState();
    ResetLogEnhanceState();
    ResetRangeFilterState();
    ResetStrengthMapState();
    ResetCubicResizeState();
}

}  // namespace
}  // namespace irproc

// The state is process-wide, so a reset reaches every user of the library in this process, not
// just the caller's own frames. Nothing is returned, so a caller gets no failure report.
extern "C" IRPROC_API void irproc_reset_state(void) { irproc::ResetAllFamilies(); }

extern "C" IRPROC_API TiaoGuangParam irproc_default_param(void) {
    // The empty braces zero the whole record first, so a field without a line below would read 0
    // rather than be indeterminate.
    TiaoGuangParam p{};
    p.dataMode = 1;
    p.upperDiscard = 0.5f;
    p.lowerDiscard = 0.5f;
    p.linearAnchor = 1;
    p.mixMode = 2;
    // Already 0 from the braces above, as is adaptiveSplit below; changing either default means
    // editing its line here.
    p.usePrevStats = 0;
    p.outLevels = 256;
    p.hePlateau = 20;
    p.brightness = 50;
    p.contrast = 50;
    p.maxGain = 100;
    p.detailGain = 0.1f;
    p.claheClip = 20;
    p.rangeSigma = 40;
    p.adaptiveSplit = 0;
    p.claheTileGrid = 8;
    // Half of the 256 set in outLevels.
    p.splitLevel = 128;
    p.lowerPlateau = 20;
    p.upperPlateau = 20;
    // Returned by value: the caller owns its copy, and changing it leaves later calls unaffected.
    return p;
}

// The text is fixed when the library is built; callers get a read-only pointer and must not free
// it.
extern "C" IRPROC_API const char* irproc_version(void) { return IRPROC_VERSION_TEXT; }
