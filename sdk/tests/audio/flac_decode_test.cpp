#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_file.hpp"
#include "audio/flac_decoder.hpp"
#include "audio_files.hpp"

namespace lumek {
namespace {

using test::Bytes;
using test::FlacFormat;

struct RoundTrip {
    const char* what;
    FlacFormat format;
    std::size_t frames;
};

TEST(FlacDecode, GivesEverySampleInterleavedAndScaled) {
    const RoundTrip cases[] = {
        {"16-bit stereo, a short last block", {.channels = 2, .bits = 16}, 3000},
        {"24-bit mono", {.channels = 1, .bits = 24, .sample_rate = 96000}, 1000},
        {"8-bit, three channels", {.channels = 3, .bits = 8, .sample_rate = 8000}, 700},
        {"32-bit stereo", {.channels = 2, .bits = 32, .sample_rate = 48000}, 600},
        {"no samples at all", {.channels = 2, .bits = 16, .sample_rate = 22050}, 0},
    };
    test::TempDir dir;
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.what);
        const auto samples = test::test_signal(c.frames * c.format.channels, c.format.bits);
        const auto path = dir.path("case.flac");
        test::write_flac(path, c.format, samples);
        auto decoded = decode_audio_file(path, AudioKind::Flac);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded->sample_rate, c.format.sample_rate);
        EXPECT_EQ(decoded->channels, c.format.channels);
        EXPECT_EQ(decoded->bits_per_sample, c.format.bits);
        EXPECT_EQ(decoded->sample_format, SampleFormat::Integer);
        ASSERT_EQ(decoded->samples.size(), samples.size());
        const float scale = std::ldexp(1.0f, 1 - static_cast<int>(c.format.bits));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(decoded->samples[i], static_cast<float>(samples[i]) * scale) << "sample " << i;
        }
    }
}

// A stereo 16-bit file of several frames, as bytes, for the cases to spoil.
Bytes good_flac_bytes(const test::TempDir& dir) {
    const auto path = dir.path("good.flac");
    test::write_flac(path, {.channels = 2, .bits = 16}, test::test_signal(2 * 4000, 16));
    return test::read_bytes(path);
}

TEST(FlacDecode, TheStreamMustStartWithItsMarker) {
    test::TempDir dir;
    const Bytes good = good_flac_bytes(dir);
    Bytes id3{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    id3.insert(id3.end(), good.begin(), good.end());
    Bytes riff = good;
    std::copy_n("RIFF", 4, riff.begin());
    const std::string open = "not a FLAC file we can read: ";
    const std::pair<Bytes, std::string> cases[] = {
        {id3, open + "Ill-formed FLAC stream: stream starts with ID3 header rather than FLAC header"},
        {riff, open + "Ill-formed FLAC stream: invalid stream header"},
        {Bytes{'f', 'L'}, open + "Expected more bytes."},
        {Bytes{}, open + "Expected more bytes."},
        {Bytes(good.begin(), good.begin() + 20), open + "Expected more bytes."},
    };
    for (const auto& [file, text] : cases) {
        SCOPED_TRACE(text);
        auto decoded = decode_audio_file(dir.write("case.flac", file), AudioKind::Flac);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), text);
    }
}

TEST(FlacDecode, SampleRateMustBeWithinTheFormatsRange) {
    test::TempDir dir;
    const std::pair<std::uint32_t, bool> cases[] = {{0, false}, {1, true}, {655350, true}, {655351, false},
                                                     {1048575, false}};
    for (const auto& [rate, accepted] : cases) {
        SCOPED_TRACE(rate);
        Bytes file = good_flac_bytes(dir);
        test::set_flac_sample_rate(file, rate);
        auto decoded = decode_audio_file(dir.write("case.flac", file), AudioKind::Flac);
        if (accepted) {
            ASSERT_TRUE(decoded.ok()) << decoded.error();
            EXPECT_EQ(decoded->sample_rate, rate);
        } else {
            ASSERT_FALSE(decoded.ok());
            EXPECT_EQ(decoded.error(), "not a FLAC file we can read: Ill-formed FLAC stream: invalid sample rate");
        }
    }
}

TEST(FlacDecode, DamageAfterTheFirstFramesFailsTheWholeFile) {
    test::TempDir dir;
    const Bytes good = good_flac_bytes(dir);
    ASSERT_GT(good.size(), 4000u);
    const std::size_t late = good.size() * 3 / 4;
    struct Damage {
        const char* what;
        Bytes file;
        std::string text_start;
    };
    std::vector<Damage> cases;
    for (const std::size_t cut : {good.size() - 1, good.size() - 2, late, late + 1}) {
        cases.push_back({"cut inside a frame", Bytes(good.begin(), good.begin() + cut),
                         "damaged FLAC: Expected more bytes."});
    }
    for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
        Bytes flipped = good;
        flipped[late] ^= mask;
        cases.push_back({"a byte flipped in a later frame", flipped, "damaged FLAC: Ill-formed FLAC stream: "});
    }
    Bytes trailing = good;
    trailing.insert(trailing.end(), {'T', 'A', 'G', 0, 0, 0, 0, 0});
    cases.push_back({"bytes after the last frame", trailing, "damaged FLAC: Ill-formed FLAC stream: "});
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = decode_audio_file(dir.write("case.flac", c.file), AudioKind::Flac);
        ASSERT_FALSE(decoded.ok()) << "decoded " << decoded->samples.size() << " samples";
        EXPECT_EQ(decoded.error().substr(0, c.text_start.size()), c.text_start) << decoded.error();
    }
}

// Frames laid out otherwise than the stream info says would put samples on
// the wrong channel or scale.
TEST(FlacDecode, FramesMustMatchTheStreamInfo) {
    test::TempDir dir;
    const std::pair<std::uint32_t, std::uint32_t> declared[] = {{1, 16}, {3, 16}, {2, 24}, {2, 12}};
    for (const auto& [channels, bits] : declared) {
        SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) + " bits");
        Bytes file = good_flac_bytes(dir);
        test::set_flac_channels_and_bits(file, channels, bits);
        auto decoded = decode_audio_file(dir.write("case.flac", file), AudioKind::Flac);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), "damaged FLAC: Ill-formed FLAC stream: frame header does not match the stream info");
    }
}

// The decoder itself: nothing is delivered after the first error.
TEST(FlacDecode, CollectingStopsAtTheFirstError) {
    test::TempDir dir;
    Bytes file = good_flac_bytes(dir);
    file[file.size() / 2] ^= 0x55;
    auto decoder = FlacDecoder::open(dir.write("case.flac", file));
    ASSERT_TRUE(decoder.ok()) << decoder.error();
    auto samples = collect_flac_samples(*decoder, 1.0f);
    ASSERT_FALSE(samples.ok());
    EXPECT_EQ(samples.error().rfind("Ill-formed FLAC stream: ", 0), 0u) << samples.error();
    struct Counter final : FlacBlockSink {
        bool take_block(std::span<const std::int32_t* const>, std::uint32_t) override { return ++blocks, true; }
        int blocks = 0;
    } counter;
    auto again = decoder->decode(counter);
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(counter.blocks, 0);
}

}  // namespace
}  // namespace lumek
