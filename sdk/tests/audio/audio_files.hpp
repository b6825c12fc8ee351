// Real files for the tests: a temporary folder, WAV files assembled byte by
// byte, and FLAC files made by libFLAC's own encoder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.hpp"

namespace lumek::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder, removed with everything in it when the object goes.
Bytes read_bytes(const std::string& path);

// Little-endian sample bytes.
Bytes le16(const std::vector<std::int32_t>& values);
Bytes le24(const std::vector<std::int32_t>& values);
Bytes le32(const std::vector<std::int32_t>& values);
Bytes le_float(const std::vector<float>& values);
Bytes le_double(const std::vector<double>& values);

enum class FmtSize { Plain16 = 16, Extended18 = 18, Extensible40 = 40 };

// The format chunk's fields; block alignment and byte rate follow from the
// others unless set.
struct WavFormat {
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 44100;
    std::uint16_t bits = 16;
    std::optional<std::uint16_t> block_align = std::nullopt;
    std::optional<std::uint32_t> byte_rate = std::nullopt;
    FmtSize fmt_size = FmtSize::Plain16;
    // For a 40-byte chunk.
    std::uint16_t valid_bits = 0;
    std::uint16_t sub_format = 1;
};

struct Chunk {
    std::string id;
    Bytes body;
};

// RIFF, WAVE, the format chunk, then `before_data` chunks (each padded to an
// even length), then the data chunk with `data`. declared_data_size, when
// set, replaces the data chunk's length field.
Bytes wav_file(const WavFormat& format, const Bytes& data, const std::vector<Chunk>& before_data = {},
               std::optional<std::uint32_t> declared_data_size = std::nullopt);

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
