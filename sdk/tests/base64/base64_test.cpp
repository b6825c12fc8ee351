#include "lumek/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace lumek {
namespace {

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, RoundTripsEveryRemainderLength) {
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(encode_base64(bytes(plain)), encoded);
        EXPECT_EQ(decode_base64_strict(encoded), std::optional(bytes(plain))) << encoded;
    }
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(decode_base64_strict(encode_base64(all)), std::optional(all));
}

// Each of these would decode to the bytes of a canonical text under a lenient
// decoder; the strict one gives nothing.
TEST(Base64, StrictDecoderRefusesEveryOtherForm) {
    const char* refused[] = {
        "Zg",          // padding missing
        "Zg=",         // padding short
        "Zg===",       // surplus padding
        "Zm8==",       // surplus padding after two bytes
        "====",        // padding alone
        "Z===",        // one letter
        "Zg==Zm8=",    // padding inside
        "Zm=v",        // "=" among the letters
        "Zh==",        // unused bits not zero (one byte)
        "Zm9=",        // unused bits not zero (two bytes)
        "Zm9v ",       // trailing blank
        " Zm9v",       // leading blank
        "Zm9v\nYmFy",  // line break
        "Zm9v\r\n",    // line end
        "-_8A",        // URL-safe letters
        "Zm\xc3\xa9",  // non-ASCII
    };
    for (const char* text : refused) EXPECT_EQ(decode_base64_strict(text), std::nullopt) << text;
    EXPECT_EQ(decode_base64_strict(std::string_view("Zm9\0", 4)), std::nullopt);
    EXPECT_EQ(decode_base64_strict("+/8A"), std::optional(std::vector<std::uint8_t>{0xfb, 0xff, 0x00}));
}

}  // namespace
}  // namespace lumek
