#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>

#include "audio/audio_file.hpp"
#include "audio/audio_hash.hpp"
#include "audio/flac_decoder.hpp"
#include "audio_files.hpp"
#include "util/memory_limit.hpp"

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

// libFLAC reports an application block too short to hold its id as a failed
// allocation: with memory to spare that is the file's fault, told as such,
// and nothing is thrown.
TEST(FlacDecode, ABlockTooShortForItsIdIsIllFormedNotOutOfMemory) {
    test::TempDir dir;
    const Bytes good = good_flac_bytes(dir);
    Bytes file(good.begin(), good.begin() + 4);
    const Bytes empty_application{2, 0, 0, 0};  // not the last block, length 0
    file.insert(file.end(), empty_application.begin(), empty_application.end());
    file.insert(file.end(), good.begin() + 4, good.end());
    const std::string text = "not a FLAC file we can read: Ill-formed FLAC stream: bad metadata block";
    const auto path = dir.write("short-application.flac", file);
    Result<DecodedAudio> decoded = fail("not run");
    Result<std::optional<std::string>> hashed = fail("not run");
    ASSERT_NO_THROW(decoded = decode_audio_file(path, AudioKind::Flac));
    ASSERT_NO_THROW(hashed = hash_audio_file(path));
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), text);
    ASSERT_FALSE(hashed.ok());
    EXPECT_EQ(hashed.error(), text);
}

TEST(FlacDecode, SampleRateMustBeWithinTheFormatsRange) {
    test::TempDir dir;
    // Accepted rates are encoded as such, so that the frames agree with the
    // stream info; refused ones are patched into it.
    const std::pair<std::uint32_t, bool> cases[] = {{0, false}, {1, true}, {655350, true}, {655351, false},
                                                     {1048575, false}};
    for (const auto& [rate, accepted] : cases) {
        SCOPED_TRACE(rate);
        Bytes file = good_flac_bytes(dir);
        if (accepted) {
            const auto path = dir.path("rate.flac");
            test::write_flac(path, {.channels = 2, .bits = 16, .sample_rate = rate}, test::test_signal(2 * 600, 16));
            file = test::read_bytes(path);
        } else {
            test::set_flac_sample_rate(file, rate);
        }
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
// the wrong channel or scale, or play them at the wrong rate.
TEST(FlacDecode, FramesMustMatchTheStreamInfo) {
    test::TempDir dir;
    const std::string mismatch = "damaged FLAC: Ill-formed FLAC stream: frame header does not match the stream info";
    const std::pair<std::uint32_t, std::uint32_t> declared[] = {{1, 16}, {3, 16}, {2, 24}, {2, 12}};
    for (const auto& [channels, bits] : declared) {
        SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(bits) + " bits");
        Bytes file = good_flac_bytes(dir);
        test::set_flac_channels_and_bits(file, channels, bits);
        auto decoded = decode_audio_file(dir.write("case.flac", file), AudioKind::Flac);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), mismatch);
    }
    for (const std::uint32_t rate : {48000u, 44099u, 22050u}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz declared, 44100 Hz in the frames");
        Bytes file = good_flac_bytes(dir);
        test::set_flac_sample_rate(file, rate);
        auto decoded = decode_audio_file(dir.write("case.flac", file), AudioKind::Flac);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), mismatch);
    }
    // A stream whose rate changes after its first frames: 44.1 kHz frames,
    // then those of a 48 kHz stream of the same layout.
    const Bytes first = good_flac_bytes(dir);
    const auto other_path = dir.path("other.flac");
    test::write_flac(other_path, {.channels = 2, .bits = 16, .sample_rate = 48000}, test::test_signal(2 * 4000, 16, 7));
    const Bytes other = test::read_bytes(other_path);
    Bytes changing = first;
    changing.insert(changing.end(), other.begin() + static_cast<std::ptrdiff_t>(test::flac_first_frame_offset(other)),
                    other.end());
    const auto path = dir.write("changing.flac", changing);
    auto decoded = decode_audio_file(path, AudioKind::Flac);
    ASSERT_FALSE(decoded.ok()) << "decoded " << decoded->samples.size() << " samples";
    EXPECT_EQ(decoded.error(), mismatch);
    auto hashed = hash_audio_file(path);
    EXPECT_EQ(hashed.ok() ? "hashed" : hashed.error(), mismatch);
}

// A stream info may declare any total; the samples decoded are what count.
TEST(FlacDecode, TheDeclaredTotalDoesNotChangeWhatIsDecoded) {
    test::TempDir dir;
    // 15 s at 44.1 kHz stereo, all but the first block silent: a few
    // kilobytes holding over a million samples.
    std::vector<std::int32_t> quiet(2 * 15 * 44100, 0);
    const auto burst = test::test_signal(2 * 4096, 16);
    std::copy(burst.begin(), burst.end(), quiet.begin());
    const auto intact_path = dir.path("intact.flac");
    test::write_flac(intact_path, {.channels = 2, .bits = 16, .block_size = 4096}, quiet);
    const Bytes intact = test::read_bytes(intact_path);
    ASSERT_LT(intact.size(), 20000u);
    auto want = decode_audio_file(intact_path, AudioKind::Flac, std::uint64_t{1} << 30);
    ASSERT_TRUE(want.ok()) << want.error();
    const auto want_hash = hash_audio_file(intact_path);
    ASSERT_TRUE(want_hash.ok()) << want_hash.error();

    const std::uint64_t frames = quiet.size() / 2;
    for (const std::uint64_t declared : {(std::uint64_t{1} << 36) - 1, std::uint64_t{1} << 35, frames + 1,
                                         frames - 1, std::uint64_t{1}, std::uint64_t{0}}) {
        SCOPED_TRACE(declared);
        Bytes file = intact;
        test::set_flac_total_frames(file, declared);
        const auto path = dir.write("declared.flac", file);
        // Twice what the samples and their mix take: enough for them, far
        // too little for what the largest totals claim.
        auto decoded = decode_audio_file(path, AudioKind::Flac, 2 * decoded_bytes(quiet.size(), 2));
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_TRUE(decoded->samples == want->samples);
        const auto hash = hash_audio_file(path);
        ASSERT_TRUE(hash.ok()) << hash.error();
        EXPECT_EQ(*hash, *want_hash);
    }
}

// Every way we can spoil a small file: cut at every length, each byte
// flipped, the stream info's block length and type damaged. Whatever the
// reason, it reaches the user in words in the decoder's forms, the same from
// the decode and from the audio hash.
TEST(FlacDecode, EveryFailureIsToldInWords) {
    test::TempDir dir;
    const auto path = dir.path("small.flac");
    test::write_flac(path, {.channels = 2, .bits = 16, .block_size = 64}, test::test_signal(2 * 200, 16));
    const Bytes good = test::read_bytes(path);
    std::vector<Bytes> spoiled;
    for (std::size_t cut = 0; cut < good.size(); ++cut) spoiled.emplace_back(good.begin(), good.begin() + cut);
    for (std::size_t at = 4; at < good.size(); ++at) {
        for (const std::uint8_t mask : {0x01, 0x80, 0xFF}) {
            spoiled.push_back(good);
            spoiled.back()[at] ^= mask;
        }
    }
    // The stream info block's header: last-block flag and type, then its
    // 24-bit length.
    for (const std::uint32_t length : {0u, 1u, 33u, 35u, 100u, 0xFFFFFFu}) {
        spoiled.push_back(good);
        spoiled.back()[5] = static_cast<std::uint8_t>(length >> 16);
        spoiled.back()[6] = static_cast<std::uint8_t>(length >> 8);
        spoiled.back()[7] = static_cast<std::uint8_t>(length);
    }
    for (const std::uint8_t type : {1, 4, 6, 127}) {
        spoiled.push_back(good);
        spoiled.back()[4] = static_cast<std::uint8_t>((spoiled.back()[4] & 0x80) | type);
    }
    const std::regex in_words(
        "(not a FLAC file we can read|damaged FLAC): "
        "(Ill-formed FLAC stream: [a-z][a-zA-Z0-9 ,]*[a-z]|Expected more bytes\\.|"
        "A currently unsupported feature of the FLAC format was encountered: .+)");
    std::map<std::string, int> seen;
    int decoded_whole = 0;
    for (const Bytes& file : spoiled) {
        const auto case_path = dir.write("case.flac", file);
        auto decoded = decode_audio_file(case_path, AudioKind::Flac);
        auto hashed = hash_audio_file(case_path);
        if (decoded.ok()) {
            // A flip in a place no check covers (the MD5 sum, a padding
            // byte): a file that reads is no failure to word.
            EXPECT_TRUE(hashed.ok()) << hashed.error();
            ++decoded_whole;
            continue;
        }
        ++seen[decoded.error()];
        EXPECT_TRUE(std::regex_match(decoded.error(), in_words)) << decoded.error();
        EXPECT_EQ(decoded.error().find("FLAC__"), std::string::npos) << decoded.error();
        EXPECT_EQ(hashed.ok() ? "hashed" : hashed.error(), decoded.error());
    }
    // Both readers' stages were reached, with more than one reason each.
    int opens = 0, damaged = 0;
    for (const auto& [text, count] : seen) (text.rfind("damaged", 0) == 0 ? damaged : opens) += 1;
    EXPECT_GT(opens, 2) << testing::PrintToString(seen);
    EXPECT_GT(damaged, 2) << testing::PrintToString(seen);
    EXPECT_LT(decoded_whole, static_cast<int>(spoiled.size() / 4));
}

// The decoder itself: nothing is delivered after the first error.
TEST(FlacDecode, CollectingStopsAtTheFirstError) {
    test::TempDir dir;
    Bytes file = good_flac_bytes(dir);
    file[file.size() / 2] ^= 0x55;
    auto decoder = FlacDecoder::open(dir.write("case.flac", file));
    ASSERT_TRUE(decoder.ok()) << decoder.error();
    MemoryBudget budget(std::uint64_t{1} << 30);
    MemoryReservation memory = budget.empty_reservation();
    DecodedSamples into(memory, decoder->info().channels);
    auto drained = collect_flac_samples(*decoder, 1.0f, into);
    ASSERT_FALSE(drained.ok());
    EXPECT_EQ(drained.error().rfind("Ill-formed FLAC stream: ", 0), 0u) << drained.error();
    EXPECT_TRUE(into.samples().empty());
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
