// Real files for the audio and analysis tests: beside the temporary folder
// and the WAV files of tests/support, FLAC files made by libFLAC's own
// encoder, and a test signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "wav_files.hpp"

namespace lumek::test {

struct FlacFormat {
    std::uint32_t channels = 2;
    std::uint32_t bits = 16;
    std::uint32_t sample_rate = 44100;
    std::uint32_t block_size = 256;
};

// Encodes interleaved samples with libFLAC into `path`.
void write_flac(const std::string& path, const FlacFormat& format, const std::vector<std::int32_t>& interleaved);

// Offsets within a FLAC file as libFLAC writes it: the marker, then the
// stream info block first.
constexpr std::size_t flac_stream_info_offset = 8;
void set_flac_sample_rate(Bytes& file, std::uint32_t rate);
void set_flac_total_frames(Bytes& file, std::uint64_t frames);
void set_flac_channels_and_bits(Bytes& file, std::uint32_t channels, std::uint32_t bits);
// Where the first frame begins: after the marker and every metadata block.
std::size_t flac_first_frame_offset(const Bytes& file);

// A deterministic, busy test signal in the range of `bits`.
std::vector<std::int32_t> test_signal(std::size_t samples, std::uint32_t bits, std::uint32_t seed = 1);

}  // namespace lumek::test
