// The file hash and the audio hash: lower-case hex SHA-256 texts.
#pragma once

#include <optional>
#include <string>

#include "lumek/result.hpp"

namespace lumek {

// SHA-256 of the file's bytes; "cannot open {}: {}" or "cannot read {}: {}".
Result<std::string> hash_file(const std::string& path);

// None for a file without AudioKind (not opened); otherwise the AudioHash or
// one of the four decoder texts.
Result<std::optional<std::string>> hash_audio_file(const std::string& path);

}  // namespace lumek
