/*
 * Computes two SHA-256 digests in hex: one over a file's raw bytes, read in 1 MiB chunks, and one
 * over its decoded audio. The audio hash first absorbs the header line of rate and channel count.
 * It then takes every sample in file order, converted to its hash form and fed in batches as a
 * little-endian 32-bit integer, either from a WAV reader or through a FLAC decoder's block sink. A
 * path whose name has no audio extension gets no audio hash and no failure.
 */
#include "audio/audio_hash.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "audio/audio_file.hpp"
#include "audio/flac_decoder.hpp"
#include "audio/sample_forms.hpp"
#include "audio/wav_reader.hpp"
#include "lumek/os/input_file.hpp"
#include "util/sha256.hpp"

namespace lumek {

std::string AudioHashHeader::text() const {
    return "lumek-audio-1 " + std::to_string(sample_rate) + " " + std::to_string(channels) + "\n";
}

Sha256 begin_audio_hash(std::uint32_t sample_rate, std::uint16_t channels) {
    Sha256 state;
    state.update(AudioHashHeader{sample_rate, channels}.text());
    return state;
}

Result<std::string> hash_file(const std::string& path) {
    auto file = InputFile::open(path);
    if (!file) return fail("cannot open " + path + ": " + file.error());
    // One heap buffer of 1 << 20 = 1,048,576 bytes, left uninitialised: only the *got bytes that
    // each read fills are hashed, and a read of 0 ends the file.
    constexpr std::size_t buffer_size = 1 << 20;
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size);
    Sha256 state;
    for (;;) {
        auto got = file->read_some(std::span(buffer.get(), buffer_size));
        if (!got) return fail("cannot read " + path + ": " + got.error());
        if (*got == 0) break;
        state.update(std::span(buffer.get(), *got));
    }
    return finish_sha256_hex(state);
}

namespace {

constexpr std::size_t batch = 4096;

// Feeds a batch of hash-form samples to the state as little-endian bytes.
void feed(Sha256& state, std::span<std::int32_t> samples) {
    // On a big-endian host each sample is swapped in place, which is why the span is mutable, so
    // that the digest does not depend on the host's byte order.
    if constexpr (std::endian::native != std::endian::little) {
        for (std::int32_t& s : samples) s = static_cast<std::int32_t>(__builtin_bswap32(static_cast<std::uint32_t>(s)));
    }
    state.update(std::as_bytes(samples));
}

Result<std::string> hash_wav(const std::string& path) {
    auto reader = WavReader::open(path);
    if (!reader) return fail("not a WAV file we can read: " + reader.error());
    const WavHeader& header = reader->header();
    Sha256 state = begin_audio_hash(header.sample_rate, header.channels);
    std::array<std::int32_t, batch> integers;
    std::array<float, batch> floats;
    for (;;) {
        if (header.sample_format == SampleFormat::Float) {
            auto got = reader->read_floats(floats);
            if (!got) return fail("damaged WAV: " + got.error());
            if (*got == 0) break;
            // The integer array doubles as the output of the float conversion, so a batch needs no
            // third buffer.
            for (std::size_t i = 0; i < *got; ++i) integers[i] = float_to_hash_form(floats[i]);
            feed(state, std::span(integers.data(), *got));
        } else {
            auto got = reader->read_integers(integers);
            if (!got) return fail("damaged WAV: " + got.error());
            if (*got == 0) break;
            for (std::size_t i = 0; i < *got; ++i) integers[i] = integer_to_hash_form(integers[i], header.bits_per_sample);
            feed(state, std::span(integers.data(), *got));
        }
    }
    return finish_sha256_hex(state);
}

class HashingSink final : public FlacBlockSink {
public:
    HashingSink(Sha256& state, std::uint32_t bits) : state_(state), bits_(bits) {}

    bool take_block(std::span<const std::int32_t* const> channels, std::uint32_t block_size) override {
        const std::size_t n = channels.size();
        // FLAC hands one array per channel, and they are interleaved frame by frame at index i * n
        // + c: with 2 channels and a block of 3, the order is (sample, channel) (0,0) (0,1) (1,0)
        // (1,1) (2,0) (2,1), as in a WAV file's interleaved data. buffer_ is reused across blocks
        // and resized to each block.
        buffer_.resize(std::size_t{block_size} * n);
        for (std::size_t c = 0; c < n; ++c) {
            const std::int32_t* in = channels[c];
            for (std::uint32_t i = 0; i < block_size; ++i) buffer_[i * n + c] = integer_to_hash_form(in[i], bits_);
        }
        feed(state_, buffer_);
        return true;
    }

private:
    Sha256& state_;
    std::uint32_t bits_;
    std::vector<std::int32_t> buffer_;
};

Result<std::string> hash_flac(const std::string& path) {
    auto decoder = FlacDecoder::open(path);
    if (!decoder) return fail(format_flac_open_error(decoder.error()));
    const FlacStreamInfo& info = decoder->info();
    // FLAC carries 1 to 8 channels, so the 16-bit count is exact.
    Sha256 state = begin_audio_hash(info.sample_rate, static_cast<std::uint16_t>(info.channels));
    HashingSink sink(state, info.bits_per_sample);
    auto ended = decoder->decode(sink);
    if (!ended) return fail(format_flac_decode_error(ended.error()));
    return finish_sha256_hex(state);
}

}  // namespace

Result<std::optional<std::string>> hash_audio_file(const std::string& path) {
    const auto kind = detect_audio_kind(path);
    // No audio extension is a success that holds no hash, so the job records none instead of
    // failing; any kind other than Wav is decoded as FLAC.
    if (!kind) return std::optional<std::string>();
    auto hash = *kind == AudioKind::Wav ? hash_wav(path) : hash_flac(path);
    if (!hash) return fail(std::move(hash).error());
    return std::optional<std::string>(std::move(hash).value());
}

}  // namespace lumek
