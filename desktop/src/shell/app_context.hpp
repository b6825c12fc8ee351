// What the shell is given to run: the program's identity, its windows, the
// page's content security policy, the permission grant, the default window
// icon and the embedded front end. The program builds it once at start; it is
// read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lumek/result.hpp"
#include "shell/asset_store.hpp"
#include "shell/window_icon.hpp"

namespace lumek {

// A semantic version ("1.2.3-rc.1+build.5") in its parts.
struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // the dot-separated identifiers after "-"
    std::vector<std::string> build;        // the dot-separated identifiers after "+"

    bool operator==(const SemanticVersion&) const = default;
};

struct Colour {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// One window. Sizes are in device-independent pixels.
struct WindowSettings {
    std::string label = "main";
    bool create_at_start = true;
    std::string start_page = "index.html";  // relative to the embedded files
    std::string title = "LUMEK Fingerprint";
    int width = 520;
    int height = 760;
    int min_width = 420;
    int min_height = 560;
    std::optional<Colour> background = Colour{8, 8, 10, 255};
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool file_drop = true;  // the shell turns file drags into the page's window events
    bool private_browsing = false;
    bool zoom_hotkeys = false;
};

// What the page may use of the shell's own functions, for windows whose label
// matches the glob pattern. The shell's only such function here is the event
// listener; the program's commands need no grant.
struct PermissionGrant {
    std::string window_pattern = "main";
    std::vector<std::string> permissions = {"core:default"};
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct AppContext {
    std::string product_name;
    std::string version_text;
    SemanticVersion version;
    std::string identifier;  // reverse-domain; names the web view's data folders
    std::vector<WindowSettings> windows;
    std::string content_security_policy;
    std::string front_end_folder;
    bool global_script_object = true;  // the page-side script is injected
    PackageInfo package;
    std::optional<RgbaIcon> default_window_icon;
    std::vector<RgbaIcon> window_icons;  // every embedded size, each at its own
    PermissionGrant permission_grant;
    AssetStore assets;
};

// The system's large-icon size, as the shell reports it (sides that are not
// positive count as 32).
struct IconSize {
    int width = 0;
    int height = 0;
};

}  // namespace lumek
