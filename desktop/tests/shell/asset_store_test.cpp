#include "shell/asset_store.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <openssl/sha.h>

#include "app/embedded.hpp"
#include "asset_packing.hpp"
#include "base64/base64.hpp"

namespace lumek {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& bytes) {
    auto stored = packing::brotli_compress(bytes);
    EXPECT_TRUE(stored.ok());
    return std::move(stored).value();
}

// A table of our own: small and multi-step contents, an empty file, and
// streams that are corrupt or cut off.
class SmallTable : public ::testing::Test {
protected:
    SmallTable() {
        page = bytes_of("<!doctype html><p>hello</p>");
        // Several 4,096-byte steps in and out, and little to compress.
        big.resize(3 * 4096 + 17);
        std::uint32_t state = 12345;
        for (auto& b : big) b = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24);
        stored_page = compress(page);
        stored_big = compress(big);
        stored_empty = compress({});
        // Brotli carries no checksum: a flipped byte inside stored (random)
        // data just changes the content, so the damage goes into the coded
        // part of a stream of compressible text.
        broken = compress(bytes_of(std::string(2000, 'a') + std::string(2000, 'b')));
        for (std::size_t i = 1; i < broken.size(); ++i) broken[i] ^= 0x5a;
        cut.assign(stored_big.begin(), stored_big.begin() + static_cast<long>(stored_big.size() - 9));
        entries = {
            AssetEntry{"/index.html", stored_page}, AssetEntry{"/fonts/Big.ttf", stored_big},
            AssetEntry{"/empty.txt", stored_empty}, AssetEntry{"/broken.bin", broken},
            AssetEntry{"/cut.bin", cut},           AssetEntry{"/garbage.bin", garbage},
        };
        page_hashes = {PageScriptHashes{"/index.html", index_hashes}};
    }
    AssetStore store() const { return AssetStore(AssetTable{entries, global_hashes, page_hashes}); }

    std::vector<std::uint8_t> page, big, stored_page, stored_big, stored_empty, broken, cut;
    std::vector<std::uint8_t> garbage = bytes_of("not brotli at all, just text");
    std::vector<AssetEntry> entries;
    std::vector<std::string_view> global_hashes = {"'sha256-all'"};
    std::vector<std::string_view> index_hashes = {"'sha256-one'", "'sha256-two'"};
    std::vector<PageScriptHashes> page_hashes;
};

TEST_F(SmallTable, GetGivesTheWholeContentForExactKeysOnly) {
    const AssetStore s = store();
    EXPECT_EQ(s.get("/index.html"), page);
    EXPECT_EQ(s.get("/fonts/Big.ttf"), big);
    ASSERT_TRUE(s.get("/empty.txt").has_value());
    EXPECT_TRUE(s.get("/empty.txt")->empty());
    for (const char* key : {"/index.htm", "index.html", "/INDEX.HTML", "/Index.html", "/index.html/", "//index.html",
                            "/fonts/big.ttf", "", "/"}) {
        EXPECT_FALSE(s.get(key).has_value()) << key;
    }
}

TEST_F(SmallTable, BrokenStreamsGiveNothing) {
    const AssetStore s = store();
    EXPECT_FALSE(s.get("/broken.bin").has_value());
    EXPECT_FALSE(s.get("/cut.bin").has_value());
    EXPECT_FALSE(s.get("/garbage.bin").has_value());
}

TEST_F(SmallTable, EntriesKeepStoredOrderAndCompressedBytes) {
    const AssetStore s = store();
    ASSERT_EQ(s.entries().size(), entries.size());
    EXPECT_EQ(s.entries()[1].key, "/fonts/Big.ttf");
    EXPECT_TRUE(std::equal(s.entries()[1].stored.begin(), s.entries()[1].stored.end(), stored_big.begin(), stored_big.end()));
}

TEST_F(SmallTable, ScriptHashesAreTheGlobalOnesThenThePagesOwn) {
    const AssetStore s = store();
    EXPECT_EQ(s.script_hashes("/index.html"),
              (std::vector<std::string_view>{"'sha256-all'", "'sha256-one'", "'sha256-two'"}));
    EXPECT_EQ(s.script_hashes("/fonts/Big.ttf"), std::vector<std::string_view>{"'sha256-all'"});
}

// ---- the table the build made from app/ ----------------------------------------

std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(LUMEK_APP_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string text_of(const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The axis tags of a TrueType font's fvar table.
std::vector<std::string> variation_axes(const std::vector<std::uint8_t>& font) {
    auto u16 = [&](std::size_t at) { return at + 2 <= font.size() ? (font[at] << 8) | font[at + 1] : 0; };
    auto u32 = [&](std::size_t at) { return (std::uint32_t(u16(at)) << 16) | std::uint32_t(u16(at + 2)); };
    std::vector<std::string> axes;
    const int tables = u16(4);
    for (int i = 0; i < tables; ++i) {
        const std::size_t record = 12 + 16 * std::size_t(i);
        if (record + 16 > font.size() || std::string(font.begin() + record, font.begin() + record + 4) != "fvar") continue;
        const std::size_t fvar = u32(record + 8);
        const std::size_t first_axis = fvar + u16(fvar + 4);
        const int count = u16(fvar + 8), axis_size = u16(fvar + 10);
        for (int a = 0; a < count; ++a) {
            const std::size_t at = first_axis + std::size_t(a) * axis_size;
            if (at + 4 <= font.size()) axes.emplace_back(font.begin() + at, font.begin() + at + 4);
        }
    }
    return axes;
}

TEST(FrontEnd, HoldsThePageTheFontsAndTheModule) {
    const AssetStore store(front_end_assets());
    std::vector<std::string> keys;
    for (const AssetEntry& entry : store.entries()) keys.emplace_back(entry.key);
    for (const char* key : {"/fonts/Archivo.ttf", "/fonts/Archivo-OFL.txt", "/fonts/JetBrainsMono.ttf",
                            "/fonts/JetBrainsMono-OFL.txt"}) {
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    }
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "/CMakeLists.txt"), keys.end());

    const auto archivo = store.get("/fonts/Archivo.ttf");
    const auto mono = store.get("/fonts/JetBrainsMono.ttf");
    ASSERT_TRUE(archivo && mono);
    EXPECT_EQ(variation_axes(*archivo), (std::vector<std::string>{"wght", "wdth"}));
    EXPECT_EQ(variation_axes(*mono), std::vector<std::string>{"wght"});
    for (const char* licence : {"/fonts/Archivo-OFL.txt", "/fonts/JetBrainsMono-OFL.txt"}) {
        EXPECT_NE(text_of(store.get(licence)).find("SIL Open Font License, Version 1.1"), std::string::npos) << licence;
    }
    EXPECT_TRUE(store.script_hashes("/fonts/Archivo.ttf").empty());

#if LUMEK_FRONT_END_HAS_MODULE
    const auto module = store.get("/lumek-fingerprint.wasm");
    ASSERT_TRUE(module && module->size() > 8);
    EXPECT_EQ(std::vector<std::uint8_t>(module->begin(), module->begin() + 8),
              (std::vector<std::uint8_t>{0x00, 'a', 's', 'm', 0x01, 0x00, 0x00, 0x00}));
#else
    GTEST_SKIP() << "this build has no fingerprint module";
#endif
}

TEST(FrontEnd, PageIsStoredAsWrittenWithTheHashOfItsInlineScript) {
    const std::string source = read_source("index.html");
    if (source.empty()) GTEST_SKIP() << "app/index.html is not there yet";
    const AssetStore store(front_end_assets());
    EXPECT_EQ(text_of(store.get("/index.html")), source);

    // The hash is worked out here from the page's own bytes: everything
    // between the module script's start tag and its end tag.
    const std::string start_tag = "<script type=\"module\">";
    const std::size_t begin = source.find(start_tag);
    ASSERT_NE(begin, std::string::npos);
    const std::size_t content = begin + start_tag.size();
    const std::size_t end = source.find("</script", content);
    ASSERT_NE(end, std::string::npos);
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(source.data() + content), end - content, digest);
    const std::string expected = "'sha256-" + encode_base64(std::span<const std::uint8_t>(digest, sizeof digest)) + "'";
    EXPECT_EQ(expected.size(), 53u);
    EXPECT_EQ(store.script_hashes("/index.html"), std::vector<std::string_view>{expected});
}

}  // namespace
}  // namespace lumek
