#include "shell/content_policy.hpp"

#include <gtest/gtest.h>

#include "shell/ipc_protocol.hpp"

namespace lumek {
namespace {

TEST(ContentPolicy, TheFourDirectivesInOrder) {
    EXPECT_EQ(base_content_security_policy(kIpcOrigin),
              "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; "
              "connect-src 'self' ipc: ipc://localhost");
}

TEST(ContentPolicy, CompletionAddsTheHashesAndTheNonceWhereTheyBelong) {
    const std::string base = base_content_security_policy(kIpcOrigin);
    const std::string_view hashes[] = {"'sha256-AAA='", "'sha256-BBB='"};
    EXPECT_EQ(complete_content_security_policy(base, hashes, "n0nce+/="),
              "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-n0nce+/='; "
              "script-src 'self' 'wasm-unsafe-eval' 'sha256-AAA=' 'sha256-BBB='; connect-src 'self' ipc: ipc://localhost");
    // Nothing to add leaves the policy as it was.
    EXPECT_EQ(complete_content_security_policy(base, {}, ""), base);
}

TEST(ContentPolicy, AMissingDirectiveStartsFromDefaultSrc) {
    // Adding a bare "script-src 'sha256-...'" would take away the 'self' that
    // default-src gave scripts.
    const std::string_view hashes[] = {"'sha256-AAA='"};
    EXPECT_EQ(complete_content_security_policy(" default-src 'self' ; img-src data:;", hashes, "N"),
              "default-src 'self'; img-src data:; script-src 'self' 'sha256-AAA='; style-src 'self' 'nonce-N'");
    EXPECT_EQ(complete_content_security_policy("img-src data:", hashes, ""), "img-src data:; script-src 'sha256-AAA='");
}

TEST(StyleNonce, ReplacesThePlaceholderOfStyleTagsOnly) {
    const std::string page =
        "<head><style nonce=\"LUMEK_STYLE_NONCE\">p{}</style></head>"
        "<script type=\"module\">const s = '<style nonce=\"LUMEK_STYLE_NONCE\">';</script>";
    // The script's text is the same afterwards (its hash still holds), even
    // though it contains the placeholder inside a string.
    EXPECT_EQ(put_style_nonce(page, "abc"),
              "<head><style nonce=\"abc\">p{}</style></head>"
              "<script type=\"module\">const s = '<style nonce=\"LUMEK_STYLE_NONCE\">';</script>");
    EXPECT_EQ(put_style_nonce("<p>LUMEK_STYLE_NONCE</p><style media=\"x\">", "abc"),
              "<p>LUMEK_STYLE_NONCE</p><style media=\"x\">");
    EXPECT_EQ(put_style_nonce("<style id=\"a\" nonce=\"LUMEK_STYLE_NONCE\">a</style><style nonce=\"LUMEK_STYLE_NONCE\">",
                              "Z"),
              "<style id=\"a\" nonce=\"Z\">a</style><style nonce=\"Z\">");
}

}  // namespace
}  // namespace lumek
