/*
 * Builds the shell's AppContext from constants in this file. It parses the version text first and
 * fails only when that parse fails. It then tries to load a window icon at the system's large icon
 * size, and a failed load just leaves the context without one. The result carries the one default
 * window, the content security policy for the IPC origin, the package info and the embedded asset
 * store.
 */
#include "app/app_context.hpp"

#include "shell/content_policy.hpp"
#include "shell/ipc_protocol.hpp"
#include "app/version.hpp"

namespace lumek {

namespace {
constexpr const char* kProductName = "LUMEK Fingerprint";
constexpr const char* kVersion = "0.1.0";
constexpr const char* kIdentifier = "com.lumek.fingerprint";
constexpr const char* kDescription =
    "LUMEK Fingerprint: who owns a recording, and registering your own, signed through LUMEK License Manager.";
}  // namespace

Result<AppContext> build_app_context(AssetTable assets, std::span<const EmbeddedFile> icon_images,
                                     IconSize system_large_icon) {
    // kVersion is a fixed constant, so this fails only if that constant is changed to text that
    // does not parse.
    auto version = parse_semantic_version(kVersion);
    if (!version) return fail(version.error());

    std::optional<RgbaIcon> icon;
    // A failed icon load is dropped silently. default_window_icon then stays empty.
    if (auto loaded = load_window_icon(icon_images, system_large_icon.width, system_large_icon.height)) {
        icon = std::move(loaded).value();
    }

    return AppContext{
        .product_name = kProductName,
        .version_text = kVersion,
        .version = std::move(version).value(),
        .identifier = kIdentifier,
        .windows = {WindowSettings{}},
        .content_security_policy = base_content_security_policy(kIpcOrigin),
        .front_end_folder = "../app",
        .global_script_object = true,
        .package = PackageInfo{kProductName, kVersion, "", kDescription, "lumek-fingerprint"},
        .default_window_icon = std::move(icon),
        .permission_grant = PermissionGrant{},
        .assets = AssetStore(assets),
    };
}

}  // namespace lumek
