/*
 * Maps a requested URI path to an asset key and picks a content type from the file extension.
 * asset_key_for_path percent-decodes before it splits into parts, so an encoded "%2F" or "%2e%2e"
 * takes part in the folder walk just as the plain characters would. content_type_for_key and
 * is_html_key share the same lower-cased extension helper.
 */
#include "shell/served_files.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace lumek {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only the last path part is examined, so a dot in a folder name ("/a.b/c") gives no extension;
// the text after the last dot is lower-cased, and "Logo.PNG" gives "png".
std::string lower_extension(std::string_view key) {
    std::size_t slash = key.rfind('/');
    std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

}  // namespace

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two more characters must follow the "%": in "a%4", i + 2 is not below the size, so the
        // "%" is copied as it is. "%41" becomes 4*16+1 = 65, an "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string asset_key_for_path(std::string_view uri_path) {
    std::string decoded = percent_decode(uri_path);
    std::vector<std::string_view> parts;
    std::string_view rest = decoded;
    // Empty parts and "." parts are dropped, and ".." removes the part before it but is ignored at
    // the root. "/a/./b/../c//d" leaves a, c, d and the key "/a/c/d"; "/../" leaves nothing and
    // gives "/index.html". The views point into decoded, which lives until the key is built.
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) return "/index.html";
    std::string key;
    for (std::string_view part : parts) {
        key += '/';
        key += part;
    }
    return key;
}

std::string_view content_type_for_key(std::string_view key) {
    const std::string ext = lower_extension(key);
    if (ext == "html" || ext == "htm") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json") return "application/json";
    if (ext == "txt") return "text/plain; charset=utf-8";
    if (ext == "wasm") return "application/wasm";
    if (ext == "ttf") return "font/ttf";
    if (ext == "otf") return "font/otf";
    if (ext == "woff2") return "font/woff2";
    if (ext == "woff") return "font/woff";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "ico") return "image/vnd.microsoft.icon";
    return "application/octet-stream";
}

bool is_html_key(std::string_view key) {
    const std::string ext = lower_extension(key);
    return ext == "html" || ext == "htm";
}

}  // namespace lumek
