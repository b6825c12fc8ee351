// The program's own window icon, as the build rendered and embedded it.
#include <gtest/gtest.h>

#include "app/embedded.hpp"
#include "shell/window_icon.hpp"

namespace lumek {
namespace {

// {-1, 64} shows that each side falls back on its own: width 32, height 64.
TEST(WindowIcon, SizeComesFromTheSystemOr32) {
    for (auto [reported_w, reported_h, w, h] : {std::tuple{0, 0, 32, 32}, {-1, 64, 32, 64}, {16, 16, 16, 16},
                                                {48, 48, 48, 48}, {256, 256, 256, 256}}) {
        auto icon = load_window_icon(window_icon_images(), reported_w, reported_h);
        ASSERT_TRUE(icon.ok()) << icon.error();
        EXPECT_EQ(icon->width, w);
        EXPECT_EQ(icon->height, h);
        // Four bytes per pixel, so a 16 by 16 icon holds 1024 bytes.
        EXPECT_EQ(icon->rgba.size(), std::size_t(w) * h * 4);
    }
}

TEST(WindowIcon, EveryEmbeddedSizeGoesToTheWindow) {
    std::vector<int> sides;
    for (const RgbaIcon& icon : load_window_icon_sizes(window_icon_images())) {
        EXPECT_EQ(icon.width, icon.height);
        sides.push_back(icon.width);
    }
    // The embedded images, in the order given, are squares of side 16, 32, 64 and 256.
    EXPECT_EQ(sides, (std::vector<int>{16, 32, 64, 256}));
}

TEST(WindowIcon, OurDrawingIsClearAtTheCornersAndOpaqueInside) {
    auto icon = load_window_icon(window_icon_images(), 64, 64);
    ASSERT_TRUE(icon.ok()) << icon.error();
    // Row-major RGBA with alpha as byte 3 of each pixel; for example (32, 32) on a 64-wide icon is
    // byte (32*64+32)*4+3 = 8323.
    auto alpha = [&](int x, int y) { return icon->rgba[(std::size_t(y) * 64 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(63, 63), 0);
    EXPECT_EQ(alpha(32, 32), 255);
}

}  // namespace
}  // namespace lumek
