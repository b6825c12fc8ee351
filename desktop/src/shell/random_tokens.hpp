// Per-run secrets from the operating system's random source.
#pragma once

#include <string>
#include <string_view>

#include "lumek/result.hpp"

namespace lumek {

// 16 random bytes as 32 lower-case hex digits: the key every page call must
// carry. Made once per run.
Result<std::string> make_invoke_key();

// 16 random bytes in standard base64: a style nonce, fresh for every serve.
Result<std::string> make_style_nonce();

// Compares in time that depends only on the lengths, so a caller cannot
// find the key a character at a time.
bool same_secret(std::string_view expected, std::string_view offered);

}  // namespace lumek
