// The sample containers that flow from the readers to the fingerprint.
#pragma once

#include <cstdint>
#include <vector>

namespace lumek {

// How a file is read natively, decided from its name alone.
enum class AudioKind { Wav, Flac };

enum class SampleFormat { Integer, Float };

// A whole stream as its reader delivered it, every sample as a float,
// interleaved (frame after frame, channel 0 first within a frame).
struct DecodedAudio {
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits_per_sample = 0;
    SampleFormat sample_format = SampleFormat::Integer;
    std::vector<float> samples;
};

// One value per frame: the mean of the frame's channels.
struct MonoSignal {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;
};

}  // namespace lumek
