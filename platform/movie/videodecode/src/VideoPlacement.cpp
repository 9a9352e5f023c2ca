/*
 * Turns a placement (source rectangle to destination rectangle) into scale and offset, then into
 * whole-pixel edges and finally into the part that lies on the surface and inside an optional
 * mask.
 */
#include "platform/movie/VideoPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::movie {

PlacementMatrix rectMatrix(const PixelRect& source, const PixelRect& destination) {
    PlacementMatrix m;
    if (source.width() > 0) m.scaleX = static_cast<double>(destination.width()) / source.width();
    if (source.height() > 0) m.scaleY = static_cast<double>(destination.height()) / source.height();
    // The offset makes source.left land on destination.left: width 100 at left 10 shown as width
    // 200 at left 50 gives scale 2, offset 30.
    m.offsetX = destination.left - m.scaleX * source.left;
    m.offsetY = destination.top - m.scaleY * source.top;
    return m;
}

namespace {
int roundEdge(double v) {
    // Halved limits keep right - left within int: 1073741823 - (-1073741824) is 2147483647.
    constexpr double lo = std::numeric_limits<int>::min() / 2;
    constexpr double hi = std::numeric_limits<int>::max() / 2;
    if (!(v == v)) return 0;  // NaN
    return static_cast<int>(std::lround(std::clamp(v, lo, hi)));
}
}  // namespace

PixelRect mapPicture(const PlacementMatrix& m, int width, int height) {
    PixelRect r;
    r.left = roundEdge(m.offsetX);
    r.top = roundEdge(m.offsetY);
    r.right = roundEdge(m.offsetX + m.scaleX * width);
    r.bottom = roundEdge(m.offsetY + m.scaleY * height);
    return r;
}

PixelRect clipRect(const PixelRect& rect, int width, int height, const std::optional<PixelRect>& mask) {
    PixelRect r;
    r.top = std::max(rect.top, 0);
    r.left = std::max(rect.left, 0);
    r.bottom = std::min(rect.bottom, height);
    r.right = std::min(rect.right, width);
    if (mask) {
        r.top = std::max(r.top, mask->top);
        r.left = std::max(r.left, mask->left);
        r.bottom = std::min(r.bottom, mask->bottom);
        r.right = std::min(r.right, mask->right);
    }
    // Disjoint rectangles leave crossed edges, such as left 50 and right 40.
    if (r.empty()) return PixelRect{};
    return r;
}

}  // namespace platform::movie
