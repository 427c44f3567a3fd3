// Multi-scale detail enhancement (IDE_MultiScaleEnhanceDll,
// IDE_MSR_BFDll_Y8): detail bands of increasing scale from differences of
// Gaussian blurs, each added back to a tone-mapped base with its own gain.
#ifndef IRPROC_ENHANCE_MULTISCALE_DETAIL_ENHANCE_H
#define IRPROC_ENHANCE_MULTISCALE_DETAIL_ENHANCE_H

#include <cstdint>

namespace irproc {

// Every band is clipped to +/- MultiScaleBandLimit; the detail term of
// IDE_MSR_BFDll_Y8 to +/- MultiScaleDetailLimit.
constexpr int32_t MultiScaleBandLimit = 32;
constexpr int32_t MultiScaleDetailLimit = 50;
// Largest smoothing window and fine kernel of IDE_MultiScaleEnhanceDll: its
// middle kernel, 2 x windowSize - 1 a side, must fit the kernel buffer.
constexpr int32_t MultiScaleMaxWindow = 5;
// Side of the coarse kernel.
constexpr int32_t MultiScaleCoarseKernel = 7;

// Window side used for a caller's windowSize: the nearest odd size (1 below
// 1, k + 1 for an even k), at most MultiScaleMaxWindow.
int32_t MultiScaleWindow(int32_t windowSize);

}  // namespace irproc

#endif
