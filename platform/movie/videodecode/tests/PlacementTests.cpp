// Placement geometry: matrices from rectangles, where a picture lands, clipping to the surface.
#include <gtest/gtest.h>

#include "platform/movie/VideoPlacement.h"

using namespace platform::movie;

TEST(VideoPlacement, MatrixMapsSourceOntoDestination) {
    struct Case {
        const char* what;
        PixelRect source, destination;
        int width, height;  // picture mapped through the matrix
        PixelRect expect;
    };
    // Rectangles are top, left, bottom, right. The quarter-size case maps 720 columns onto 200 to
    // 380 and 576 rows onto 100 to 244, a factor of 0.25 each way. An empty source gives no ratio,
    // so the picture keeps its size and only moves to (5, 7).
    const Case cases[] = {
        {"same size centred", {0, 0, 486, 720}, {-3, 0, 483, 720}, 720, 486, {-3, 0, 483, 720}},
        {"1440 shown as 1920", {0, 0, 1080, 1440}, {0, 0, 1080, 1920}, 1440, 1080, {0, 0, 1080, 1920}},
        {"HD centre crop on SD", {0, 0, 1080, 1920}, {-252, -600, 828, 1320}, 1920, 1080, {-252, -600, 828, 1320}},
        {"picture rectangle", {0, 0, 576, 720}, {100, 200, 244, 380}, 720, 576, {100, 200, 244, 380}},
        {"empty source", {0, 0, 0, 0}, {5, 7, 5, 7}, 10, 10, {5, 7, 15, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(mapPicture(rectMatrix(c.source, c.destination), c.width, c.height), c.expect);
    }
    const PlacementMatrix m = rectMatrix({0, 0, 1080, 1440}, {0, 0, 1080, 1920});
    // Here 1440 stored columns fill 1920, a factor of 4/3 across, while the 1080 rows stay as they
    // are.
    EXPECT_DOUBLE_EQ(m.scaleX, 1920.0 / 1440.0);
    EXPECT_DOUBLE_EQ(m.scaleY, 1.0);
}

TEST(VideoPlacement, ClippingKeepsTheVisiblePart) {
    struct Case {
        const char* what;
        PixelRect rect;
        std::optional<PixelRect> mask;
        PixelRect expect;
    };
    // The surface is 32 wide and 24 high, so its full rectangle is {0, 0, 24, 32}. When nothing is
    // left the result must be all zeros, not an inverted rectangle such as {12, 12, 10, 10}.
    const Case cases[] = {
        {"inside", {2, 4, 10, 20}, std::nullopt, {2, 4, 10, 20}},
        {"negative top and left", {-1, -6, 30, 40}, std::nullopt, {0, 0, 24, 32}},
        {"right and bottom past the surface", {20, 30, 50, 60}, std::nullopt, {20, 30, 24, 32}},
        {"entirely outside", {-10, -10, -1, -1}, std::nullopt, {0, 0, 0, 0}},
        {"mask", {0, 0, 24, 32}, PixelRect{4, 8, 12, 16}, {4, 8, 12, 16}},
        {"mask outside the picture", {0, 0, 10, 10}, PixelRect{12, 12, 20, 20}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Width comes before height here, the reverse of the order inside a PixelRect.
        EXPECT_EQ(clipRect(c.rect, 32, 24, c.mask), c.expect);
    }
}
