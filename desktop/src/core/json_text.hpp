// The one JSON reader and writer of the native side: everything it parses or
// writes (registry replies, License Manager replies, statements, answers, and
// the arguments of page calls) goes through here.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumek/result.hpp"

namespace lumek {

// Exactly one JSON value with optional whitespace around it. Fails on anything
// after the value, on an empty text, on invalid UTF-8, a lone surrogate escape,
// a byte order mark, numbers beyond the double range, and on arrays or objects
// nested 128 levels deep or deeper. The error text is a description followed by " at line L column C"
// (1-based line; C is the 1-based byte column where reading stopped, one past
// the last byte at the end of the text), e.g. "trailing characters at line 1
// column 3". Integers are kept exactly up to the unsigned 64-bit maximum;
// "-0" reads as the floating-point negative zero.
Result<nlohmann::json> read_json(std::string_view text);

// Compact JSON: no whitespace, object keys in ascending byte order, the
// control characters escaped ("\b", "\t", "\n", "\f", "\r", else "\u00xx"),
// everything else (solidus, U+007F, non-ASCII) as UTF-8. Strings that are not
// valid UTF-8 get U+FFFD for each bad sequence; non-finite doubles are null.
// Writes a value of any depth without recursion.
std::string write_json(const nlohmann::json& value);

// A copy of `value` made without recursion, so of any depth; the library's
// own copy recurses once per level.
nlohmann::json copy_json(const nlohmann::json& value);

// A string as a JSON string literal, with the same escaping as write_json.
std::string json_string_literal(std::string_view text);

// A double as the shortest decimal text that reads back as the same value:
// plain notation for decimal exponents -5 to 15 (180.0, 12.5, 0.00001,
// 1000000000000000.0), else exponent notation (1e+16, 5.2e-6); zero is 0.0.
// Not a number and the infinities give "null".
std::string json_number_text(double value);

}  // namespace lumek
