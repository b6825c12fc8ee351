/*
 * Tests how icon bitmaps and embedded images become RGBA window icons, and how those icons are
 * ordered into the window's list. rgba_from_icon_bitmaps reorders blue-green-red-alpha pixels to
 * red-green-blue-alpha, taking transparency from a mask only when no pixel carries alpha. The
 * loaders skip unreadable images, and window_icon_list puts a default first. PNG inputs are built
 * on the fly with gdk-pixbuf.
 */
#include "shell/window_icon.hpp"

#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace lumek {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(IconBitmaps, ColourWithAlphaOnlyChangesByteOrder) {
    // Two pixels, blue-green-red-alpha: a half-clear red and an opaque blue.
    const IconBitmap colour{2, 1, {0, 0, 200, 128, 255, 10, 20, 255}};
    // A mask with every byte set would clear both pixels if used; the expected alphas 128 and 255
    // show the colour's own alpha wins.
    const IconBitmap mask{2, 1, {255, 255, 255, 0, 255, 255, 255, 0}};  // ignored: the colour has alpha
    auto icon = rgba_from_icon_bitmaps(colour, &mask);
    ASSERT_TRUE(icon.ok()) << icon.error();
    EXPECT_EQ(icon->width, 2);
    EXPECT_EQ(icon->height, 1);
    EXPECT_EQ(icon->rgba, (Bytes{200, 0, 0, 128, 20, 10, 255, 255}));
}

TEST(IconBitmaps, NoAlphaAnywhereTakesTransparencyFromTheMask) {
    // 2 x 2, rows top to bottom; the mask is 0 (opaque) on the diagonal.
    const IconBitmap colour{2, 2, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0}};
    // The cases show the first byte of each mask pixel decides: 0 gives alpha 255 even beside 9s
    // or 255s, while 1 or 255 gives alpha 0.
    const IconBitmap mask{2, 2, {0, 9, 9, 9, 1, 0, 0, 0, 255, 0, 0, 0, 0, 255, 255, 255}};
    auto icon = rgba_from_icon_bitmaps(colour, &mask);
    ASSERT_TRUE(icon.ok()) << icon.error();
    EXPECT_EQ(icon->rgba, (Bytes{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 0, 12, 11, 10, 255}));
}

// A fully clear bitmap without a mask, a 1 x 2 mask against a 1 x 1 bitmap, an empty bitmap, and 4
// bytes where 2 x 2 needs 16 all fail.
TEST(IconBitmaps, WhatCannotBeAnIcon) {
    const IconBitmap clear{1, 1, {1, 2, 3, 0}};
    EXPECT_FALSE(rgba_from_icon_bitmaps(clear, nullptr).ok()) << "the mask is needed";
    const IconBitmap small_mask{1, 2, {0, 0, 0, 0, 0, 0, 0, 0}};
    EXPECT_FALSE(rgba_from_icon_bitmaps(clear, &small_mask).ok());
    EXPECT_FALSE(rgba_from_icon_bitmaps(IconBitmap{}, nullptr).ok()) << "no colour bitmap";
    EXPECT_FALSE(rgba_from_icon_bitmaps(IconBitmap{2, 2, {1, 2, 3, 4}}, nullptr).ok()) << "too few pixels";
}

Bytes png_of(GdkPixbuf* pixbuf) {
    gchar* buffer = nullptr;
    gsize size = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr));
    Bytes bytes(buffer, buffer + size);
    g_free(buffer);
    return bytes;
}

TEST(WindowIcon, AnImageWithoutAlphaIsOpaque) {
    GdkPixbuf* rgb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
    // The pixbuf has no alpha channel, so the fill's low byte is unused; the expected first pixel
    // 10 20 30 ff shows loading makes it opaque.
    gdk_pixbuf_fill(rgb, 0x102030ff);
    const Bytes png = png_of(rgb);
    g_object_unref(rgb);
    const EmbeddedFile images[] = {{"rgb.png", png}};
    auto icon = load_window_icon(images, 16, 16);
    ASSERT_TRUE(icon.ok()) << icon.error();
    EXPECT_EQ(Bytes(icon->rgba.begin(), icon->rgba.begin() + 4), (Bytes{0x10, 0x20, 0x30, 255}));
}

Bytes png_filled(int side, std::uint32_t rgba) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, side, side);
    gdk_pixbuf_fill(pixbuf, rgba);
    Bytes png = png_of(pixbuf);
    g_object_unref(pixbuf);
    return png;
}

TEST(WindowIcon, EveryReadableImageAtItsOwnSize) {
    const Bytes small = png_filled(8, 0x11223344);
    // These bytes start like a PNG but are no image, so they are dropped and the other two keep
    // their order and sizes; 20 x 20 gives 1600 RGBA bytes.
    const Bytes junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
    const Bytes large = png_filled(20, 0x55667788);
    const EmbeddedFile images[] = {{"small.png", small}, {"junk.png", junk}, {"large.png", large}};
    const auto icons = load_window_icon_sizes(images);
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(icons[0].width, 8);
    EXPECT_EQ(icons[0].height, 8);
    EXPECT_EQ(Bytes(icons[0].rgba.begin(), icons[0].rgba.begin() + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(icons[1].width, 20);
    EXPECT_EQ(icons[1].rgba.size(), std::size_t(20) * 20 * 4);
    EXPECT_TRUE(load_window_icon_sizes({}).empty());
}

TEST(WindowIcon, TheListHasTheDefaultFirstAndEachSizeOnce) {
    auto icon = [](int w, int h) { return RgbaIcon{w, h, Bytes(std::size_t(w) * h * 4)}; };
    const std::vector<RgbaIcon> sizes = {icon(16, 16), icon(32, 32), icon(64, 64), icon(32, 32)};
    struct Case {
        const char* name;
        std::optional<RgbaIcon> default_icon;
        std::vector<RgbaIcon> sizes;
        std::vector<std::pair<int, int>> expected;
    };
    // The default goes first, and any size it or an earlier entry already gives is left out: a 32
    // x 32 default removes both embedded 32 x 32 icons.
    const Case cases[] = {
        {"default among the sizes", icon(32, 32), sizes, {{32, 32}, {16, 16}, {64, 64}}},
        {"default of a size not embedded", icon(48, 48), sizes, {{48, 48}, {16, 16}, {32, 32}, {64, 64}}},
        {"no default", std::nullopt, sizes, {{16, 16}, {32, 32}, {64, 64}}},
        {"only the default", icon(32, 32), {}, {{32, 32}}},
        {"nothing", std::nullopt, {}, {}},
    };
    for (const Case& c : cases) {
        const auto list = window_icon_list(c.default_icon ? &*c.default_icon : nullptr, c.sizes);
        std::vector<std::pair<int, int>> got;
        for (const RgbaIcon* entry : list) got.emplace_back(entry->width, entry->height);
        EXPECT_EQ(got, c.expected) << c.name;
        if (c.default_icon && !list.empty()) {
            // The list holds pointers to the caller's icons, so the first entry must be the
            // default object itself, which has to outlive the list.
            EXPECT_EQ(list.front(), &*c.default_icon) << c.name;
        }
    }
}

TEST(WindowIcon, UnreadableImagesMeanNoIcon) {
    const Bytes junk = {0x89, 'P', 'N', 'G', 1, 2, 3};
    const EmbeddedFile images[] = {{"junk.png", junk}};
    EXPECT_FALSE(load_window_icon(images, 32, 32).ok());
    EXPECT_FALSE(load_window_icon({}, 32, 32).ok());
}

}  // namespace
}  // namespace lumek
