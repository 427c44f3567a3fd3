#include "tonemap/bbhe_statistics.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
BbheStatsRecord BbheStats = {};
// ---------------------------------------------------------------------------

}  // namespace irproc
