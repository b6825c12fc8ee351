/*
 * Decodes embedded PNG images into window icons with gdk-pixbuf. load_window_icon picks the one
 * image that best fits the system's large-icon size and scales it to exactly that size, while
 * load_window_icon_sizes keeps every readable image at its own size. window_icon_list merges a
 * default icon with those sizes, keeping one icon per size. Each decoded image goes the same way
 * as the system's icon bitmaps: it is split into a BGRA colour bitmap and a mask, then rebuilt as
 * RGBA by rgba_from_icon_bitmaps.
 */
#include "shell/window_icon.hpp"

#include <algorithm>
#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace lumek {

namespace {

struct GObjectDeleter {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, GObjectDeleter>;

Pixbuf decode_png(const EmbeddedFile& file) {
    std::unique_ptr<GdkPixbufLoader, GObjectDeleter> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return nullptr;
    bool written = gdk_pixbuf_loader_write(loader.get(), file.bytes.data(), file.bytes.size(), nullptr);
    // Close runs even when the write failed, and either failure means no image.
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    if (!written || !closed) return nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!pixbuf) return nullptr;
    // The loader owns the pixbuf it hands out, so a reference is taken before the loader is
    // released on return.
    return Pixbuf(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// The decoded image as an icon's two bitmaps: the colour with the image's
// alpha (0 throughout for an image without alpha) and a mask that is 0
// wherever the image is not fully clear.
void split_into_bitmaps(GdkPixbuf* pixbuf, IconBitmap& colour, IconBitmap& mask) {
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool has_alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    colour = IconBitmap{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    mask = IconBitmap{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Source pixels are reached through the row stride, which may be wider than
            // width*channels, while the output rows are packed at width*4.
            const guchar* p = pixels + std::size_t(y) * stride + std::size_t(x) * channels;
            std::uint8_t* c = &colour.bgra[(std::size_t(y) * width + x) * 4];
            std::uint8_t* m = &mask.bgra[(std::size_t(y) * width + x) * 4];
            // A three-channel image gets alpha 0 everywhere and a mask of 0, so
            // rgba_from_icon_bitmaps reads the mask and makes every pixel opaque.
            const std::uint8_t alpha = has_alpha ? p[3] : 0;
            // Red and blue trade places, giving blue-first order.
            c[0] = p[2];
            c[1] = p[1];
            c[2] = p[0];
            c[3] = alpha;
            const std::uint8_t clear = has_alpha && alpha == 0 ? 255 : 0;
            m[0] = m[1] = m[2] = clear;
            m[3] = 0;
        }
    }
}

// The decoded image as an icon, read the way the system's icon bitmaps are.
Result<RgbaIcon> rgba_of(GdkPixbuf* pixbuf) {
    IconBitmap colour;
    IconBitmap mask;
    split_into_bitmaps(pixbuf, colour, mask);
    return rgba_from_icon_bitmaps(colour, &mask);
}

}  // namespace

Result<RgbaIcon> rgba_from_icon_bitmaps(const IconBitmap& colour, const IconBitmap* mask) {
    const std::size_t count = std::size_t(std::max(colour.width, 0)) * std::size_t(std::max(colour.height, 0));
    // A negative width or height counts as zero pixels, and a buffer that is not exactly 4 bytes
    // per pixel fails.
    if (count == 0 || colour.bgra.size() != count * 4) return fail("the icon has no colour bitmap");

    RgbaIcon icon{colour.width, colour.height, colour.bgra};
    bool all_clear = true;
    for (std::size_t i = 0; i < count; ++i) all_clear = all_clear && icon.rgba[i * 4 + 3] == 0;
    // When no pixel has any alpha, the mask decides: a first mask byte of 0 gives 255, anything
    // else gives 0. A 2x1 icon with alphas 0,0 and mask bytes 0,255 gets alphas 255,0.
    if (all_clear) {
        if (!mask || mask->width != colour.width || mask->height != colour.height || mask->bgra.size() != count * 4) {
            return fail("the icon's mask bitmap does not fit its colour bitmap");
        }
        for (std::size_t i = 0; i < count; ++i) icon.rgba[i * 4 + 3] = mask->bgra[i * 4] == 0 ? 255 : 0;
    }
    // BGRA becomes RGBA by swapping bytes 0 and 2 of each pixel.
    for (std::size_t i = 0; i < count; ++i) std::swap(icon.rgba[i * 4], icon.rgba[i * 4 + 2]);
    return icon;
}

Result<RgbaIcon> load_window_icon(std::span<const EmbeddedFile> png_images, int system_width, int system_height) {
    const int width = large_icon_side(system_width);
    const int height = large_icon_side(system_height);

    Pixbuf best;
    for (const EmbeddedFile& file : png_images) {
        Pixbuf candidate = decode_png(file);
        if (!candidate) continue;
        const int w = gdk_pixbuf_get_width(candidate.get());
        const int h = gdk_pixbuf_get_height(candidate.get());
        if (!best) {
            best = std::move(candidate);
            continue;
        }
        const int bw = gdk_pixbuf_get_width(best.get());
        const int bh = gdk_pixbuf_get_height(best.get());
        const bool fits = w >= width && h >= height;
        const bool best_fits = bw >= width && bh >= height;
        // The first readable image is taken as the best so far. After that, an image at least the
        // target size on both sides beats one that is not; among those that fit, the smallest area
        // wins, and among those that don't, the largest. With a 32x32 target, 48x48 beats 16x16
        // and 32x32 then beats 48x48; on a tie the earlier image stays.
        if ((fits && (!best_fits || w * h < bw * bh)) || (!fits && !best_fits && w * h > bw * bh)) {
            best = std::move(candidate);
        }
    }
    if (!best) return fail("the program has no icon image it can read");

    // An image not already at the target size is scaled, up or down, to exactly width by height
    // with GDK_INTERP_HYPER.
    if (gdk_pixbuf_get_width(best.get()) != width || gdk_pixbuf_get_height(best.get()) != height) {
        best = Pixbuf(gdk_pixbuf_scale_simple(best.get(), width, height, GDK_INTERP_HYPER));
        if (!best) return fail("the icon could not be scaled");
    }
    return rgba_of(best.get());
}

std::vector<RgbaIcon> load_window_icon_sizes(std::span<const EmbeddedFile> png_images) {
    std::vector<RgbaIcon> icons;
    for (const EmbeddedFile& file : png_images) {
        Pixbuf pixbuf = decode_png(file);
        if (!pixbuf) continue;
        // Images that fail to decode or convert are skipped, so the result may hold fewer icons
        // than there were files.
        if (auto icon = rgba_of(pixbuf.get())) icons.push_back(std::move(icon).value());
    }
    return icons;
}

std::vector<const RgbaIcon*> window_icon_list(const RgbaIcon* default_icon, std::span<const RgbaIcon> sizes) {
    std::vector<const RgbaIcon*> list;
    if (default_icon) list.push_back(default_icon);
    for (const RgbaIcon& icon : sizes) {
        // Icons are compared by width and height only. Because the default icon is listed first, a
        // size equal to it is dropped, and of several equal sizes only the first stays.
        const bool listed = std::any_of(list.begin(), list.end(), [&](const RgbaIcon* other) {
            return other->width == icon.width && other->height == icon.height;
        });
        if (!listed) list.push_back(&icon);
    }
    return list;
}

}  // namespace lumek
