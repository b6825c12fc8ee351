// Files compiled into the program. The build's generator writes the tables as
// static data; these records only refer to it (nothing is copied at run time).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lumek {

// One front-end file: its key ("/" and the path below the front-end folder)
// and its whole content as one Brotli stream.
struct AssetEntry {
    std::string_view key;
    std::span<const std::uint8_t> stored;
};

// The content-security-policy hashes ("'sha256-...'") of one page's inline
// scripts, under the page's key.
struct PageScriptHashes {
    std::string_view key;
    std::span<const std::string_view> hashes;
};

// The embedded front end: the files in their stored order, the hashes that
// apply to every page and those of each page.
struct AssetTable {
    std::span<const AssetEntry> entries;
    std::span<const std::string_view> global_hashes;
    std::span<const PageScriptHashes> page_hashes;
};

// A file embedded as it is (the window icons).
struct EmbeddedFile {
    std::string_view name;
    std::span<const std::uint8_t> bytes;
};

}  // namespace lumek
