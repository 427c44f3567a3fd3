#include "defect/defect_mask.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
DefectMaskRecord DefectMask = {};
// ---------------------------------------------------------------------------

}  // namespace irproc
