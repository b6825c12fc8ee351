/*
 * Checks two hashing entry points against an independent SHA-256 taken with OpenSSL's one-shot
 * digest. hash_file must equal the digest of a file's raw bytes at any size, however the bytes
 * arrive, and must report failures with the path and the system's text. hash_audio_file must hash
 * a header line giving the sample rate and channel count, followed by every sample as a full-scale
 * 32-bit little-endian integer, so the same audio stored in any WAV form or as FLAC gives one
 * hash. A name without an audio kind gives an empty result, and decoder failures come back with
 * their texts.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "audio/audio_hash.hpp"
#include "audio_files.hpp"

namespace lumek {
namespace {

using test::Bytes;

// An independent SHA-256: one call over all bytes at once.
std::string sha256_of(const Bytes& bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    // SHA-256 fills all 32 bytes of digest, so the loop below reads each of them.
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned char byte : digest) {
        // Two lowercase hex digits and the terminator fit the three-byte buffer, giving a
        // 64-character string in the same form hash_file returns.
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// What the audio hash must cover: the header line, then each sample as four
// little-endian bytes.
std::string expected_audio_hash(const std::string& header, const std::vector<std::int32_t>& samples) {
    // The header line comes first, with no padding, and then the sample bytes: for header
    // "lumek-audio-1 8000 1\n" and samples {0, 1}, the input is those 21 characters followed by 00
    // 00 00 00 01 00 00 00.
    Bytes bytes(header.begin(), header.end());
    const Bytes body = test::le32(samples);
    bytes.insert(bytes.end(), body.begin(), body.end());
    return sha256_of(bytes);
}

Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    // Each byte depends on its offset: byte 2049 is 2049 * 7 + 1 = 14344, which truncates to 8.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
    return bytes;
}

TEST(FileHash, IsTheSha256OfAllTheBytes) {
    constexpr std::size_t mib = 1 << 20;
    test::TempDir dir;
    // The well-known digests of the empty input and of "abc", so the empty file is also covered.
    const std::pair<Bytes, std::string> known[] = {
        {Bytes{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Bytes{'a', 'b', 'c'}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& [bytes, hash] : known) {
        auto got = hash_file(dir.write("known", bytes));
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(*got, hash);
    }
    // Around the buffer's size: one full read then an empty one, or two reads with data.
    for (const std::size_t size : {mib - 1, mib, mib + 1, 3 * mib + 12345}) {
        SCOPED_TRACE(size);
        // 3 MiB + 12345 bytes needs three full reads and then a partial one.
        const Bytes bytes = pattern(size);
        auto got = hash_file(dir.write("sized", bytes));
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(*got, sha256_of(bytes));
    }
}

// A pipe hands out at most what its writer has put in: many short reads,
// none of which may end the file early.
TEST(FileHash, ShortReadsDoNotEndTheFile) {
    test::TempDir dir;
    const std::string fifo = dir.path("pipe");
    // Reads from a FIFO return only what the writer has put in so far, which forces many short
    // reads.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Bytes bytes = pattern(1500 * 1000);
    // Opening a FIFO blocks until the other end is opened too, so the writer has to run on its own
    // thread while hash_file opens the reading end.
    std::thread writer([&] {
        std::ofstream out(fifo, std::ios::binary);
        // There are 1500 writes of 1000 bytes each, and each is flushed so that it reaches the
        // reader as a separate piece.
        for (std::size_t at = 0; at < bytes.size(); at += 1000) {
            out.write(reinterpret_cast<const char*>(bytes.data() + at), 1000);
            out.flush();
        }
    });
    auto got = hash_file(fifo);
    // The writer's stream closes when its lambda ends, and only then does the reader see end of
    // file. hash_file therefore returns only after the whole 1,500,000 bytes have been written.
    writer.join();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, sha256_of(bytes));
}

TEST(FileHash, FailuresNameThePathAndTheSystemsText) {
    test::TempDir dir;
    const std::string missing = dir.path("no such.bin");
    auto gone = hash_file(missing);
    ASSERT_FALSE(gone.ok());
    // The error has the form "cannot open <path>: <system text> (os error <errno>)", with errno 2
    // here.
    EXPECT_EQ(gone.error(), "cannot open " + missing + ": No such file or directory (os error 2)");

    const std::string folder = dir.path("folder");
    std::filesystem::create_directory(folder);
    auto unreadable = hash_file(folder);
    ASSERT_FALSE(unreadable.ok());
    // Opening a folder succeeds, so the failure comes from the first read (errno 21), and the text
    // says "read" rather than "open".
    EXPECT_EQ(unreadable.error(), "cannot read " + folder + ": Is a directory (os error 21)");
}

TEST(AudioHash, StreamsWithoutSamplesHashTheHeaderLineAlone) {
    test::TempDir dir;
    const auto wav = dir.write("empty.wav", test::wav_file({.channels = 2, .block_align = 4}, {}));
    const auto flac = dir.path("empty.flac");
    test::write_flac(flac, {.channels = 2, .bits = 16, .sample_rate = 22050}, {});
    // With no sample bytes, each expected digest covers the header line alone. The two values
    // differ because the WAV and FLAC headers state different sample rates.
    const std::pair<std::string, std::string> cases[] = {
        {wav, "90f810af49c998e5083838c3e15227416269c578b02865830cdeb9c498299aa5"},
        {flac, "417ef972be165058ac9570d198f52b3ef7f401bd9ec268e2419fd8d58fe89d99"},
    };
    for (const auto& [path, hash] : cases) {
        auto got = hash_audio_file(path);
        ASSERT_TRUE(got.ok()) << got.error();
        EXPECT_EQ(*got, hash);
    }
}

TEST(AudioHash, IsTheSameForTheSameSamplesInEveryForm) {
    using test::FmtSize;
    test::TempDir dir;
    const std::size_t channels = 2;
    const auto samples = test::test_signal(channels * 5000, 16);
    std::vector<std::int32_t> shifted, on_full_scale, in_four_bytes;
    std::vector<float> floats;
    for (const std::int32_t s : samples) {
        // s * 256 puts a 16-bit sample at the top of 24 bits, and s * 65536 puts it at the top of
        // 32 bits. For s = 1 these are 256 and 65536.
        shifted.push_back(s * 256);
        on_full_scale.push_back(s * 65536);
        // Garbage in the container's top byte must not count.
        in_four_bytes.push_back(static_cast<std::int32_t>((static_cast<std::uint32_t>(s * 256) & 0xFFFFFF) | 0x5A000000));
        // Dividing by 32768 maps -32768 to exactly -1.0, which the reader turns back into the same
        // full-scale integer as the other forms.
        floats.push_back(static_cast<float>(s) / 32768.0f);
    }
    // Every form must reduce to the 32-bit full-scale samples, under a header line with the
    // default rate of 44100 and two channels.
    const std::string expected = expected_audio_hash("lumek-audio-1 44100 2\n", on_full_scale);

    const auto flac = dir.path("16.flac");
    test::write_flac(flac, {.channels = 2, .bits = 16}, samples);
    const std::pair<const char*, std::string> files[] = {
        {"16-bit WAV", dir.write("16.wav", test::wav_file({.channels = 2, .bits = 16}, test::le16(samples)))},
        {"16-bit FLAC", flac},
        {"24-bit WAV", dir.write("24.wav", test::wav_file({.channels = 2, .bits = 24, .fmt_size = FmtSize::Extended18},
                                                        test::le24(shifted)))},
        {"24 bits in 4-byte containers",
         dir.write("24in32.wav", test::wav_file({.tag = 0xFFFE, .channels = 2, .bits = 32,
                                                 .fmt_size = FmtSize::Extensible40, .valid_bits = 24},
                                                test::le32(in_four_bytes)))},
        {"32-bit WAV", dir.write("32.wav", test::wav_file({.channels = 2, .bits = 32}, test::le32(on_full_scale)))},
        {"float WAV", dir.write("float.wav", test::wav_file({.tag = 3, .channels = 2, .bits = 32}, test::le_float(floats)))},
    };
    for (const auto& [what, path] : files) {
        SCOPED_TRACE(what);
        auto got = hash_audio_file(path);
        ASSERT_TRUE(got.ok()) << got.error();
        // The inner optional is empty only for paths without an audio kind, so all of these must
        // hold a hash.
        ASSERT_TRUE(got->has_value());
        EXPECT_EQ(**got, expected);
    }
}

TEST(AudioHash, FloatAndEightBitSamplesLandOnTheFullScale) {
    const float inf = std::numeric_limits<float>::infinity();
    // Out-of-range values clamp: 1.0, 1.5 and +inf give INT32_MAX, while -1.0 and -inf give
    // INT32_MIN. NaN and -0.0 give 0, and 0.5 gives 2^30.
    const std::vector<std::pair<float, std::int32_t>> floats = {
        {1.0f, 2147483647},       {-1.0f, -2147483647 - 1},  {0.5f, 1073741824},
        {0.25f, 536870912},       {-0.0f, 0},                {std::nanf(""), 0},
        {inf, 2147483647},        {-inf, -2147483647 - 1},   {1.5f, 2147483647},
        // 2^-32 times 2^31 is one half, which rounds away from zero.
        {std::ldexp(1.0f, -32), 1}, {-std::ldexp(1.0f, -32), -1}, {std::ldexp(1.0f, -33), 0},
    };
    std::vector<float> values;
    std::vector<std::int32_t> forms;
    for (const auto& [value, form] : floats) {
        values.push_back(value);
        forms.push_back(form);
    }
    test::TempDir dir;
    // Tag 3 marks IEEE float samples. The header line reads "8000 1" because this file has one
    // channel.
    auto got = hash_audio_file(dir.write("f.wav", test::wav_file({.tag = 3, .sample_rate = 8000, .bits = 32},
                                                                 test::le_float(values))));
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(**got, expected_audio_hash("lumek-audio-1 8000 1\n", forms));

    auto bytes = hash_audio_file(dir.write("8.wav", test::wav_file({.sample_rate = 8000, .bits = 8}, {0x00, 0x80, 0xFF})));
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    // 8-bit WAV samples are unsigned, so each maps to (byte - 128) << 24: 0x00 gives -128 << 24,
    // 0x80 gives 0, and 0xFF gives 127 << 24.
    EXPECT_EQ(**bytes, expected_audio_hash("lumek-audio-1 8000 1\n", {-128 << 24, 0, 127 << 24}));
}

TEST(AudioHash, FilesWithoutAnAudioKindAreNotOpened) {
    test::TempDir dir;
    // Were these opened, the missing file and the folder would fail.
    for (const std::string& path : {dir.path("missing.mp3"), dir.path("missing"), dir.path("song.wav.")}) {
        auto got = hash_audio_file(path);
        ASSERT_TRUE(got.ok()) << got.error();
        // An empty optional inside an ok result means the name is not an audio file. This differs
        // from an error.
        EXPECT_FALSE(got->has_value());
    }
}

TEST(AudioHash, FailsWithTheDecodersTexts) {
    test::TempDir dir;
    const auto flac = dir.path("good.flac");
    test::write_flac(flac, {.channels = 1, .bits = 16}, test::test_signal(3000, 16));
    Bytes cut = test::read_bytes(flac);
    // Dropping the last three bytes leaves the header intact, so the FLAC stream fails only while
    // its samples are being read.
    cut.resize(cut.size() - 3);
    // A ten-byte ID3v2 header with nothing after it.
    Bytes id3{'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
    // The prefix shows the failing stage: "not a … file we can read" wraps failures to open or
    // parse the header, and "damaged" wraps failures while reading samples. The kind comes from
    // the name, so FLAC bytes named .wav go to the WAV reader. The cut WAV claims ten data bytes
    // but holds four.
    const std::pair<std::string, std::string> cases[] = {
        {dir.path("missing.wav"), "not a WAV file we can read: No such file or directory (os error 2)"},
        {dir.write("flac-inside.wav", test::read_bytes(flac)),
         "not a WAV file we can read: Ill-formed WAVE file: no RIFF tag found"},
        {dir.write("cut.wav", test::wav_file({}, test::le16({1, 2}), {}, 10)), "damaged WAV: Failed to read enough bytes."},
        {dir.write("id3.flac", id3),
         "not a FLAC file we can read: Ill-formed FLAC stream: stream starts with ID3 header rather than FLAC header"},
        {dir.write("cut.flac", cut), "damaged FLAC: Expected more bytes."},
    };
    for (const auto& [path, text] : cases) {
        SCOPED_TRACE(path);
        auto got = hash_audio_file(path);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error(), text);
    }
}

}  // namespace
}  // namespace lumek
