// The 3x3 neighbourhood of a pixel with coordinates clamped to the frame
// (border pixels repeat outward), and the Sobel gradient over it: shared by
// the detail filters and the edge-spread measure of the BBHE statistics.
#ifndef IRPROC_FRAME_NEIGHBOURHOOD3X3_H
#define IRPROC_FRAME_NEIGHBOURHOOD3X3_H

#include <cstddef>
#include <cstdint>

namespace irproc {

// Row pointers and clamped column indices of the 3x3 neighbourhood.
struct Neighbourhood3x3 {
    const uint16_t* up;
    const uint16_t* mid;
    const uint16_t* down;
    int32_t left, right;
};

// Calls perPixel(index, x, neighbourhood) for every pixel, row by row.
template <class PerPixel>
void ForEach3x3(const uint16_t* frame, int32_t width, int32_t height, PerPixel perPixel) {
    const size_t w = static_cast<size_t>(width);
    for (int32_t y = 0; y < height; ++y) {
        Neighbourhood3x3 nb;
        nb.mid = frame + static_cast<size_t>(y) * w;
        nb.up = frame + static_cast<size_t>(y > 0 ? y - 1 : 0) * w;
        nb.down = frame + static_cast<size_t>(y < height - 1 ? y + 1 : height - 1) * w;
        for (int32_t x = 0; x < width; ++x) {
            nb.left = x > 0 ? x - 1 : 0;
            nb.right = x < width - 1 ? x + 1 : width - 1;
            perPixel(static_cast<size_t>(y) * w + static_cast<size_t>(x), x, nb);
        }
    }
}

// |vertical| + |horizontal| of the Sobel kernels at column x: vertical is the
// upper row's weighted sum (1, 2, 1) minus the lower row's, horizontal the
// left column's minus the right column's. At most 8 x 65535.
inline int32_t SobelAbsSum(const Neighbourhood3x3& nb, int32_t x) {
    const int32_t vertical = (nb.up[nb.left] + 2 * nb.up[x] + nb.up[nb.right]) -
                             (nb.down[nb.left] + 2 * nb.down[x] + nb.down[nb.right]);
    const int32_t horizontal = (nb.up[nb.left] + 2 * nb.mid[nb.left] + nb.down[nb.left]) -
                               (nb.up[nb.right] + 2 * nb.mid[nb.right] + nb.down[nb.right]);
    return (vertical < 0 ? -vertical : vertical) + (horizontal < 0 ? -horizontal : horizontal);
}

}  // namespace irproc

#endif
