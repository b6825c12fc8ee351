// The hashes of lumek/audio/audio_hash.hpp, and the header line that opens
// every audio hash.
#pragma once

#include <cstdint>
#include <string>

#include "lumek/audio/audio_hash.hpp"
#include "util/sha256.hpp"

namespace lumek {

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
