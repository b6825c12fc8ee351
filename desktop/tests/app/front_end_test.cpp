// The program's embedded front end, as the build made it from app/.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <openssl/sha.h>

#include "app/embedded.hpp"
#include "lumek/base64.hpp"
#include "shell/asset_store.hpp"

namespace lumek {
namespace {

// The path is relative to LUMEK_APP_DIR. A file that cannot be opened reads as an empty string,
// which the tests below treat as "page not written yet".
std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(LUMEK_APP_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An absent asset gives the empty text, so a later find on it simply fails instead of
// dereferencing nothing.
std::string text_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The axis tags of a TrueType font's fvar table.
std::vector<std::string> variation_axes(const std::vector<std::uint8_t>& font) {
    // Big-endian reads as in the sfnt format. Any read past the end gives 0, so a truncated font
    // yields zero counts and the loops stop instead of overrunning.
    auto u16 = [&](std::size_t at) { return at + 2 <= font.size() ? (font[at] << 8) | font[at + 1] : 0; };
    auto u32 = [&](std::size_t at) { return (std::uint32_t(u16(at)) << 16) | std::uint32_t(u16(at + 2)); };
    std::vector<std::string> axes;
    // Offset 4 of the font header holds the table count. Table records start at byte 12, 16 bytes
    // each, with the tag first and the table's offset at +8.
    const int tables = u16(4);
    for (int i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * std::size_t(i);
        if (record + 16 > font.size() || std::string(font.begin() + record, font.begin() + record + 4) != "fvar") continue;
        const std::size_t fvar = u32(record + 8);
        // In the fvar header, +4 is the offset from the table to its axis array, +8 the axis count
        // and +10 each axis record's size. Each record starts with its 4-byte tag.
        const std::size_t first_axis = fvar + u16(fvar + 4);
        const int count = u16(fvar + 8), axis_size = u16(fvar + 10);
        for (int a = 0; a < count; ++a) {
            const std::size_t at = first_axis + std::size_t(a) * axis_size;
            // An axis whose tag would run past the end of the file is dropped rather than read.
            if (at + 4 <= font.size()) axes.emplace_back(font.begin() + at, font.begin() + at + 4);
        }
    }
    return axes;
}

TEST(FrontEnd, HoldsThePageTheFontsAndTheModule) {
    const AssetStore store(front_end_assets());
    std::vector<std::string> keys;
    for (const AssetEntry& entry : store.entries()) keys.emplace_back(entry.key);
    for (const char* key : {"/fonts/Archivo-OFL.txt", "/fonts/JetBrainsMono-OFL.txt"}) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    }
    // Build files from the app directory must not end up among the embedded assets.
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "/CMakeLists.txt"), keys.end());

    // Every subset of a face keeps the face's variation axes.
    const std::vector<std::string> archivo_axes{"wght", "wdth"}, mono_axes{"wght"};
    // Each pair holds a reference to one of the two vectors above, which live until the end of the
    // test.
    const std::pair<const char*, const std::vector<std::string>&> fonts[] = {
        {"/fonts/Archivo.ttf", archivo_axes},
        {"/fonts/Archivo-latin-ext.ttf", archivo_axes},
        {"/fonts/Archivo-vietnamese.ttf", archivo_axes},
        {"/fonts/JetBrainsMono.ttf", mono_axes},
        {"/fonts/JetBrainsMono-latin-ext.ttf", mono_axes},
        {"/fonts/JetBrainsMono-cyrillic.ttf", mono_axes},
        {"/fonts/JetBrainsMono-cyrillic-ext.ttf", mono_axes},
        {"/fonts/JetBrainsMono-greek.ttf", mono_axes},
        {"/fonts/JetBrainsMono-vietnamese.ttf", mono_axes},
    };
    for (const auto& [key, axes] : fonts) {
        const auto font = store.get(key);
        // ASSERT ends the test at the first missing font, so the dereference below never sees an
        // empty optional.
        ASSERT_TRUE(font) << key;
        EXPECT_EQ(variation_axes(*font), axes) << key;
    }
    for (const char* licence : {"/fonts/Archivo-OFL.txt", "/fonts/JetBrainsMono-OFL.txt"}) {
        EXPECT_NE(text_of(store.get(licence)).find("SIL Open Font License, Version 1.1"), std::string::npos) << licence;
    }
    // Only pages carry script hashes; a font has none.
    EXPECT_TRUE(store.script_hashes("/fonts/Archivo.ttf").empty());

#if LUMEK_FRONT_END_HAS_MODULE
    const auto module = store.get("/lumek-fingerprint.wasm");
    ASSERT_TRUE(module && module->size() > 8);
    // A WebAssembly module starts with the magic "\0asm" followed by version 1 as a little-endian
    // 32-bit number.
    EXPECT_EQ(std::vector<std::uint8_t>(module->begin(), module->begin() + 8),
              (std::vector<std::uint8_t>{0x00, 'a', 's', 'm', 0x01, 0x00, 0x00, 0x00}));
#else
    // Reached only after the font checks have run, so a build without the module still tests its
    // fonts.
    GTEST_SKIP() << "this build has no fingerprint module";
#endif
}

// A font the page declares but the program does not carry would silently
// fall back to another face.
TEST(FrontEnd, CarriesEveryFontThePageDeclares) {
    const std::string source = read_source("index.html");
    if (source.empty()) GTEST_SKIP() << "app/index.html is not there yet";
    const AssetStore store(front_end_assets());
    const std::string marker = "src: url(\"";
    int declared = 0;
    // Searching again from at + 1 moves past the current marker. Each address runs from just after
    // the marker up to the next double quote.
    for (std::size_t at = source.find(marker); at != std::string::npos; at = source.find(marker, at + 1)) {
        const std::size_t from = at + marker.size();
        const std::string address = source.substr(from, source.find('"', from) - from);
        ++declared;
        // The page's addresses are relative, while store keys start with "/".
        EXPECT_TRUE(store.get("/" + address)) << address << " is declared by the page but not embedded";
    }
    // Guards against a page whose declarations no longer match the marker, which would let the
    // loop pass without checking anything.
    EXPECT_GT(declared, 0) << "no font declared";
}

TEST(FrontEnd, PageIsStoredAsWrittenWithTheHashOfItsInlineScript) {
    const std::string source = read_source("index.html");
    if (source.empty()) GTEST_SKIP() << "app/index.html is not there yet";
    const AssetStore store(front_end_assets());
    // The page must be stored byte for byte, because the hash below is computed over the source
    // file itself.
    EXPECT_EQ(text_of(store.get("/index.html")), source);

    // The hash is worked out here from the page's own bytes: everything
    // between the module script's start tag and its end tag.
    const std::string start_tag = "<script type=\"module\">";
    const std::size_t begin = source.find(start_tag);
    ASSERT_NE(begin, std::string::npos);
    const std::size_t content = begin + start_tag.size();
    // "</script" without the ">" matches the end tag whatever follows the name.
    const std::size_t end = source.find("</script", content);
    ASSERT_NE(end, std::string::npos);
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(source.data() + content), end - content, digest);
    const std::string expected = "'sha256-" + encode_base64(std::span<const std::uint8_t>(digest, sizeof digest)) + "'";
    // 8 characters for "'sha256-", plus 44 base64 characters for the 32-byte digest, plus the
    // closing quote, make 53.
    EXPECT_EQ(expected.size(), 53u);
    // The page has exactly one stored hash, and it is the module script's.
    EXPECT_EQ(store.script_hashes("/index.html"), std::vector<std::string_view>{expected});
}

}  // namespace
}  // namespace lumek
