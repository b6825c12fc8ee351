// The build step that turns the front-end folder into the program's
// embedded tables: Brotli streams of every file, the script hashes of every
// page, and C++ source that holds both as static data.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumek/result.hpp"

namespace lumek::packing {

// The text of every inline script element of an HTML document, exactly as it
// stands: every byte between the ">" of the start tag and the "</script"
// that closes it. Elements with a src attribute are not inline and are
// skipped, and so are comments. Tag and attribute names are matched without
// regard to case.
std::vector<std::string_view> inline_script_texts(std::string_view html);

// "'sha256-" + base64 of the SHA-256 of the text + "'".
std::string csp_script_hash(std::string_view script_text);

// The whole input as one Brotli stream (quality 11, window of 22 bits).
Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> bytes);

struct PackedFile {
    std::string key;                  // "/" + path below the front-end folder
    std::vector<std::uint8_t> stored; // the Brotli stream
    std::vector<std::string> script_hashes;
};

// C++ source defining `lumek::AssetTable <function>()` over the files.
std::string asset_table_source(std::span<const PackedFile> files, std::string_view function);

struct RawFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// C++ source defining `std::span<const lumek::EmbeddedFile> <function>()`.
std::string embedded_files_source(std::span<const RawFile> files, std::string_view function);

}  // namespace lumek::packing
