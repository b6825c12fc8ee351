#include <gtest/gtest.h>

#include <string_view>

#include "fingerprint/fingerprint.hpp"
#include "fingerprint/iscc.hpp"

namespace lumek {
namespace {

// RFC 4648 base32 without padding, back to bytes (whole bytes only).
std::vector<std::uint8_t> decode_base32(std::string_view text) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::vector<std::uint8_t> bytes;
    std::uint32_t buffer = 0;
    int held = 0;
    for (char c : text) {
        const auto value = alphabet.find(c);
        EXPECT_NE(value, std::string_view::npos) << c;
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        held += 5;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<std::uint8_t>(buffer >> held));
        }
    }
    return bytes;
}

std::vector<std::uint8_t> code_bytes(const std::string& code) {
    EXPECT_EQ(code.size(), 21u);
    EXPECT_EQ(code.substr(0, 8), "ISCC:EIA");
    return decode_base32(std::string_view(code).substr(5));
}

TEST(IsccAudioCode, KnownCodes) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> words;
        const char* code;
    };
    const Case cases[] = {
        {"no words", {}, "ISCC:EIAQAAAAAAAAAAAA"},
        {"15 and 240", {15, 240}, "ISCC:EIAQAAAA74AAAAAP"},
        {"silence", std::vector<std::int32_t>(24, 627964279), "ISCC:EIASK3PZO4SW36LX"},
    };
    for (const Case& c : cases) EXPECT_EQ(compute_iscc_audio_code(c.words), c.code) << c.name;
}

TEST(IsccAudioCode, BytesOfHeaderAndBothSimhashes) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        std::vector<std::int32_t> words;
        Bytes bytes;
    };
    const Case cases[] = {
        {"one word", {0x01234567}, {0x22, 0x01, 0x01, 0x23, 0x45, 0x67, 0x01, 0x23, 0x45, 0x67}},
        {"sign bit", {-1}, {0x22, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"two words: or, then the first", {15, 240}, {0x22, 0x01, 0, 0, 0, 0xFF, 0, 0, 0, 0x0F}},
        // Four words: a bit in two of them is set, a bit in one is not; the
        // first quarter is the first word alone.
        {"half counts", {0x3, 0x1, 0x4, 0x8}, {0x22, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x03}},
        // Five words: the threshold is 2.5, so three are needed; the first
        // quarter holds two words (threshold 1.0, an OR).
        {"odd count", {0x1, 0x2, 0x1, 0x1, 0x2}, {0x22, 0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x03}},
    };
    for (const Case& c : cases) EXPECT_EQ(code_bytes(compute_iscc_audio_code(c.words)), c.bytes) << c.name;
}

TEST(IsccAudioCode, FirstQuarterOf24And25Words) {
    // Bit 1 set in words 0, 1 and 2 only: that is half of a 6-word quarter
    // (24 words) and so set, but less than half of a 7-word one (25 words).
    for (const auto& [n, quarter_byte] : {std::pair{24u, 0x02}, std::pair{25u, 0x00}}) {
        std::vector<std::int32_t> words(n, 0);
        words[0] = words[1] = words[2] = 0x2;
        const auto bytes = code_bytes(compute_iscc_audio_code(words));
        EXPECT_EQ(bytes[5], 0x00) << n;
        EXPECT_EQ(bytes[9], quarter_byte) << n;
    }
}

TEST(IsccParts, DivideIntoParts) {
    struct Case {
        std::size_t n, k;
        std::vector<std::size_t> sizes;
    };
    const Case cases[] = {
        {0, 4, {0, 0, 0, 0}}, {1, 4, {1, 0, 0, 0}},  {3, 4, {1, 1, 1, 0}},
        {24, 4, {6, 6, 6, 6}}, {25, 4, {7, 6, 6, 6}}, {27, 4, {7, 7, 7, 6}},
        {5, 1, {5}},
    };
    for (const Case& c : cases) {
        std::vector<Digest> items(c.n);
        for (std::size_t j = 0; j < c.n; ++j) items[j] = {0, 0, 0, static_cast<std::uint8_t>(j)};
        const auto parts = divide_into_parts(items, c.k);
        ASSERT_EQ(parts.size(), c.k);
        std::size_t next = 0;
        for (std::size_t p = 0; p < c.k; ++p) {
            EXPECT_EQ(parts[p].size(), c.sizes[p]) << c.n << " into " << c.k << ", part " << p;
            for (const Digest& d : parts[p]) EXPECT_EQ(d[3], next++);  // in order, no gaps
        }
        EXPECT_EQ(next, c.n);
    }
}

TEST(IsccParts, SimhashAndJoin) {
    const std::vector<Digest> digests = {{0x80, 0, 0, 1}, {0x80, 0, 0, 2}, {0, 0, 0, 3}, {0, 1, 0, 0}};
    EXPECT_EQ(simhash_digests(digests), (Digest{0x80, 0, 0, 3}));
    const std::vector<Digest> parts = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    EXPECT_EQ(join_parts(parts), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
}  // namespace lumek
