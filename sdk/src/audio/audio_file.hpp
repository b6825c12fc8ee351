// Reading WAV and FLAC files into samples, and the mono mix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audio/signal.hpp"
#include "result.hpp"

namespace lumek {

// WAV for "wav"/"wave", FLAC for "flac" (ASCII case-insensitive extension of
// the path's last component); none otherwise. Looks only at the text.
std::optional<AudioKind> detect_audio_kind(std::string_view path);

// The path's last component when it is an ordinary name; none for "", "/",
// "." or a last component "..". Trailing "/" and "." components are skipped.
// Linux rules: only "/" separates, so "\" is an ordinary character. The
// name is the path's raw bytes, not checked for UTF-8.
std::optional<std::string> file_name_of(std::string_view path);

// The whole stream, or one of "not a WAV file we can read: {}",
// "damaged WAV: {}", "not a FLAC file we can read: {}", "damaged FLAC: {}".
// A stream whose samples and their mono mix would not fit in the memory this
// process can still take is refused before they are allocated, with
// "not enough memory to decode this file: ..." (see memory_limit.hpp).
Result<DecodedAudio> decode_audio_file(const std::string& path, AudioKind kind);

// The same within a given memory budget, in bytes.
Result<DecodedAudio> decode_audio_file(const std::string& path, AudioKind kind, std::uint64_t budget_bytes);

// The mean of each frame's channels, summed from -0.0 left to right in single
// precision and divided by the channel count (0 counted as 1); a short last
// frame still divides by the full count.
MonoSignal mix_to_mono(const DecodedAudio& audio);

// The same, made in place: the mono samples overwrite the interleaved ones at
// the front of their buffer, whose unused rest is handed back to the system,
// so the two forms are never held whole at once.
MonoSignal mix_to_mono(DecodedAudio&& audio);

}  // namespace lumek
