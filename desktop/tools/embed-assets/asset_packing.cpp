#include "asset_packing.hpp"

#include <algorithm>
#include <cctype>

#include <brotli/encode.h>
#include <openssl/sha.h>

#include "lumek/base64.hpp"

namespace lumek::packing {

namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Position of `needle` (lower case) in `text` from `from` on, ignoring case.
std::size_t find_nocase(std::string_view text, std::string_view needle, std::size_t from) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; j < needle.size() && same; ++j) same = lower(text[i + j]) == needle[j];
        if (same) return i;
    }
    return std::string_view::npos;
}

bool is_tag_name_end(char c) { return c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c)); }

// The ">" that ends a start tag whose attributes begin at `from`, stepping
// over quoted attribute values; npos when the tag never ends.
std::size_t start_tag_end(std::string_view html, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < html.size(); ++i) {
        char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// Whether the attribute text of a start tag holds a src attribute.
bool has_src_attribute(std::string_view attributes) {
    char quote = 0;
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        char c = attributes[i];
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
            continue;
        }
        bool at_name_start = i == 0 || std::isspace(static_cast<unsigned char>(attributes[i - 1]));
        if (at_name_start && i + 3 <= attributes.size() && lower(c) == 's' && lower(attributes[i + 1]) == 'r' &&
            lower(attributes[i + 2]) == 'c') {
            std::size_t after = i + 3;
            if (after == attributes.size() || attributes[after] == '=' ||
                std::isspace(static_cast<unsigned char>(attributes[after])) || attributes[after] == '/') {
                return true;
            }
        }
    }
    return false;
}

void append_literal_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
    static constexpr char kOctal[] = "01234567";
    std::size_t column = 0;
    out += "    \"";
    for (std::uint8_t b : bytes) {
        if (column >= 100) {
            out += "\"\n    \"";
            column = 0;
        }
        if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '?') {
            out += static_cast<char>(b);
            column += 1;
        } else {
            out += '\\';
            out += kOctal[(b >> 6) & 7];
            out += kOctal[(b >> 3) & 7];
            out += kOctal[b & 7];
            column += 4;
        }
    }
    out += "\"";
}

std::string cpp_string_literal(std::string_view text) {
    std::string out;
    append_literal_bytes(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    // append_literal_bytes indents for array bodies; a name sits inline.
    return out.substr(4);
}

// "a::b::f" -> namespace "a::b", name "f".
std::pair<std::string, std::string> split_function(std::string_view function) {
    std::size_t at = function.rfind("::");
    if (at == std::string_view::npos) return {"", std::string(function)};
    return {std::string(function.substr(0, at)), std::string(function.substr(at + 2))};
}

std::string open_namespace(const std::string& ns) { return ns.empty() ? "" : "namespace " + ns + " {\n"; }
std::string close_namespace(const std::string& ns) { return ns.empty() ? "" : "}  // namespace " + ns + "\n"; }

}  // namespace

std::vector<std::string_view> inline_script_texts(std::string_view html) {
    std::vector<std::string_view> scripts;
    std::size_t at = 0;
    while (at < html.size()) {
        std::size_t open = html.find('<', at);
        if (open == std::string_view::npos) break;
        if (html.compare(open, 4, "<!--") == 0) {
            std::size_t end = html.find("-->", open + 4);
            if (end == std::string_view::npos) break;
            at = end + 3;
            continue;
        }
        if (find_nocase(html.substr(open, 7), "<script", 0) != 0 || open + 7 >= html.size() ||
            !is_tag_name_end(html[open + 7])) {
            at = open + 1;
            continue;
        }
        std::size_t tag_end = start_tag_end(html, open + 7);
        if (tag_end == std::string_view::npos) break;
        std::size_t close = find_nocase(html, "</script", tag_end + 1);
        if (close == std::string_view::npos) break;
        if (!has_src_attribute(html.substr(open + 7, tag_end - open - 7))) {
            scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        }
        at = close + 8;
    }
    return scripts;
}

std::string csp_script_hash(std::string_view script_text) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script_text.data()), script_text.size(), digest);
    return "'sha256-" + encode_base64(std::span<const std::uint8_t>(digest, sizeof digest)) + "'";
}

Result<std::vector<std::uint8_t>> brotli_compress(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64);
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &size,
                               out.data())) {
        return fail("Brotli compression failed");
    }
    out.resize(size);
    return out;
}

namespace {

struct Blob {
    std::string name;
    std::span<const std::uint8_t> bytes;
};

// One `const unsigned char <prefix><i>[]` per blob, then the table
// `const <type> <table>[]` of {name, {array, size}} in the same order.
void append_blob_table(std::string& out, std::string_view type, std::string_view table, std::string_view prefix,
                       const std::vector<Blob>& blobs) {
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        out += "// " + blobs[i].name + "\n";
        out += "const unsigned char " + std::string(prefix) + std::to_string(i) + "[] =\n";
        append_literal_bytes(out, blobs[i].bytes);
        out += ";\n\n";
    }
    out += "const " + std::string(type) + " " + std::string(table) + "[] = {\n";
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        out += "    {" + cpp_string_literal(blobs[i].name) + ", {" + std::string(prefix) + std::to_string(i) + ", " +
               std::to_string(blobs[i].bytes.size()) + "}},\n";
    }
    if (blobs.empty()) out += "    {},\n";  // a C++ array cannot be empty; the span below leaves it out
    out += "};\n\n";
}

}  // namespace

std::string asset_table_source(std::span<const PackedFile> files, std::string_view function) {
    auto [ns, name] = split_function(function);
    std::string out = "// Made by embed-assets from the front-end folder; do not edit.\n";
    out += "#include <span>\n#include <string_view>\n\n#include \"shell/embedded_files.hpp\"\n\n";
    out += "namespace {\n\n";
    std::vector<Blob> blobs;
    for (const PackedFile& file : files) blobs.push_back(Blob{file.key, file.stored});
    append_blob_table(out, "lumek::AssetEntry", "kEntries", "kStored", blobs);

    std::size_t pages = 0;
    std::string page_table = "const lumek::PageScriptHashes kPages[] = {\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].script_hashes.empty()) continue;
        out += "constexpr std::string_view kHashes" + std::to_string(i) + "[] = {\n";
        for (const std::string& hash : files[i].script_hashes) out += "    " + cpp_string_literal(hash) + ",\n";
        out += "};\n\n";
        page_table += "    {" + cpp_string_literal(files[i].key) + ", kHashes" + std::to_string(i) + "},\n";
        ++pages;
    }
    if (pages == 0) page_table += "    {},\n";
    out += page_table + "};\n\n";
    out += "}  // namespace\n\n";
    out += open_namespace(ns);
    out += "lumek::AssetTable " + name + "() {\n";
    out += "    return lumek::AssetTable{std::span(kEntries, " + std::to_string(files.size()) + "), {}, std::span(kPages, " +
           std::to_string(pages) + ")};\n";
    out += "}\n";
    out += close_namespace(ns);
    return out;
}

std::string embedded_files_source(std::span<const RawFile> files, std::string_view function) {
    auto [ns, name] = split_function(function);
    std::string out = "// Made by embed-assets; do not edit.\n";
    out += "#include <span>\n\n#include \"shell/embedded_files.hpp\"\n\n";
    out += "namespace {\n\n";
    std::vector<Blob> blobs;
    for (const RawFile& file : files) blobs.push_back(Blob{file.name, file.bytes});
    append_blob_table(out, "lumek::EmbeddedFile", "kFiles", "kBytes", blobs);
    out += "}  // namespace\n\n";
    out += open_namespace(ns);
    out += "std::span<const lumek::EmbeddedFile> " + name + "() { return std::span(kFiles, " +
           std::to_string(files.size()) + "); }\n";
    out += close_namespace(ns);
    return out;
}

}  // namespace lumek::packing
