// The file hash and the audio hash: lower-case hex SHA-256 texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio/sha256.hpp"
#include "result.hpp"

namespace lumek {

// SHA-256 of the file's bytes; "cannot open {}: {}" or "cannot read {}: {}".
Result<std::string> hash_file(const std::string& path);

// None for a file without AudioKind (not opened); otherwise the AudioHash or
// one of the four decoder texts.
Result<std::optional<std::string>> hash_audio_file(const std::string& path);

// The line that opens every audio hash, so that the same samples at another
// rate or channel count hash differently.
struct AudioHashHeader {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;

    // "lumek-audio-1 <rate> <channels>\n", e.g. "lumek-audio-1 44100 2\n".
    std::string text() const;
};

// A fresh state that has absorbed the header; the samples follow, each as a
// little-endian 32-bit integer on the full scale.
Sha256 begin_audio_hash(std::uint32_t sample_rate, std::uint16_t channels);

}  // namespace lumek
