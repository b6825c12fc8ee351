// How an address the page asks for becomes an asset key, and what content
// type each embedded file is served with.
#pragma once

#include <string>
#include <string_view>

namespace lumek {

// Percent escapes decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The normal form of a requested path: a leading "/", one "/" between folders,
// no "." or empty parts, ".." taking back the part before it (never above the
// root). The bare root names the start page, "/index.html".
std::string asset_key_for_path(std::string_view uri_path);

// By the key's extension (case-insensitive); unknown ones are plain bytes.
std::string_view content_type_for_key(std::string_view key);

bool is_html_key(std::string_view key);

}  // namespace lumek
