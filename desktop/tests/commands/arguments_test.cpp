/*
 * Runs the four argument readers (text, text or null, list of texts, any JSON value) over JSON
 * payloads and byte payloads. call builds the carried arguments, and read turns a success into its
 * JSON text and a failure into "error: " plus the reader's message. That way one table of expected
 * strings covers both outcomes, including the exact error wording.
 */
#include "commands/arguments.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_text.hpp"

namespace lumek {
namespace {

using nlohmann::json;

// Selects which reader read calls.
enum class Kind { Text, TextOrNull, TextList, Any };

// The arguments: a JSON text, or raw bytes when it is "<bytes>".
InvokeArguments call(const std::string& arguments) {
    // Starts as a byte payload so that "<bytes>" keeps it; any other text replaces it with the
    // parsed JSON, so test texts must be valid JSON.
    InvokeArguments carried = std::vector<std::uint8_t>{1, 2, 3};
    if (arguments != "<bytes>") carried = read_json(arguments).value();
    return carried;
}

// What one read gives, as one comparable text.
std::string read(Kind kind, const std::string& arguments, std::string_view command = "inspect",
                 std::string_view key = "path") {
    const InvokeArguments carried = call(arguments);
    switch (kind) {
        case Kind::Text: {
            auto value = read_text_argument(carried, command, key);
            // Quoting the result keeps an empty string ("") apart from a missing value or an
            // error.
            return value ? json_string_literal(*value) : "error: " + value.error();
        }
        case Kind::TextOrNull: {
            auto value = read_text_or_null_argument(carried, command, key);
            if (!value) return "error: " + value.error();
            // A null or absent value prints "none", which cannot be confused with the quoted empty
            // string.
            return *value ? json_string_literal(**value) : "none";
        }
        case Kind::TextList: {
            auto value = read_text_list_argument(carried, command, key);
            return value ? write_json(json(*value)) : "error: " + value.error();
        }
        case Kind::Any: {
            auto value = read_any_argument(carried, command, key);
            return value ? write_json(*value) : "error: " + value.error();
        }
    }
    // Returned only for a Kind outside the four handled above.
    return "?";
}

// These expected texts use command "inspect" and key "path", the defaults of read.
constexpr const char* kMissing = "error: invalid args `path` for command `inspect`: command inspect missing required key path";
constexpr const char* kBytes =
    "error: invalid args `path` for command `inspect`: command inspect expected a value for key path but the IPC "
    "call used a bytes payload";

// Builds the type-mismatch text from how the found value is described and which type was wanted.
std::string invalid(const std::string& found, const std::string& wanted) {
    return "error: invalid args `path` for command `inspect`: invalid type: " + found + ", expected " + wanted;
}

TEST(ArgumentDecoder, ReadsEachKindFromEachKindOfValue) {
    struct Case {
        Kind kind;
        std::string arguments;
        std::string expected;
    };
    // Describes a found string the way the reader does: in JSON escaping, with the quote, the
    // backslash and the newline escaped.
    const std::string string_found = R"(string "a\"b\\c\n")";
    // Key lookup is exact and case-sensitive, and arguments that are not an object count as a
    // missing key. For text or null, a missing key or a non-object gives "none". In a list, a bad
    // element is reported against "a string". Any re-serialises its value, printing -0 as -0.0 and
    // sorting object keys.
    const Case cases[] = {
        // text
        {Kind::Text, R"({"path":"/music/a.wav"})", R"("/music/a.wav")"},
        {Kind::Text, R"({"path":""})", R"("")"},
        {Kind::Text, R"({})", kMissing},
        {Kind::Text, R"({"Path":"x","path ":"y"})", kMissing},
        {Kind::Text, R"(["/music/a.wav"])", kMissing},
        {Kind::Text, R"("path")", kMissing},
        {Kind::Text, R"({"path":null})", invalid("null", "a string")},
        {Kind::Text, R"({"path":true})", invalid("boolean `true`", "a string")},
        {Kind::Text, R"({"path":false})", invalid("boolean `false`", "a string")},
        {Kind::Text, R"({"path":5})", invalid("integer `5`", "a string")},
        {Kind::Text, R"({"path":-3})", invalid("integer `-3`", "a string")},
        {Kind::Text, R"({"path":18446744073709551615})", invalid("integer `18446744073709551615`", "a string")},
        {Kind::Text, R"({"path":1.5})", invalid("floating point `1.5`", "a string")},
        {Kind::Text, R"({"path":2.0})", invalid("floating point `2.0`", "a string")},
        {Kind::Text, R"({"path":["a"]})", invalid("sequence", "a string")},
        {Kind::Text, R"({"path":{"a":1}})", invalid("map", "a string")},
        {Kind::Text, "<bytes>", kBytes},
        // text or null
        {Kind::TextOrNull, R"({"path":"abc"})", R"("abc")"},
        {Kind::TextOrNull, R"({"path":""})", R"("")"},
        {Kind::TextOrNull, R"({"path":null})", "none"},
        {Kind::TextOrNull, R"({})", "none"},
        {Kind::TextOrNull, R"([1,2])", "none"},
        {Kind::TextOrNull, R"({"path":false})", invalid("boolean `false`", "a string")},
        {Kind::TextOrNull, R"({"path":7})", invalid("integer `7`", "a string")},
        {Kind::TextOrNull, R"({"path":0.25})", invalid("floating point `0.25`", "a string")},
        {Kind::TextOrNull, R"({"path":[]})", invalid("sequence", "a string")},
        {Kind::TextOrNull, R"({"path":{}})", invalid("map", "a string")},
        {Kind::TextOrNull, "<bytes>", kBytes},
        // list of texts
        {Kind::TextList, R"({"path":["b","a","b"]})", R"(["b","a","b"])"},
        {Kind::TextList, R"({"path":[]})", "[]"},
        {Kind::TextList, R"({})", kMissing},
        {Kind::TextList, R"(null)", kMissing},
        {Kind::TextList, R"({"path":null})", invalid("null", "a sequence")},
        {Kind::TextList, R"({"path":true})", invalid("boolean `true`", "a sequence")},
        {Kind::TextList, R"({"path":1})", invalid("integer `1`", "a sequence")},
        {Kind::TextList, R"({"path":"a\"b\\c\n"})", invalid(string_found, "a sequence")},
        {Kind::TextList, R"({"path":"\u0001/\u00e9"})", invalid("string \"\\u0001/\xC3\xA9\"", "a sequence")},
        {Kind::TextList, R"({"path":{"0":"a"}})", invalid("map", "a sequence")},
        {Kind::TextList, R"({"path":["a",1]})", invalid("integer `1`", "a string")},
        {Kind::TextList, R"({"path":["a",null]})", invalid("null", "a string")},
        {Kind::TextList, R"({"path":[["a"]]})", invalid("sequence", "a string")},
        {Kind::TextList, "<bytes>", kBytes},
        // any JSON value
        {Kind::Any, R"({"path":null})", "null"},
        {Kind::Any, R"({"path":false})", "false"},
        {Kind::Any, R"({"path":-0})", "-0.0"},
        {Kind::Any, R"({"path":"a\"b\\c\n"})", R"("a\"b\\c\n")"},
        {Kind::Any, R"({"path":{"z":[1,{}],"a":"x"}})", R"({"a":"x","z":[1,{}]})"},
        {Kind::Any, R"({})", kMissing},
        {Kind::Any, R"(7)", kMissing},
        {Kind::Any, "<bytes>", kBytes},
    };
    // The kind is printed as its number, which identifies the table row when a case fails.
    for (const Case& c : cases) {
        EXPECT_EQ(read(c.kind, c.arguments), c.expected) << static_cast<int>(c.kind) << " " << c.arguments;
    }
}

// The command and key passed in appear in every error text, and a text-or-null read of a different
// key gives "none".
TEST(ArgumentDecoder, GivesTheCommandsOwnTexts) {
    EXPECT_EQ(read(Kind::TextList, R"({"fingerprint":"AAAA"})", "lookup", "hashes"),
              "error: invalid args `hashes` for command `lookup`: command lookup missing required key hashes");
    EXPECT_EQ(read(Kind::TextList, R"({"hashes":["ab",1]})", "lookup", "hashes"),
              "error: invalid args `hashes` for command `lookup`: invalid type: integer `1`, expected a string");
    EXPECT_EQ(read(Kind::TextOrNull, R"({"hashes":[]})", "lookup", "fingerprint"), "none");
    EXPECT_EQ(read(Kind::Text, R"({"path":"/a.wav"})", "register", "title"),
              "error: invalid args `title` for command `register`: command register missing required key title");
    EXPECT_EQ(read(Kind::Any, R"({"title":"t"})", "register", "reservation"),
              "error: invalid args `reservation` for command `register`: command register missing required key "
              "reservation");
    EXPECT_EQ(read(Kind::Text, R"({"path":5})", "inspect", "path"),
              "error: invalid args `path` for command `inspect`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(read(Kind::Text, R"({"path":null})", "inspect", "path"),
              "error: invalid args `path` for command `inspect`: invalid type: null, expected a string");
    EXPECT_EQ(read(Kind::Text, "<bytes>", "read_audio", "path"),
              "error: invalid args `path` for command `read_audio`: command read_audio expected a value for key path "
              "but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace lumek
