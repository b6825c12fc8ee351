// WAV files assembled byte by byte, as the tests and benchmarks need them:
// any format chunk, chunks before the data, a data length that lies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumek::test {

using Bytes = std::vector<std::uint8_t>;

// The whole file; empty when it cannot be read.
Bytes read_bytes(const std::string& path);

// Little-endian sample bytes: each value's low 2, 3 or 4 bytes (two's
// complement), or the IEEE bits of each float or double.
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

}  // namespace lumek::test
