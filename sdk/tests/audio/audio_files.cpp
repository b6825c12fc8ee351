#include "audio_files.hpp"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lumek::test {

Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

void put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_text(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

template <class T>
Bytes little_endian(const std::vector<T>& values, int width) {
    Bytes out;
    for (const T v : values) {
        std::uint64_t raw = 0;
        if constexpr (std::is_floating_point_v<T>) {
            std::memcpy(&raw, &v, sizeof v);
        } else {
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
    const std::uint16_t block_align = f.block_align.value_or(static_cast<std::uint16_t>(f.channels * f.bits / 8));
    const std::uint32_t byte_rate = f.byte_rate.value_or(block_align * f.sample_rate);

    Bytes fmt;
    put(fmt, f.tag, 2);
    put(fmt, f.channels, 2);
    put(fmt, f.sample_rate, 4);
    put(fmt, byte_rate, 4);
    put(fmt, block_align, 2);
    put(fmt, f.bits, 2);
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
        if (chunk.body.size() % 2 == 1) body.push_back(0);
    }
    put_text(body, "data");
    put(body, declared_data_size.value_or(static_cast<std::uint32_t>(data.size())), 4);
    body.insert(body.end(), data.begin(), data.end());

    Bytes file;
    put_text(file, "RIFF");
    put(file, body.size(), 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void write_flac(const std::string& path, const FlacFormat& f, const std::vector<std::int32_t>& interleaved) {
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    ASSERT_NE(encoder, nullptr);
    FLAC__stream_encoder_set_channels(encoder, f.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, f.bits);
    FLAC__stream_encoder_set_sample_rate(encoder, f.sample_rate);
    FLAC__stream_encoder_set_blocksize(encoder, f.block_size);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    ASSERT_EQ(FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr),
              FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    const auto frames = static_cast<std::uint32_t>(interleaved.size() / f.channels);
    if (frames > 0) {
        ASSERT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), frames));
    }
    ASSERT_TRUE(FLAC__stream_encoder_finish(encoder));
    FLAC__stream_encoder_delete(encoder);
}

void set_flac_sample_rate(Bytes& file, std::uint32_t rate) {
    const std::size_t at = flac_stream_info_offset + 10;
    file[at] = static_cast<std::uint8_t>(rate >> 12);
    file[at + 1] = static_cast<std::uint8_t>(rate >> 4);
    file[at + 2] = static_cast<std::uint8_t>((file[at + 2] & 0x0F) | ((rate & 0x0F) << 4));
}

void set_flac_channels_and_bits(Bytes& file, std::uint32_t channels, std::uint32_t bits) {
    const std::size_t at = flac_stream_info_offset + 12;
    file[at] = static_cast<std::uint8_t>((file[at] & 0xF0) | ((channels - 1) << 1) | ((bits - 1) >> 4));
    file[at + 1] = static_cast<std::uint8_t>((file[at + 1] & 0x0F) | (((bits - 1) & 0x0F) << 4));
}

void set_flac_total_frames(Bytes& file, std::uint64_t frames) {
    const std::size_t at = flac_stream_info_offset + 13;
    file[at] = static_cast<std::uint8_t>((file[at] & 0xF0) | ((frames >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) file[at + 1 + i] = static_cast<std::uint8_t>(frames >> (24 - 8 * i));
}

std::size_t flac_first_frame_offset(const Bytes& file) {
    std::size_t at = 4;
    for (;;) {
        const bool last = (file.at(at) & 0x80) != 0;
        const std::size_t length = std::size_t{file.at(at + 1)} << 16 | std::size_t{file.at(at + 2)} << 8 | file.at(at + 3);
        at += 4 + length;
        if (last) return at;
    }
}

std::vector<std::int32_t> test_signal(std::size_t samples, std::uint32_t bits, std::uint32_t seed) {
    // A sum of two tones plus a little noise: compressible, but not trivially.
    std::vector<std::int32_t> out(samples);
    const std::int64_t top = (std::int64_t{1} << (bits - 1)) - 1;
    std::uint32_t noise = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < samples; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double tone = 0.5 * std::sin(i * 0.031) + 0.3 * std::sin(i * 0.17 + seed);
        const double value = tone + ((noise >> 8) % 2001 - 1000) / 20000.0;
        out[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(value * top), -top - 1, top));
    }
    return out;
}

}  // namespace lumek::test
