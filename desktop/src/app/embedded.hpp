// What the build embeds in the program: the front end (made from app/ and the
// fingerprint module) and the window icon's images (16, 32, 64, 256 pixels).
#pragma once

#include <span>

#include "shell/embedded_files.hpp"

namespace lumek {

AssetTable front_end_assets();
std::span<const EmbeddedFile> window_icon_images();

}  // namespace lumek
