/*
 * Tests that ProcessFonts::add gives fontconfig only the named face's font files, for this process
 * alone. One shared fixture built by added() reads four font files, Brotli-compresses them into an
 * asset store and adds the face "Archivo" a single time, and every test reads that result. The
 * tests check that each path is a sealed, close-on-exec in-memory descriptor holding the original
 * bytes. They also check that fontconfig matches the files under the page's family name, choosing
 * the subset by the letters asked for, and that a separate fc-match process sees none of them.
 */
#include "shell/process_fonts.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include "asset_packing.hpp"

namespace lumek {
namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The file fontconfig gives this process for a pattern, such as "Archivo"
// or "Archivo:weight=80:charset=151" (U+0151, a Latin Extended letter).
std::string matched_file(const char* pattern_text) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    std::string path = match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch
                           ? reinterpret_cast<const char*>(file)
                           : "";
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

std::string output_of(const char* command) {
    std::string text;
    FILE* pipe = popen(command, "r");
    if (!pipe) return "(no pipe)";
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) text += buffer.data();
    pclose(pipe);
    return text;
}

// The embedded text face as the program carries it: its Latin file (which
// names itself "Archivo SemiBold") and one further subset, beside a file of
// the other face and a licence text. Added once: fontconfig keeps it.
struct Added {
    std::vector<std::vector<std::uint8_t>> contents, stored;
    std::vector<AssetEntry> entries;
    ProcessFonts fonts;
};

const Added& added() {
    // A function-local static is built on first use only, so every test shares one call to
    // ProcessFonts::add instead of adding the fonts again.
    static const Added once = [] {
        Added a;
        const std::vector<std::string_view> keys = {"/fonts/Archivo.ttf", "/fonts/Archivo-latin-ext.ttf",
                                                    "/fonts/JetBrainsMono.ttf", "/fonts/Archivo-OFL.txt"};
        for (std::string_view key : keys) {
            // substr(6) drops "/fonts" and keeps the slash, so "/fonts/Archivo.ttf" reads
            // "/Archivo.ttf" under the test fonts directory.
            a.contents.push_back(read_file(std::string(LUMEK_TEST_FONTS_DIR) + std::string(key.substr(6))));
            EXPECT_FALSE(a.contents.back().empty()) << key;
            a.stored.push_back(packing::brotli_compress(a.contents.back()).value());
        }
        for (std::size_t i = 0; i < keys.size(); ++i) a.entries.push_back(AssetEntry{keys[i], a.stored[i]});
        a.fonts = ProcessFonts::add(AssetStore(AssetTable{a.entries, {}, {}}), "Archivo");
        return a;
    }();
    return once;
}

TEST(EmbeddedFace, OnlyTheFacesFontFilesAreAddedEachFromMemory) {
    ASSERT_EQ(added().fonts.paths().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& path = added().fonts.paths()[i];
        ASSERT_TRUE(path.starts_with("/proc/self/fd/")) << path;
        EXPECT_EQ(read_file(path), added().contents[i]) << path;
        char target[256] = {};
        ASSERT_GT(readlink(path.c_str(), target, sizeof target - 1), 0);
        EXPECT_TRUE(std::string(target).starts_with("/memfd:")) << target << ": no file on disk";
        const int fd = std::stoi(path.substr(std::string("/proc/self/fd/").size()));
        // The web view starts its processes with every descriptor not so marked.
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << path;
        // Opening for writing through /proc succeeds, but the write itself must fail with EPERM,
        // which is how a write seal on a memfd refuses.
        const int writer = open(path.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        EXPECT_EQ(write(writer, "x", 1), -1) << "sealed against writing";
        EXPECT_EQ(errno, EPERM);
        close(writer);
    }
}

TEST(EmbeddedFace, FontconfigFindsItUnderThePagesNameWithItsSubsetForItsLetters) {
    // Plain and weight queries both land on the Latin file at index 0, while asking for the Latin
    // Extended letter U+0151 picks the subset at index 1.
    EXPECT_EQ(matched_file("Archivo"), added().fonts.paths()[0]);
    EXPECT_EQ(matched_file("Archivo:weight=80"), added().fonts.paths()[0]);
    EXPECT_EQ(matched_file("Archivo:charset=151"), added().fonts.paths()[1]);
    // What the file calls itself no longer finds it.
    for (const auto& path : added().fonts.paths()) EXPECT_NE(matched_file("Archivo SemiBold"), path);
}

TEST(EmbeddedFace, AnotherProcessSeesNoneOfIt) {
    // fc-match runs in its own process; a /proc/self/fd/ path in its output would mean the fonts
    // were visible outside this process.
    const std::string theirs = output_of("fc-match -f '%{family}|%{file}' Archivo");
    EXPECT_EQ(theirs.find("/proc/self/fd/"), std::string::npos) << theirs;
}

TEST(ProcessFontsNames, FaceFilesAreTheFaceAndItsSubsets) {
    for (const auto& [key, is_face] : std::vector<std::pair<std::string_view, bool>>{
             {"/fonts/Archivo.ttf", true},
             {"/fonts/Archivo-latin-ext.ttf", true},
             {"/fonts/Archivo-OFL.txt", false},
             {"/fonts/ArchivoBlack.ttf", false},
             {"/fonts/Archivo-.ttf", false},
             {"/Archivo.ttf", false},
             {"/fonts/archivo.ttf", false},
         }) {
        // The cases show a face file must sit under "/fonts/", start with the case-sensitive face
        // name, and either end there or add "-" and a nonempty suffix before ".ttf"; ArchivoBlack,
        // a bare "-" and the licence text all fail.
        EXPECT_EQ(is_face_file(key, "Archivo"), is_face) << key;
    }
}

}  // namespace
}  // namespace lumek
