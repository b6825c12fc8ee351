// Reading WAV and FLAC files into samples, and the mono mix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lumek/audio/signal.hpp"
#include "lumek/result.hpp"

namespace lumek {

// WAV for "wav"/"wave", FLAC for "flac" (ASCII case-insensitive extension of
// the path's last component); none otherwise. Looks only at the text.
std::optional<AudioKind> detect_audio_kind(std::string_view path);

// The whole stream, or one of "not a WAV file we can read: {}",
// "damaged WAV: {}", "not a FLAC file we can read: {}", "damaged FLAC: {}",
// or "not enough memory to decode this file: ..." when its samples do not
// fit in the memory available now. For a caller that decodes alone: the
// analysis jobs, which may run side by side, hold their samples in the
// process's one budget instead.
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
