/*
 * Writes FLAC test files with libFLAC's encoder, patches stream info fields in a file's bytes in
 * place, finds where the frames start, and makes a repeatable signal. Each patch writes only its
 * own bits and keeps the bits of neighbouring fields that share its bytes.
 */
#include "audio_files.hpp"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace lumek::test {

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
    // An empty signal skips processing, so only finish runs.
    if (frames > 0) {
        ASSERT_TRUE(FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), frames));
    }
    ASSERT_TRUE(FLAC__stream_encoder_finish(encoder));
    FLAC__stream_encoder_delete(encoder);
}

void set_flac_sample_rate(Bytes& file, std::uint32_t rate) {
    // The 20-bit rate is split across three bytes: 44100 (0xAC44) gives 0x0A, 0xC4, then 4 in the
    // high nibble, leaving the low nibble of that third byte as it was.
    const std::size_t at = flac_stream_info_offset + 10;
    file[at] = static_cast<std::uint8_t>(rate >> 12);
    file[at + 1] = static_cast<std::uint8_t>(rate >> 4);
    file[at + 2] = static_cast<std::uint8_t>((file[at + 2] & 0x0F) | ((rate & 0x0F) << 4));
}

void set_flac_channels_and_bits(Bytes& file, std::uint32_t channels, std::uint32_t bits) {
    const std::size_t at = flac_stream_info_offset + 12;
    // The three bits of channels-1 sit next to a five-bit bits-1 that straddles two bytes: for 16
    // bits, 15 puts 0 in this byte's low bit and 0xF in the next byte's high nibble.
    file[at] = static_cast<std::uint8_t>((file[at] & 0xF0) | ((channels - 1) << 1) | ((bits - 1) >> 4));
    file[at + 1] = static_cast<std::uint8_t>((file[at + 1] & 0x0F) | (((bits - 1) & 0x0F) << 4));
}

void set_flac_total_frames(Bytes& file, std::uint64_t frames) {
    // The 36-bit total is split into its top four bits in this low nibble, then four big-endian
    // bytes.
    const std::size_t at = flac_stream_info_offset + 13;
    file[at] = static_cast<std::uint8_t>((file[at] & 0xF0) | ((frames >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) file[at + 1 + i] = static_cast<std::uint8_t>(frames >> (24 - 8 * i));
}

std::size_t flac_first_frame_offset(const Bytes& file) {
    // Block headers follow the 4-byte marker: a last-block flag in the top bit, then a 24-bit
    // length. at() throws if no block is flagged last before the bytes end.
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
    // Each seed starts a different linear congruential sequence.
    std::uint32_t noise = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < samples; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double tone = 0.5 * std::sin(i * 0.031) + 0.3 * std::sin(i * 0.17 + seed);
        // Noise adds up to ±0.05 to a tone peaking at 0.8.
        const double value = tone + ((noise >> 8) % 2001 - 1000) / 20000.0;
        out[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(value * top), -top - 1, top));
    }
    return out;
}

}  // namespace lumek::test
