#include "audio/audio_hash.hpp"

#include <array>
#include <cstring>
#include <memory>

#include "audio/audio_file.hpp"
#include "audio/flac_decoder.hpp"
#include "audio/input_file.hpp"
#include "audio/sample_forms.hpp"
#include "audio/sha256.hpp"
#include "audio/wav_reader.hpp"

namespace lumek {

Result<std::string> hash_file(const std::string& path) {
    auto file = InputFile::open(path);
    if (!file) return fail("cannot open " + path + ": " + file.error());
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

// Collects hash-form samples as little-endian bytes and feeds them to the
// state a batch at a time.
class SampleFeeder {
public:
    explicit SampleFeeder(Sha256& state) : state_(state) {}
    ~SampleFeeder() = default;

    void add(std::int32_t sample) {
        const auto u = static_cast<std::uint32_t>(sample);
        std::uint8_t* p = bytes_.data() + used_;
        p[0] = static_cast<std::uint8_t>(u);
        p[1] = static_cast<std::uint8_t>(u >> 8);
        p[2] = static_cast<std::uint8_t>(u >> 16);
        p[3] = static_cast<std::uint8_t>(u >> 24);
        used_ += 4;
        if (used_ == bytes_.size()) flush();
    }

    void flush() {
        state_.update(std::span(bytes_.data(), used_));
        used_ = 0;
    }

private:
    Sha256& state_;
    std::array<std::uint8_t, 16384> bytes_{};
    std::size_t used_ = 0;
};

Result<std::string> hash_wav(const std::string& path) {
    auto reader = WavReader::open(path);
    if (!reader) return fail("not a WAV file we can read: " + reader.error());
    const WavHeader& header = reader->header();
    Sha256 state = begin_audio_hash(header.sample_rate, header.channels);
    SampleFeeder feeder(state);
    std::array<std::int32_t, 4096> integers;
    std::array<float, 4096> floats;
    for (;;) {
        if (header.sample_format == SampleFormat::Float) {
            auto got = reader->read_floats(floats);
            if (!got) return fail("damaged WAV: " + got.error());
            if (*got == 0) break;
            for (std::size_t i = 0; i < *got; ++i) feeder.add(float_to_hash_form(floats[i]));
        } else {
            auto got = reader->read_integers(integers);
            if (!got) return fail("damaged WAV: " + got.error());
            if (*got == 0) break;
            for (std::size_t i = 0; i < *got; ++i) feeder.add(integer_to_hash_form(integers[i], header.bits_per_sample));
        }
    }
    feeder.flush();
    return finish_sha256_hex(state);
}

class HashingSink final : public FlacBlockSink {
public:
    HashingSink(SampleFeeder& feeder, std::uint32_t bits) : feeder_(feeder), bits_(bits) {}

    bool take_block(std::span<const std::int32_t* const> channels, std::uint32_t block_size) override {
        for (std::uint32_t i = 0; i < block_size; ++i) {
            for (const std::int32_t* channel : channels) feeder_.add(integer_to_hash_form(channel[i], bits_));
        }
        return true;
    }

private:
    SampleFeeder& feeder_;
    std::uint32_t bits_;
};

Result<std::string> hash_flac(const std::string& path) {
    auto decoder = FlacDecoder::open(path);
    if (!decoder) return fail(format_flac_open_error(decoder.error()));
    const FlacStreamInfo& info = decoder->info();
    // FLAC carries 1 to 8 channels, so the 16-bit count is exact.
    Sha256 state = begin_audio_hash(info.sample_rate, static_cast<std::uint16_t>(info.channels));
    SampleFeeder feeder(state);
    HashingSink sink(feeder, info.bits_per_sample);
    auto ended = decoder->decode(sink);
    if (!ended) return fail(format_flac_decode_error(ended.error()));
    feeder.flush();
    return finish_sha256_hex(state);
}

}  // namespace

Result<std::optional<std::string>> hash_audio_file(const std::string& path) {
    const auto kind = detect_audio_kind(path);
    if (!kind) return std::optional<std::string>();
    auto hash = *kind == AudioKind::Wav ? hash_wav(path) : hash_flac(path);
    if (!hash) return fail(std::move(hash).error());
    return std::optional<std::string>(std::move(hash).value());
}

}  // namespace lumek
