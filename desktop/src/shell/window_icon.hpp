// The window's icons: the default one, one of the embedded square PNG images
// taken at the system's large-icon size, and every embedded image at its own
// size, all as RGBA pixels; and the list of them the window hands the desktop.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lumek/result.hpp"
#include "shell/embedded_files.hpp"

namespace lumek {

struct RgbaIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
};

// An icon's colour or mask bitmap as 32-bit pixels, rows top to bottom,
// bytes in the order blue, green, red, alpha.
struct IconBitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

// The icon's RGBA pixels. When every alpha byte of the colour bitmap is 0 the
// transparency comes from the mask: opaque where the mask pixel's first byte
// is 0, clear otherwise. An empty or inconsistent colour bitmap, or a mask
// that is needed but missing or of another size, is a failure.
Result<RgbaIcon> rgba_from_icon_bitmaps(const IconBitmap& colour, const IconBitmap* mask);

// A side of the system's large-icon size; one that is not positive is 32.
inline int large_icon_side(int reported) { return reported > 0 ? reported : 32; }

// The icon at the given size (each side through large_icon_side): the
// smallest image at least that large, else the largest, scaled to the size.
Result<RgbaIcon> load_window_icon(std::span<const EmbeddedFile> png_images, int system_width, int system_height);

// Every image at its own size, in the order given. An image that cannot be
// read is left out, so no images or none readable give an empty list.
std::vector<RgbaIcon> load_window_icon_sizes(std::span<const EmbeddedFile> png_images);

// The icons for the window, as the desktop is to get them: the default icon
// first (a desktop that shows only the first shows the default), then each of
// the sizes whose width and height the list does not have yet. Points into
// its arguments.
std::vector<const RgbaIcon*> window_icon_list(const RgbaIcon* default_icon, std::span<const RgbaIcon> sizes);

}  // namespace lumek
