#include <gtest/gtest.h>

#include <filesystem>

#include "audio/audio_file.hpp"
#include "audio/decoded_samples.hpp"
#include "audio_files.hpp"

namespace lumek {
namespace {

using test::Bytes;

constexpr const char* refusal = "not enough memory to decode this file: ";

bool refused_for_memory(const Result<DecodedAudio>& decoded) {
    return !decoded.ok() && decoded.error().rfind(refusal, 0) == 0;
}

TEST(MemoryLimit, DecodedSamplesMustFitTheBudget) {
    test::TempDir dir;
    // 1000 stereo samples: 4000 bytes of floats; the mono mix is made in
    // their place and needs nothing more.
    const auto samples = test::test_signal(1000, 16);
    const auto wav = dir.write("s.wav", test::wav_file({.channels = 2, .bits = 16}, test::le16(samples)));
    const auto flac = dir.path("s.flac");
    test::write_flac(flac, {.channels = 2, .bits = 16}, samples);
    ASSERT_EQ(decoded_bytes(1000, 2), 4000u);
    for (const auto& [path, kind] : {std::pair{wav, AudioKind::Wav}, std::pair{flac, AudioKind::Flac}}) {
        SCOPED_TRACE(path);
        auto fits = decode_audio_file(path, kind, 4000);
        ASSERT_TRUE(fits.ok()) << fits.error();
        EXPECT_EQ(fits->samples.size(), 1000u);
        auto refused = decode_audio_file(path, kind, 3999);
        EXPECT_TRUE(refused_for_memory(refused)) << (refused.ok() ? "decoded" : refused.error());
    }
}

TEST(MemoryLimit, AWavHeaderCannotClaimMoreThanTheFileHolds) {
    test::TempDir dir;
    // The data chunk claims 4 GiB; the file holds four samples.
    const auto path = dir.write("liar.wav", test::wav_file({}, test::le16({1, 2, 3, 4}), {}, 0xFFFFFFF0u));
    auto decoded = decode_audio_file(path, AudioKind::Wav, 1 << 20);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), "damaged WAV: Failed to read enough bytes.");
}

TEST(MemoryLimit, FlacIsJudgedByTheSamplesItHolds) {
    test::TempDir dir;
    const auto path = dir.path("s.flac");
    test::write_flac(path, {.channels = 2, .bits = 16}, test::test_signal(2 * 3000, 16));
    Bytes huge = test::read_bytes(path);
    test::set_flac_total_frames(huge, std::uint64_t{1} << 35);
    Bytes unknown = test::read_bytes(path);
    test::set_flac_total_frames(unknown, 0);

    // A total of 384 GiB of samples sizes nothing beyond what the file holds.
    auto declared = decode_audio_file(dir.write("huge.flac", huge), AudioKind::Flac, std::uint64_t{1} << 30);
    ASSERT_TRUE(declared.ok()) << declared.error();
    EXPECT_EQ(declared->samples.size(), 6000u);

    for (const auto& name : {"huge.flac", "unknown.flac"}) {
        SCOPED_TRACE(name);
        const auto file_path = dir.write(name, std::string(name) == "huge.flac" ? huge : unknown);
        // Less than the samples and their mix: refused once decoding has
        // shown it, with the budget in the text.
        auto grown = decode_audio_file(file_path, AudioKind::Flac, 20000);
        ASSERT_FALSE(grown.ok());
        EXPECT_EQ(grown.error(), std::string(refusal) + "its samples need more than the 0.0 MiB available");
        // Room for them while the sequence grows.
        auto fits = decode_audio_file(file_path, AudioKind::Flac, 2 * decoded_bytes(6000, 2));
        ASSERT_TRUE(fits.ok()) << fits.error();
        EXPECT_EQ(fits->samples.size(), 6000u);
    }
}

}  // namespace
}  // namespace lumek
