// Standard base64 (RFC 4648 section 4, "=" padding), both directions.
//
// The decoder is strict on purpose: signatures and keys from the registry are
// accepted only in their one canonical text, so anything a lenient decoder
// would forgive (blanks, line breaks, the URL-safe letters, missing or surplus
// padding, non-zero unused bits) makes it give nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumek {

std::string encode_base64(std::span<const std::uint8_t> bytes);

std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}  // namespace lumek
