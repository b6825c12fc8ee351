// Reading WAV and FLAC files into samples, and the mono mix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audio/memory_budget.hpp"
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
// The samples are held against `memory`, which grows before they are
// allocated and afterwards holds what they and their mono mix take
// (memory_limit.hpp's decoded_bytes); when it cannot grow that far the
// decoding ends with "not enough memory to decode this file: ...". A WAV
// file's count is known from its header and length, so it is refused before
// any sample is read; a FLAC file's stream info only sizes the first
// allocation, and it is refused once the samples decoded outgrow the
// reservation.
Result<DecodedAudio> decode_audio_file(const std::string& path, AudioKind kind, MemoryReservation& memory);

// The same within a budget of its own of `budget_bytes`, or of the memory
// available now: for a caller that decodes alone (tests, tools). Jobs that
// may run side by side share the process's budget through the form above.
Result<DecodedAudio> decode_audio_file(const std::string& path, AudioKind kind, std::uint64_t budget_bytes);
Result<DecodedAudio> decode_audio_file(const std::string& path, AudioKind kind);

// The mean of each frame's channels, summed from -0.0 left to right in single
// precision and divided by the channel count (0 counted as 1); a short last
// frame still divides by the full count.
MonoSignal mix_to_mono(const DecodedAudio& audio);

// The same, made in place: the mono samples overwrite the interleaved ones at
// the front of their buffer, whose unused rest is handed back to the system,
// so the two forms are never held whole at once.
MonoSignal mix_to_mono(DecodedAudio&& audio);

}  // namespace lumek
