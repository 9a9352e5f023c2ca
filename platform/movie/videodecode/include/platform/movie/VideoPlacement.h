#pragma once
// Geometry of drawing a decoded picture into an engine surface: the affine placement (scale and
// offset, no rotation), the destination rectangle it gives for a picture, and the clipping of that
// rectangle to the surface. Plain values, no library types.
#include <cstdint>
#include <optional>

namespace platform::movie {

// {top, left, bottom, right}; right and bottom are exclusive.
struct PixelRect {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// destination x = scaleX * source x + offsetX; destination y = scaleY * source y + offsetY.
struct PlacementMatrix {
    double scaleX = 1.0;
    double scaleY = 1.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
    friend bool operator==(const PlacementMatrix&, const PlacementMatrix&) = default;
};

// The matrix that maps the source rectangle onto the destination rectangle. An empty source
// rectangle gives the identity moved to the destination's corner.
PlacementMatrix rectMatrix(const PixelRect& source, const PixelRect& destination);

// Where a picture of width x height lands under the matrix (edges rounded to the nearest pixel).
PixelRect mapPicture(const PlacementMatrix& matrix, int width, int height);

// The part of rect inside {0, 0, height, width} and inside the mask when one is given; may be empty.
PixelRect clipRect(const PixelRect& rect, int width, int height,
                   const std::optional<PixelRect>& mask = std::nullopt);

}  // namespace platform::movie
