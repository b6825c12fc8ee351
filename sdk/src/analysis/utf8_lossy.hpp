// Bytes as valid UTF-8 text: each maximal ill-formed subsequence becomes one
// U+FFFD, as the Unicode Standard recommends for converting unknown bytes.
#pragma once

#include <string>
#include <string_view>

namespace lumek {

std::string to_utf8_lossy(std::string_view bytes);

}  // namespace lumek
