/*
 * Holds the shared defect mask, zero at load, and sets it back to zero on reset.
 */
#include "defect/defect_mask.h"

namespace irproc {

// ---- process-wide state --------------------------------------------------
DefectMaskRecord DefectMask = {};
// ---------------------------------------------------------------------------

void ResetDefectMaskState() {
    ZeroStore(DefectMask);
}

}  // namespace irproc
