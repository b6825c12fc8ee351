/*
 * Works out how much memory the process may still take. It parses /proc/self/cgroup and mountinfo
 * into the folders of the process's memory cgroups, reads each folder's limit and usage, and takes
 * the least room among those, the system's available memory and the address-space limit. The texts
 * are read through os/system_memory.hpp, so the parsing functions work on any strings they are
 * given. A missing or unreadable value counts as UINT64_MAX and so bounds nothing.
 */
#include "util/memory_limit.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string_view>

#include "os/system_memory.hpp"

namespace lumek {
namespace {

constexpr std::uint64_t unlimited = UINT64_MAX;

// A number file of the cgroup file system; "max", a missing file or junk
// mean no limit.
std::uint64_t read_number(const std::string& path) {
    std::istringstream in(read_kernel_file(path));
    std::string word;
    if (!(in >> word) || word == "max") return unlimited;
    std::uint64_t value = 0;
    for (const char c : word) {
        // Any non-digit, or a value so large that one more digit might overflow, reads as no
        // limit.
        if (c < '0' || c > '9' || value > (unlimited - 9) / 10) return unlimited;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// One key of a memory.stat file; 0 when absent.
std::uint64_t read_stat(const std::string& path, std::string_view key) {
    std::istringstream in(read_kernel_file(path));
    std::string name;
    std::uint64_t value = 0;
    // The text is read as name and number pairs; the first pair whose name matches gives the
    // value.
    while (in >> name >> value) {
        if (name == key) return value;
    }
    return 0;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // Adjacent or trailing separators give empty parts, and a text without a separator is a
        // single part, so "a,,b" splits into "a", "", "b".
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

// mountinfo writes blanks, tabs, newlines and backslashes in paths as \ooo.
std::string unescape_octal(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string_view digits = field.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                // Three octal digits form one byte; for example, \040 gives 4*8 = 32, a blank.
                out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

struct CgroupMount {
    std::string root;         // the hierarchy's folder that is mounted
    std::string mount_point;  // where
    int version = 2;
};

std::vector<CgroupMount> cgroup_mounts(std::string_view mountinfo) {
    std::vector<CgroupMount> mounts;
    for (const std::string_view line : split(mountinfo, '\n')) {
        const std::vector<std::string_view> fields = split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // Fields 3 and 4 are the mounted root and the mount point. After the lone "-" come the
        // file system type, its source and the super options, so at least three fields must follow
        // the dash.
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string_view type = dash[1];
        int version = 0;
        if (type == "cgroup2") {
            version = 2;
        } else if (type == "cgroup") {
            const auto options = split(dash[3], ',');
            // A v1 hierarchy counts only when its options name the memory controller.
            if (std::find(options.begin(), options.end(), std::string_view("memory")) == options.end()) continue;
            version = 1;
        } else {
            continue;
        }
        mounts.push_back({unescape_octal(fields[3]), unescape_octal(fields[4]), version});
    }
    return mounts;
}

// The folder of `path` (a cgroup path) under a mount of root `root`, when the
// path lies within that root.
std::optional<std::string> relative_to_root(const std::string& path, const std::string& root) {
    // Under root "/" every path keeps its full form; only "/" itself maps to the mount point.
    if (root == "/") return path == "/" ? std::string() : path;
    if (path == root) return std::string();
    // The '/' check keeps root "/a" from matching "/ab"; "/a/b" gives "/b".
    if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/') {
        return path.substr(root.size());
    }
    return std::nullopt;
}

}  // namespace

std::vector<CgroupMemoryFolder> cgroup_memory_folders(std::string_view self_cgroup, std::string_view mountinfo) {
    const std::vector<CgroupMount> mounts = cgroup_mounts(mountinfo);
    std::vector<CgroupMemoryFolder> folders;
    for (const std::string_view line : split(self_cgroup, '\n')) {
        // Each line reads hierarchy:controllers:path; lines without two colons are skipped.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view hierarchy = line.substr(0, first);
        const auto controllers = split(line.substr(first + 1, second - first - 1), ',');
        std::string path(line.substr(second + 1));
        int version = 0;
        // "0::/path" is the v2 unified hierarchy; a v1 line counts only if its controller list
        // names memory.
        if (hierarchy == "0" && line.substr(first + 1, second - first - 1).empty()) {
            version = 2;
        } else if (std::find(controllers.begin(), controllers.end(), std::string_view("memory")) != controllers.end()) {
            version = 1;
        } else {
            continue;
        }
        // A path with ".." would lead out of the mount.
        if (path.empty() || path[0] != '/' || path.find("/..") != std::string::npos) continue;
        for (const CgroupMount& mount : mounts) {
            if (mount.version != version) continue;
            auto relative = relative_to_root(path, mount.root);
            if (!relative) continue;
            // Innermost first, then every ancestor up to the mounted root.
            for (;;) {
                // Example: path "/x/y" under a mount of root "/" at M gives M/x/y, then M/x, then
                // M. This is because rfind('/') finds 0 and the string empties.
                folders.push_back({mount.mount_point + *relative, version});
                if (relative->empty()) break;
                relative->resize(relative->rfind('/'));
            }
            // For each line, only the first mount with the matching version and root is used.
            break;
        }
    }
    return folders;
}

std::uint64_t cgroup_memory_room(const std::vector<CgroupMemoryFolder>& folders) {
    std::uint64_t room = unlimited;
    for (const CgroupMemoryFolder& folder : folders) {
        const bool v1 = folder.version == 1;
        const std::uint64_t limit = read_number(folder.path + (v1 ? "/memory.limit_in_bytes" : "/memory.max"));
        // A folder without a limit bounds nothing, so its usage is not read.
        if (limit == unlimited) continue;
        const std::uint64_t usage = read_number(folder.path + (v1 ? "/memory.usage_in_bytes" : "/memory.current"));
        const std::uint64_t in_use_raw = usage == unlimited ? 0 : usage;
        // Page cache of files read is charged here too, but the kernel drops
        // inactive file pages before it runs out.
        const std::uint64_t droppable =
            read_stat(folder.path + "/memory.stat", v1 ? "total_inactive_file" : "inactive_file");
        // Example: a limit of 1000, usage of 800 and 300 inactive file bytes give an in-use figure
        // of 500 and room of 500; the smallest room over all folders wins.
        const std::uint64_t in_use = in_use_raw - std::min(droppable, in_use_raw);
        // Usage over the limit gives 0 room rather than a wrapped difference.
        room = std::min(room, limit > in_use ? limit - in_use : 0);
    }
    return room;
}

std::uint64_t available_memory_bytes() {
    const auto folders = cgroup_memory_folders(self_cgroup_table(), self_mount_table());
    // Each reading is UINT64_MAX when unknown, so it drops out of the minimum.
    return std::min({system_available_memory_bytes(), cgroup_memory_room(folders), address_space_room_bytes()});
}

// Dividing before multiplying keeps UINT64_MAX from overflowing; 1000 gives 750, and a remainder
// below 4 is lost.
std::uint64_t usable_memory_bytes(std::uint64_t available_bytes) { return available_bytes / 4 * 3; }

std::string in_binary_units(std::uint64_t bytes) {
    char text[32];
    // 1610612736 bytes reads "1.5 GiB"; anything under 1 GiB is shown in MiB, so 12582912 reads
    // "12.0 MiB".
    if (bytes >= (std::uint64_t{1} << 30)) {
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    }
    return text;
}

}  // namespace lumek
