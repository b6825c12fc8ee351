/*
 * Builds the shell's AppContext, taking the identity from product_identity. It also fills
 * window_icons with whatever load_window_icon_sizes returns, alongside the single default icon.
 * Because transform runs the builder only when the version parses, a bad version passes its error
 * through unchanged and no icon is loaded at all.
 */
#include "app/built_in_context.hpp"

#include "app/product_identity.hpp"
#include "app/version.hpp"
#include "shell/content_policy.hpp"
#include "shell/ipc_protocol.hpp"

namespace lumek {

Result<AppContext> build_app_context(AssetTable assets, std::span<const EmbeddedFile> icon_images,
                                     IconSize system_large_icon) {
    return parse_semantic_version(kVersion).transform([&](SemanticVersion version) {
        std::optional<RgbaIcon> icon;
        // An icon that cannot be loaded leaves `icon` empty instead of failing the whole context.
        if (auto loaded = load_window_icon(icon_images, system_large_icon.width, system_large_icon.height)) {
            icon = std::move(loaded).value();
        }
        return AppContext{
            .product_name = kProductName,
            .version_text = kVersion,
            .version = std::move(version),
            .identifier = kIdentifier,
            .windows = {WindowSettings{}},
            .content_security_policy = base_content_security_policy(kIpcOrigin),
            .front_end_folder = "../app",
            .global_script_object = true,
            .package = PackageInfo{kProductName, kVersion, "", kDescription, kPackageName},
            .default_window_icon = std::move(icon),
            .window_icons = load_window_icon_sizes(icon_images),
            .permission_grant = PermissionGrant{},
            .assets = AssetStore(assets),
        };
    });
}

}  // namespace lumek
