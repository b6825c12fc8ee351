// The program's built-in configuration for the shell: identity, the one
// window, the page's content security policy, the permission grant, the
// default window icon and the embedded front end. There is no configuration
// file, variable or option.
#pragma once

#include <span>

#include "lumek/result.hpp"
#include "shell/app_context.hpp"
#include "shell/embedded_files.hpp"

namespace lumek {

// Fails only when the built-in version text does not parse; an icon that
// cannot be loaded just leaves the context without one.
Result<AppContext> build_app_context(AssetTable assets, std::span<const EmbeddedFile> icon_images,
                                     IconSize system_large_icon);

}  // namespace lumek
