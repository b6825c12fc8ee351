/*
 * Tests AssetStore against a fixture table. The table holds contents compressed with
 * packing::brotli_compress, streams damaged in three different ways, and script hashes for each
 * page. Each test builds a fresh store from the fixture's vectors. get is checked for exact-key
 * lookup and whole decoding, entries for stored order and compressed bytes, and script_hashes for
 * the global hashes coming before the page's own.
 */
#include "shell/asset_store.hpp"

#include <gtest/gtest.h>

#include <string>

#include "asset_packing.hpp"

namespace lumek {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Uses EXPECT rather than ASSERT because ASSERT macros can only be used in functions returning
// void.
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
        // Size 3 * 4096 + 17 = 12305 bytes: three full steps plus a partial one.
        std::uint32_t state = 12345;
        // Each byte is the top byte of a linear congruential sequence from a fixed seed, so the
        // content is the same every run but looks random enough that brotli mostly stores it.
        for (auto& b : big) b = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 24);
        stored_page = compress(page);
        stored_big = compress(big);
        stored_empty = compress({});
        // Brotli carries no checksum: a flipped byte inside stored (random)
        // data just changes the content, so the damage goes into the coded
        // part of a stream of compressible text.
        broken = compress(bytes_of(std::string(2000, 'a') + std::string(2000, 'b')));
        // Starts at index 1, so the first byte is kept and every later byte is flipped.
        for (std::size_t i = 1; i < broken.size(); ++i) broken[i] ^= 0x5a;
        // The last 9 bytes of a valid stream are dropped, so the stream ends early.
        cut.assign(stored_big.begin(), stored_big.begin() + static_cast<long>(stored_big.size() - 9));
        // The order matters: the entries test expects "/fonts/Big.ttf" at index 1.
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
    // Each key differs from a stored one by one character, its case, a slash or its emptiness; all
    // must miss, so no normalising is expected.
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
    // Compares the compressed bytes as stored, not the decoded content.
    EXPECT_TRUE(std::equal(s.entries()[1].stored.begin(), s.entries()[1].stored.end(), stored_big.begin(), stored_big.end()));
}

TEST_F(SmallTable, ScriptHashesAreTheGlobalOnesThenThePagesOwn) {
    const AssetStore s = store();
    EXPECT_EQ(s.script_hashes("/index.html"),
              (std::vector<std::string_view>{"'sha256-all'", "'sha256-one'", "'sha256-two'"}));
    // A page with no hashes of its own gets only the global ones.
    EXPECT_EQ(s.script_hashes("/fonts/Big.ttf"), std::vector<std::string_view>{"'sha256-all'"});
}

}  // namespace
}  // namespace lumek
