/*
 * Checks that parse_semantic_version accepts well-formed version texts and rejects malformed ones,
 * naming the input in each error. It also checks that build_app_context reads the program's own
 * version and builds the default window icon at the size passed in. The icon case falls back to 32
 * for sides that are not positive, and gives no icon when there are no images.
 */
#include "app/version.hpp"

#include <gtest/gtest.h>

#include "app/built_in_context.hpp"
#include "app/embedded.hpp"

namespace lumek {
namespace {

TEST(Version, GoodTexts) {
    struct Case {
        const char* text;
        SemanticVersion version;
    };
    // Pre-release and build identifiers are split at dots, and hyphens inside them are kept. Build
    // identifiers may have leading zeros ("001"), and the largest 64-bit value is a valid major
    // part.
    const Case cases[] = {
        {"0.1.0", {0, 1, 0, {}, {}}},
        {"1.2.3-rc.1+build.5", {1, 2, 3, {"rc", "1"}, {"build", "5"}}},
        {"1.0.0-alpha-1.x-y", {1, 0, 0, {"alpha-1", "x-y"}, {}}},
        {"1.0.0+001.sha-5114f85", {1, 0, 0, {}, {"001", "sha-5114f85"}}},
        {"10.20.30-0.3.7", {10, 20, 30, {"0", "3", "7"}, {}}},
        {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, {}, {}}},
    };
    for (const Case& c : cases) {
        auto parsed = parse_semantic_version(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.version) << c.text;
    }
}

TEST(Version, BadTexts) {
    // Rejected: missing or extra parts, leading zeros in a core or numeric pre-release part, an
    // empty identifier, non-ASCII or underscore characters, surrounding spaces, a "v" prefix, a
    // sign, and one past the 64-bit maximum.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+", "1.2.3-01",
                             "1.2.3-a..b", "1.2.3-é", "1.2.3+a_b", " 1.2.3", "1.2.3 ", "v1.2.3", "1.-2.3", "a.b.c",
                             "18446744073709551616.0.0"}) {
        auto parsed = parse_semantic_version(text);
        EXPECT_FALSE(parsed.ok()) << '"' << text << '"';
        if (!parsed.ok()) {
            // The error text must contain the rejected input in double quotes, so even the empty
            // text shows up as "".
            EXPECT_NE(parsed.error().find(std::string("\"") + text + "\""), std::string::npos) << parsed.error();
        }
    }
}

TEST(AppContext, TheProgramsVersionParsesAndTheIconFallsBackTo32) {
    // Both reported sides are not positive, so each falls back to 32 through large_icon_side.
    auto context = build_app_context(front_end_assets(), window_icon_images(), IconSize{0, -3});
    ASSERT_TRUE(context.ok()) << context.error();
    EXPECT_EQ(context->version, (SemanticVersion{0, 1, 0, {}, {}}));
    ASSERT_TRUE(context->default_window_icon.has_value());
    EXPECT_EQ(context->default_window_icon->width, 32);
    EXPECT_EQ(context->default_window_icon->height, 32);
    // Without images there is simply no icon.
    auto bare = build_app_context(front_end_assets(), {}, IconSize{32, 32});
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare->default_window_icon.has_value());
}

}  // namespace
}  // namespace lumek
