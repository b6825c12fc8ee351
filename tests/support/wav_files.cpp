/*
 * Builds WAV files in memory. Sample vectors become little-endian byte strings of a chosen width,
 * and wav_file wraps such data in a RIFF container with a fmt chunk, any extra chunks and a data
 * chunk. The format fields and the data chunk's declared size can be set to disagree with the real
 * bytes.
 */
#include "wav_files.hpp"

#include <cstring>
#include <fstream>
#include <iterator>
#include <type_traits>

namespace lumek::test {

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

void put(Bytes& out, std::uint64_t value, int bytes) {
    // Writes the low `bytes` bytes of value, least significant first, dropping the rest: 0x123456
    // with 2 gives 56 34.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_text(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

template <class T>
Bytes little_endian(const std::vector<T>& values, int width) {
    Bytes out;
    for (const T v : values) {
        std::uint64_t raw = 0;
        if constexpr (std::is_floating_point_v<T>) {
            // Floats are written by their bit pattern.
            std::memcpy(&raw, &v, sizeof v);
        } else {
            // Going through int64 keeps the two's complement low bytes of negatives: -1 at width 3
            // gives FF FF FF.
            raw = static_cast<std::uint64_t>(static_cast<std::int64_t>(v));
        }
        put(out, raw, width);
    }
    return out;
}

}  // namespace

Bytes le16(const std::vector<std::int32_t>& values) { return little_endian(values, 2); }
Bytes le24(const std::vector<std::int32_t>& values) { return little_endian(values, 3); }
Bytes le32(const std::vector<std::int32_t>& values) { return little_endian(values, 4); }
Bytes le_float(const std::vector<float>& values) { return little_endian(values, 4); }
Bytes le_double(const std::vector<double>& values) { return little_endian(values, 8); }

Bytes wav_file(const WavFormat& f, const Bytes& data, const std::vector<Chunk>& before_data,
               std::optional<std::uint32_t> declared_data_size) {
    // By default 2 channels of 16 bits at 44100 Hz give block_align 4 and byte_rate 176400.
    const std::uint16_t block_align = f.block_align.value_or(static_cast<std::uint16_t>(f.channels * f.bits / 8));
    const std::uint32_t byte_rate = f.byte_rate.value_or(block_align * f.sample_rate);

    Bytes fmt;
    put(fmt, f.tag, 2);
    put(fmt, f.channels, 2);
    put(fmt, f.sample_rate, 4);
    put(fmt, byte_rate, 4);
    put(fmt, block_align, 2);
    put(fmt, f.bits, 2);
    // The base fmt body is 16 bytes; Extended18 adds a zero extension size for 18, and
    // Extensible40 adds 24 bytes (the 22 size field plus 22 bytes of extension) for 40.
    if (f.fmt_size == FmtSize::Extended18) put(fmt, 0, 2);
    if (f.fmt_size == FmtSize::Extensible40) {
        put(fmt, 22, 2);
        put(fmt, f.valid_bits, 2);
        put(fmt, 0, 4);  // channel mask
        put(fmt, f.sub_format, 2);
        for (int b : {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
            fmt.push_back(static_cast<std::uint8_t>(b));
        }
    }

    Bytes body;
    put_text(body, "WAVE");
    put_text(body, "fmt ");
    put(body, fmt.size(), 4);
    body.insert(body.end(), fmt.begin(), fmt.end());
    for (const Chunk& chunk : before_data) {
        put_text(body, chunk.id);
        put(body, chunk.body.size(), 4);
        body.insert(body.end(), chunk.body.begin(), chunk.body.end());
        // An odd-length chunk gets a zero pad byte that its size does not count.
        if (chunk.body.size() % 2 == 1) body.push_back(0);
    }
    put_text(body, "data");
    put(body, declared_data_size.value_or(static_cast<std::uint32_t>(data.size())), 4);
    body.insert(body.end(), data.begin(), data.end());

    Bytes file;
    put_text(file, "RIFF");
    // The RIFF size counts everything after itself, from WAVE on.
    put(file, body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

}  // namespace lumek::test
