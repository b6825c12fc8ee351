/*
 * Checks the JSON layer. read_json takes exactly one value and reports a fault as a message with a
 * line and column. write_json gives compact text with object keys in byte order, and copy_json
 * duplicates values kind for kind. json_number_text gives the shortest form that reads back as the
 * same double. Text a million brackets deep must be refused, and values 100,000 levels deep must
 * be written and copied, without the stack running out.
 */
#include "core/json_text.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "deep_json.hpp"

namespace lumek {
namespace {

using nlohmann::json;

// Depth n gives n opening then n closing brackets; depth 2 is "[[]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each level adds the five characters {"k": so the n-th opening brace sits at column 5(n-1)+1. For
// 128 levels that is column 636, where the depth fault is reported.
std::string nested_objects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "{\"k\":";
    text += "0";
    return text + std::string(depth, '}');
}

struct ReadCase {
    const char* label;
    std::string text;
    std::string expected;  // the value written back, or "error: " and the text
};

// Turns a read into one comparable string: the value written back by write_json, or the error text
// after "error: ".
std::string outcome(std::string_view text) {
    auto value = read_json(text);
    return value ? write_json(*value) : "error: " + value.error();
}

// The table fixes the exact message and position for each kind of fault. 127 nested levels are
// accepted and a 128th is refused. A number past the 64-bit range reads as a double rather than
// failing.
TEST(ReadJson, AcceptsOneValueAndNamesWhereAFaultStopsReading) {
    const ReadCase cases[] = {
        {"whitespace around", " \t\r\n{\"b\":[1,2],\"a\":\"x\"}\n ", R"({"a":"x","b":[1,2]})"},
        {"escapes decoded", R"("\u00e9\ud83c\udfb5\/\n")", "\"\xC3\xA9\xF0\x9F\x8E\xB5/\\n\""},
        {"u64 max", "18446744073709551615", "18446744073709551615"},
        {"past u64 max", "18446744073709551616", "1.8446744073709552e+19"},
        {"i64 min", "-9223372036854775808", "-9223372036854775808"},
        {"1.7e12", "1.7e12", "1700000000000.0"},
        {"127 levels", nested_arrays(127), nested_arrays(127)},
        {"brackets in strings are no nesting", "[\"" + std::string(300, '[') + "\"]",
         "[\"" + std::string(300, '[') + "\"]"},
        {"empty", "", "error: EOF while parsing a value at line 1 column 1"},
        {"only whitespace", "  \n ", "error: EOF while parsing a value at line 2 column 2"},
        {"trailing characters", "1 2", "error: trailing characters at line 1 column 3"},
        {"trailing on a later line", "[1]\n  x", "error: trailing characters at line 2 column 3"},
        {"cut short", "[1,", "error: EOF while parsing a value at line 1 column 4"},
        {"open list", "[1", "error: EOF while parsing a list at line 1 column 3"},
        {"open object", "{\"a\":1", "error: EOF while parsing an object at line 1 column 7"},
        {"open string", "\"abc", "error: EOF while parsing a string at line 1 column 5"},
        {"bad literal", "tru", "error: expected value at line 1 column 4"},
        {"comma before bracket", "[1,]", "error: expected value at line 1 column 4"},
        {"missing colon", "{\"a\" 1}", "error: expected `:` at line 1 column 6"},
        {"number key", "{1:2}", "error: key must be a string at line 1 column 2"},
        {"lone high surrogate", R"("\ud800")", "error: lone surrogate in hex escape at line 1 column 8"},
        {"high surrogate then letter", R"("\ud800\u0041")", "error: lone surrogate in hex escape at line 1 column 13"},
        {"lone low surrogate", R"("\udc00")", "error: lone surrogate in hex escape at line 1 column 7"},
        {"invalid UTF-8 byte", "\"\xFF\"", "error: invalid UTF-8 at line 1 column 2"},
        {"overlong UTF-8", "\"\xC0\xAF\"", "error: invalid UTF-8 at line 1 column 2"},
        {"truncated UTF-8", "\"\xC3\"", "error: invalid UTF-8 at line 1 column 3"},
        {"UTF-8 outside strings", "\xC3\xA9", "error: expected value at line 1 column 1"},
        {"byte order mark", "\xEF\xBB\xBF" "1", "error: expected value at line 1 column 1"},
        {"raw line feed in string", "\"a\nb\"", "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"fault named from the parser, not from the bytes", "\"surrogate\x01\"",
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {"number beyond double", "1e400", "error: number out of range at line 1 column 5"},
        {"128 levels of lists", nested_arrays(128), "error: recursion limit exceeded at line 1 column 128"},
        {"128 levels of objects", nested_objects(128), "error: recursion limit exceeded at line 1 column 636"},
        {"128 levels after a string", "[\"]]\"," + nested_arrays(127) + "]",
         "error: recursion limit exceeded at line 1 column 133"},
        {"a syntax fault before the depth limit wins", "[x" + nested_arrays(200),
         "error: expected value at line 1 column 2"},
        // A NUL byte is a character like any other: it ends nothing.
        {"NUL and more after an object", std::string("{\"a\":1}\0garbage", 15),
         "error: trailing characters at line 1 column 8"},
        {"NUL after a number", std::string("123\0", 4), "error: trailing characters at line 1 column 4"},
        {"NUL after whitespace on a later line", std::string("[1]\n \0", 6),
         "error: trailing characters at line 2 column 2"},
        {"NUL alone", std::string("\0", 1), "error: expected value at line 1 column 1"},
        {"NUL where a value should be", std::string("[1,\0]", 5), "error: expected value at line 1 column 4"},
        {"NUL where a colon should be", std::string("{\"a\"\0:1}", 8), "error: expected value at line 1 column 5"},
        {"NUL inside a string", std::string("\"a\0b\"", 5),
         "error: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    };
    // In "128 levels after a string", the prefix ["]]", takes six columns and opens level one. The
    // 127 brackets that follow reach level 128 at column 6 + 127 = 133, so the brackets inside the
    // string count for nothing.
    for (const ReadCase& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.label;
}

TEST(ReadJson, RefusesVeryDeepTextWithoutExhaustingTheStack) {
    const std::string deep(1'000'000, '[');
    // A million opening brackets give the same fault at column 128 as 128 levels do: reading stops
    // at the limit instead of going on through the text.
    EXPECT_EQ(outcome(deep), "error: recursion limit exceeded at line 1 column 128");
}

TEST(ReadJson, KeepsNumberKindsAtTheirLimits) {
    auto max = read_json("18446744073709551615");
    ASSERT_TRUE(max);
    EXPECT_TRUE(max->is_number_unsigned());
    EXPECT_EQ(max->get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());

    // A minus zero is no unsigned integer, and keeps its sign when written again.
    auto minus_zero = read_json("-0");
    ASSERT_TRUE(minus_zero);
    EXPECT_TRUE(minus_zero->is_number_float());
    EXPECT_TRUE(std::signbit(minus_zero->get<double>()));
    EXPECT_EQ(write_json(*minus_zero), "-0.0");

    auto zero = read_json("0");
    ASSERT_TRUE(zero);
    // Zero without a sign reads as unsigned, unlike -0.
    EXPECT_TRUE(zero->is_number_unsigned());

    auto big = read_json("1.7e12");
    ASSERT_TRUE(big);
    // An exponent makes the number a double even when its value is whole.
    EXPECT_TRUE(big->is_number_float());
    EXPECT_EQ(big->get<double>(), 1.7e12);
}

TEST(WriteJson, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    struct Case {
        std::string text;
        std::string literal;
    };
    const Case cases[] = {
        {std::string("\0", 1), R"("\u0000")"},
        {"\x01\x1F", R"("\u0001\u001f")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\"\\", R"("\"\\")"},
        {"/\x7F", "\"/\x7F\""},
        {"\xC3\xA9\xF0\x9F\x8E\xB5", "\"\xC3\xA9\xF0\x9F\x8E\xB5\""},
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_string_literal(c.text), c.literal);
        EXPECT_EQ(write_json(json(c.text)), c.literal);
    }
}

TEST(WriteJson, IsCompactWithKeysInByteOrder) {
    json value = json::object();
    value["\xC3\xA9"] = 1;
    value["b"] = json::array({true, nullptr, 1.5, -2});
    value["B"] = json::object({{"z", "1"}, {"a", "2"}});
    value["a"] = std::numeric_limits<double>::infinity();
    // Keys compare as bytes. "B" (0x42) comes before "a" and "b", and "é", whose first byte is
    // 0xC3, comes last. Infinity is written as null.
    EXPECT_EQ(write_json(value), "{\"B\":{\"a\":\"2\",\"z\":\"1\"},\"a\":null,\"b\":[true,null,1.5,-2],\"\xC3\xA9\":1}");

    auto back = read_json(write_json(value));
    ASSERT_TRUE(back);
    // Writing, reading back and writing again gives the same text, so the output is stable through
    // a round trip.
    EXPECT_EQ(write_json(*back), write_json(value));
}

TEST(WriteJson, WritesAndCopiesValuesOfAnyDepthWithoutExhaustingTheStack) {
    json deep = test::deep_lists(100'000);
    deep.push_back(json::object({{"b", std::string("\x01")}, {"a", -0.0}}));
    // The outermost list holds the other lists and then the object.
    const std::string expected =
        std::string(100'000, '[') + std::string(99'999, ']') + R"(,{"a":-0.0,"b":"\u0001"}])";
    // Compared with == inside EXPECT_TRUE, so a failure does not print two texts of some 200,000
    // characters. Writing and copying must both get through every level; the object's keys come
    // out sorted and -0.0 keeps its sign.
    EXPECT_TRUE(write_json(deep) == expected);
    EXPECT_TRUE(write_json(copy_json(deep)) == expected);
}

TEST(CopyJson, KeepsEveryKindAndOrder) {
    const auto value = read_json(R"({"z":[1,-2,1.5,-0.0,18446744073709551615,"s",true,null,{}],"a":{"k":[[]]}})");
    ASSERT_TRUE(value);
    const json copy = copy_json(*value);
    EXPECT_EQ(copy, *value);
    // The copy must keep the same number kinds, not just equal values: 1 stays unsigned, -2
    // signed, and -0.0 at index 3 keeps its sign.
    EXPECT_TRUE(copy.at("z").at(0).is_number_unsigned());
    EXPECT_TRUE(copy.at("z").at(1).is_number_integer());
    EXPECT_TRUE(std::signbit(copy.at("z").at(3).get<double>()));
    EXPECT_EQ(write_json(copy), write_json(*value));
}

TEST(JsonNumberText, WritesTheShortestRoundTripForm) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {180.0, "180.0"},
        {12.5, "12.5"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.00001, "0.00001"},
        {0.0000052, "5.2e-6"},
        {0.0000099, "9.9e-6"},
        {0.00123, "0.00123"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e15, "1000000000000000.0"},
        {123456789012345.6, "123456789012345.6"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1.2345678901234568e17, "1.2345678901234568e+17"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-12.5, "-12.5"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    // Whole numbers get a trailing ".0". Plain decimals cover 0.00001 up to below 1e16 and
    // exponents are used outside that range, so 0.00001 and 1e15 stay plain while 5.2e-6 and 1e+16
    // do not. Infinities and NaN become null.
    for (const Case& c : cases) EXPECT_EQ(json_number_text(c.value), c.text) << c.text;
}

TEST(JsonNumberText, ReadsBackAsTheSameDoubleWithAtMostSeventeenDigits) {
    // A fixed seed gives the same 100,000 patterns on every run.
    std::mt19937_64 bits(20240611);
    for (int i = 0; i < 100'000; ++i) {
        const std::uint64_t pattern = bits();
        double value;
        // Copies the random bits into a double, so any exponent and mantissa can come up,
        // subnormals included; infinities and NaNs are skipped.
        std::memcpy(&value, &pattern, sizeof value);
        if (!std::isfinite(value)) continue;
        const std::string text = json_number_text(value);
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        std::size_t digits = 0;
        bool leading = true;
        // Counts significant digits before any exponent, skipping the sign, the point and leading
        // zeros, so "0.00123" counts 3.
        for (char c : text.substr(0, text.find('e'))) {
            if (c < '0' || c > '9') continue;
            if (c != '0') leading = false;
            if (!leading) ++digits;
        }
        ASSERT_LE(digits, 17u) << text;
    }
}

}  // namespace
}  // namespace lumek
