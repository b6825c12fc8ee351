// The readers' entry points of lumek/audio/audio_file.hpp, and what the
// analysis job adds to them: the file name of a path, and decoding held
// against a memory reservation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lumek/audio/audio_file.hpp"
#include "lumek/util/memory_budget.hpp"

namespace lumek {

// The path's last component when it is an ordinary name; none for "", "/",
// "." or a last component "..". Trailing "/" and "." components are skipped.
// Linux rules: only "/" separates, so "\" is an ordinary character. The
// name is the path's raw bytes, not checked for UTF-8.
std::optional<std::string> file_name_of(std::string_view path);

// decode_audio_file with the samples held against `memory`, which grows
// before they are allocated and afterwards holds what they and their mono
// mix take (decoded_bytes of decoded_samples.hpp); when it cannot grow that
// far the decoding ends with "not enough memory to decode this file: ...". A
// WAV file's count is known from its header and length, so it is refused
// before any sample is read; a FLAC file's stream info only sizes the first
// allocation, and it is refused once the samples decoded outgrow the
// reservation.
Result<DecodedAudio> decode_audio_file(const std::string& path, AudioKind kind, MemoryReservation& memory);

// The same within a budget of its own of `budget_bytes`.
Result<DecodedAudio> decode_audio_file(const std::string& path, AudioKind kind, std::uint64_t budget_bytes);

}  // namespace lumek
