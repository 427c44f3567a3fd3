#include "tonemap/bbhe_statistics.h"

#include "frame/conventions.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
BbheStatsRecord BbheStats = {};
// ---------------------------------------------------------------------------

void ResetBbheStatisticsState() {
    ZeroStore(BbheStats);
}

}  // namespace irproc
