// embed-assets: writes the program's embedded tables as C++ source.
//
//   embed-assets table --root DIR --out FILE.cpp --function NS::NAME
//                [--entry KEY PATH]... PATH...
//     Every PATH (a file below DIR, keyed "/" + its path below DIR) and every
//     --entry (a file kept under KEY) compressed with Brotli; every HTML file
//     with the hashes of its inline scripts.
//
//   embed-assets files --out FILE.cpp --function NS::NAME NAME PATH [NAME PATH]...
//     The files as they are.
//
// The output is rewritten only when it changes, so an unchanged front end
// recompiles nothing.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "asset_packing.hpp"

namespace fs = std::filesystem;
using namespace lumek::packing;

namespace {

// Reads the whole file as bytes. It gives nullopt when the file cannot be opened or a read error
// sets badbit. An empty file gives an empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// An output that already holds exactly this text counts as written and is not touched, so its
// modification time stays and the build recompiles nothing. A missing or unreadable old file just
// leads to a fresh write. It returns false when opening or flushing the new file fails.
bool write_if_changed(const fs::path& path, const std::string& text) {
    if (auto old = read_file(path); old && std::string(old->begin(), old->end()) == text) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// Lowercases a copy first, so "/INDEX.HTM" counts as HTML. Only the key is checked, so for an
// --entry the KEY decides, not the PATH.
bool is_html(const std::string& key) {
    std::string lower = key;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.ends_with(".html") || lower.ends_with(".htm");
}

// Exit code 2 marks a wrong command line; every other failure returns 1.
int usage() {
    std::cerr << "usage: embed-assets table --root DIR --out FILE --function NAME [--entry KEY PATH]... PATH...\n"
                 "       embed-assets files --out FILE --function NAME NAME PATH [NAME PATH]...\n";
    return 2;
}

// Options may come in any order, but a plain PATH needs --root to come before it. An option
// without enough values after it falls through to the PATH branch; for example, a trailing "--out"
// is taken as a path.
int make_table(const std::vector<std::string>& args) {
    fs::path root, out;
    std::string function;
    std::vector<std::pair<std::string, fs::path>> inputs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--root" && i + 1 < args.size()) {
            // Root and paths are both made absolute and normalized so lexically_relative compares
            // like with like. For example, root "web/" and path "web/a/../b.js" give "b.js".
            root = fs::absolute(args[++i]).lexically_normal();
        } else if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--function" && i + 1 < args.size()) {
            function = args[++i];
        } else if (args[i] == "--entry" && i + 2 < args.size()) {
            inputs.emplace_back(args[i + 1], args[i + 2]);
            i += 2;
        } else {
            if (root.empty()) return usage();
            fs::path path = fs::absolute(args[i]).lexically_normal();
            fs::path relative = path.lexically_relative(root);
            // The relative path is empty when the two paths share no common base, and starts with
            // ".." when the path lies outside the root.
            if (relative.empty() || *relative.begin() == "..") {
                std::cerr << "embed-assets: " << path << " is not below " << root << "\n";
                return 1;
            }
            // generic_string uses "/" as the separator on every platform, so root /r and path
            // /r/js/app.js give the key "/js/app.js".
            inputs.emplace_back("/" + relative.generic_string(), path);
        }
    }
    if (out.empty() || function.empty()) return usage();
    // Sorting by key, then by path, makes the output the same whatever order the arguments came
    // in, which keeps write_if_changed effective.
    std::sort(inputs.begin(), inputs.end());

    std::vector<PackedFile> files;
    for (const auto& [key, path] : inputs) {
        auto bytes = read_file(path);
        if (!bytes) {
            std::cerr << "embed-assets: cannot read " << path << "\n";
            return 1;
        }
        auto stored = brotli_compress(*bytes);
        if (!stored) {
            std::cerr << "embed-assets: " << stored.error() << " for " << path << "\n";
            return 1;
        }
        PackedFile file{key, std::move(stored).value(), {}};
        // Script hashes come from the uncompressed bytes, with one hash per inline script.
        if (is_html(key)) {
            std::string_view html(reinterpret_cast<const char*>(bytes->data()), bytes->size());
            for (std::string_view script : inline_script_texts(html)) file.script_hashes.push_back(csp_script_hash(script));
        }
        files.push_back(std::move(file));
    }
    if (!write_if_changed(out, asset_table_source(files, function))) {
        std::cerr << "embed-assets: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}

int make_files(const std::vector<std::string>& args) {
    fs::path out;
    std::string function;
    std::vector<RawFile> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--out" && i + 1 < args.size()) {
            out = args[++i];
        } else if (args[i] == "--function" && i + 1 < args.size()) {
            function = args[++i];
        } else if (i + 1 < args.size()) {
            auto bytes = read_file(args[i + 1]);
            if (!bytes) {
                std::cerr << "embed-assets: cannot read " << args[i + 1] << "\n";
                return 1;
            }
            files.push_back(RawFile{args[i], std::move(*bytes)});
            ++i;
        } else {
            return usage();
        }
    }
    if (out.empty() || function.empty()) return usage();
    if (!write_if_changed(out, embedded_files_source(files, function))) {
        std::cerr << "embed-assets: cannot write " << out << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    // Only the arguments after the mode go to the mode function. With just a mode given, the list
    // is empty and the function reports usage because --out is missing.
    std::vector<std::string> args(argv + 2, argv + argc);
    std::string mode = argv[1];
    if (mode == "table") return make_table(args);
    if (mode == "files") return make_files(args);
    return usage();
}
