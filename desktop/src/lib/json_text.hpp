// The one JSON reader and writer for everything the native side parses or
// writes (registry replies, License Manager replies, statements, answers).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace lumek {

// Exactly one JSON value with optional whitespace around it. Fails on anything
// after the value, on an empty text, on invalid UTF-8 and on arrays or objects
// nested 128 levels deep or deeper. The error text is a description followed
// by " at line L column C" (1-based line; the column where reading stopped).
Result<nlohmann::json> read_json(std::string_view text);

// Compact JSON: no whitespace, object keys in ascending byte order, the
// control characters escaped ("\b", "\t", "\n", "\f", "\r", else "\u00xx"),
// everything else (solidus, U+007F, non-ASCII) as UTF-8.
std::string write_json(const nlohmann::json& value);

// A string as a JSON string literal, with the same escaping as write_json.
std::string json_string_literal(std::string_view text);

}  // namespace lumek
