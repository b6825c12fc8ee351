/*
 * Checks the WAV reader behind decode_audio_file against files that test::wav_file builds from a
 * WavFormat, data bytes and optional extra chunks, each written under the same name in a temporary
 * directory. Good files must give the header fields and samples whose float bits match exactly.
 * Bad files must fail with an exact message, whose prefix separates a refusal while opening ("not
 * a WAV file we can read: ") from one while reading samples ("damaged WAV: "). A further table
 * checks that decoding and hash_audio_file accept and refuse the same container and bit pairs. The
 * last test checks that file system failures carry the system's text for both the WAV and FLAC
 * readers.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "audio/audio_file.hpp"
#include "audio/audio_hash.hpp"
#include "audio_files.hpp"

namespace lumek {
namespace {

using test::Bytes;
using test::Chunk;
using test::FmtSize;
using test::WavFormat;

// Format tags for the fmt chunk; with the extensible tag the actual format goes in sub_format,
// which takes pcm or ieee_float again.
constexpr std::uint16_t pcm = 1;
constexpr std::uint16_t ieee_float = 3;
constexpr std::uint16_t extensible = 0xFFFE;

// Same bits, so that NaN and -0.0 compare as what they are.
void expect_same_floats(const std::vector<float>& got, const std::vector<float>& want) {
    // A size mismatch returns from this helper at once, so the loop below never indexes past the
    // shorter vector.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
            << "sample " << i << ": " << got[i] << " instead of " << want[i];
    }
}

// One decodable file: its fmt fields, the raw bytes of its data chunk, and what the decoder must
// report for them.
struct GoodWav {
    const char* what;
    WavFormat format;
    Bytes data;
    // The bit count the decoder must report; for extensible files this is the valid-bit count (24
    // in 4-byte containers), or the container's bits when valid bits is 0.
    std::uint32_t bits_reported;
    // Integer for PCM and extensible PCM, Float for IEEE float whether tagged directly or through
    // sub_format.
    SampleFormat sample_format;
    // Expected samples in the order they lie in the data chunk, so the stereo case's two values
    // make one frame.
    std::vector<float> samples;
    // Chunks written between fmt and data; the odd-sized ones make the reader step over a pad byte
    // before it finds the data chunk.
    std::vector<Chunk> before_data = {};
};

// Integer samples are scaled by 2^-(bits-1): 16384 of 16 bits gives 16384/32768 = 0.5, and -1
// gives -1/32768. 8-bit bytes are unsigned with 0x80 as zero, so 0xFF gives 127/128 and 0x7F gives
// -1/128. In the 4-byte extensible case the low 24 bits make the sample: 0xAB800000 keeps
// 0x800000, the most negative value, so -1.0, and 0x7F000001 keeps 1, so 2^-23.
TEST(WavDecode, DeliversTheHeaderAndEverySampleScaled) {
    // NaN and infinity show that float data reaches the caller as stored, neither clamped nor
    // replaced.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const GoodWav cases[] = {
        {"16-bit PCM, 16-byte fmt", {.tag = pcm, .bits = 16}, test::le16({-32768, 16384, 32767, 0, -1}), 16,
         SampleFormat::Integer, {-1.0f, 0.5f, 0.999969482421875f, 0.0f, -1.0f / 32768}},
        {"16-bit PCM stereo, 18-byte fmt", {.tag = pcm, .channels = 2, .bits = 16, .fmt_size = FmtSize::Extended18},
         test::le16({-32768, 16384}), 16, SampleFormat::Integer, {-1.0f, 0.5f}},
        {"16-bit PCM, 40-byte fmt", {.tag = pcm, .bits = 16, .fmt_size = FmtSize::Extensible40},
         test::le16({16384}), 16, SampleFormat::Integer, {0.5f}},
        {"8-bit PCM is stored unsigned", {.tag = pcm, .bits = 8}, Bytes{0x80, 0x00, 0xFF, 0x7F}, 8,
         SampleFormat::Integer, {0.0f, -1.0f, 127.0f / 128, -1.0f / 128}},
        {"24-bit PCM", {.tag = pcm, .bits = 24, .fmt_size = FmtSize::Extended18},
         test::le24({-8388608, 4194304, 8388607}), 24, SampleFormat::Integer,
         {-1.0f, 0.5f, 8388607.0f / 8388608}},
        // 2147483647 rounds to the float 2^31 before it is scaled.
        {"32-bit PCM, 16-byte fmt", {.tag = pcm, .bits = 32}, test::le32({2147483647, -2147483647 - 1, 1}), 32,
         SampleFormat::Integer, {1.0f, -1.0f, std::ldexp(1.0f, -31)}},
        // The container's top byte is not part of the sample.
        {"24 valid bits in 4-byte containers",
         {.tag = extensible, .bits = 32, .fmt_size = FmtSize::Extensible40, .valid_bits = 24, .sub_format = pcm},
         test::le32({static_cast<std::int32_t>(0xAB800000u), 0x00400000, 0x7F000001}), 24, SampleFormat::Integer,
         {-1.0f, 0.5f, std::ldexp(1.0f, -23)}},
        {"extensible with valid bits 0 takes the container bits",
         {.tag = extensible, .bits = 16, .fmt_size = FmtSize::Extensible40, .valid_bits = 0, .sub_format = pcm},
         test::le16({-16384}), 16, SampleFormat::Integer, {-0.5f}},
        {"IEEE float passes through unclamped", {.tag = ieee_float, .bits = 32},
         test::le_float({1.5f, nan, -0.0f, -inf, 0.25f}), 32, SampleFormat::Float,
         {1.5f, nan, -0.0f, -inf, 0.25f}},
        {"extensible IEEE float",
         {.tag = extensible, .bits = 32, .fmt_size = FmtSize::Extensible40, .valid_bits = 32, .sub_format = ieee_float},
         test::le_float({-2.0f}), 32, SampleFormat::Float, {-2.0f}},
        // A sample form the reader cannot deliver is no fault while there are no samples.
        {"20 valid bits in 3 bytes, no samples",
         {.tag = extensible, .bits = 24, .fmt_size = FmtSize::Extensible40, .valid_bits = 20, .sub_format = pcm},
         Bytes{}, 20, SampleFormat::Integer, {}},
        {"odd-sized chunks before the data keep their pad byte", {.tag = pcm, .bits = 16}, test::le16({16384, -16384}),
         16, SampleFormat::Integer, {0.5f, -0.5f}, {{"LIST", Bytes{1, 2, 3}}, {"junk", Bytes{9}}, {"fake", {}}}},
        {"a trailing partial sample in the data chunk is not a sample", {.tag = pcm, .bits = 16},
         Bytes{0x00, 0x40, 0x12}, 16, SampleFormat::Integer, {0.5f}},
        {"a sample rate of 0 with a byte rate of 0", {.tag = pcm, .sample_rate = 0, .bits = 16}, test::le16({0}), 16,
         SampleFormat::Integer, {0.0f}},
    };
    // One directory for every case, each case writing its file under the same name.
    test::TempDir dir;
    for (const GoodWav& c : cases) {
        // Tags any failure below with the case's description.
        SCOPED_TRACE(c.what);
        const auto path = dir.write("case.wav", test::wav_file(c.format, c.data, c.before_data));
        auto decoded = decode_audio_file(path, AudioKind::Wav);
        // An ASSERT here returns from the whole test, so the first case that fails to decode hides
        // every case after it; the reader's error text is shown only on that failure.
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        // Rate and channel count come back exactly as written, including a rate of 0 with a byte
        // rate of 0 in the last case.
        EXPECT_EQ(decoded->sample_rate, c.format.sample_rate);
        EXPECT_EQ(decoded->channels, c.format.channels);
        // Compared to bits_reported rather than format.bits, because extensible files report their
        // valid bits.
        EXPECT_EQ(decoded->bits_per_sample, c.bits_reported);
        EXPECT_EQ(decoded->sample_format, c.sample_format);
        expect_same_floats(decoded->samples, c.samples);
    }
}

// A file the reader must refuse, with the full error text it must give.
struct BadWav {
    const char* what;
    Bytes file;
    std::string text;
};

// Puts "RIFF" and a zero size field before the given bytes; the explicit length 8 keeps the four
// NULs, at which a plain C string would end.
Bytes riff_with(const std::string& after_riff) {
    const std::string file = std::string("RIFF\0\0\0\0", 8) + after_riff;
    return Bytes(file.begin(), file.end());
}

TEST(WavDecode, RefusesWhatItCannotReadWithTheReadersReason) {
    // Refusals found while opening carry this prefix, and malformed headers add "Ill-formed WAVE
    // file: "; failures while reading samples start with damaged instead.
    const std::string open = "not a WAV file we can read: ";
    const std::string ill = open + "Ill-formed WAVE file: ";
    const std::string damaged = "damaged WAV: ";
    // Four 16-bit samples, 8 bytes, for the cases that need a well-formed data chunk.
    const Bytes sixteen = test::le16({1, 2, 3, 4});
    // A 2-byte data chunk straight after WAVE with no fmt chunk before it; 14 is the literal's
    // length counting its NULs.
    Bytes data_before_fmt = riff_with(std::string("WAVEdata\x02\0\0\0\x01\x02", 14));
    // Keeping 30 bytes leaves the 12-byte RIFF/WAVE start, an 8-byte chunk header and 10 bytes of
    // a body that needs at least 16.
    Bytes cut_in_fmt = test::wav_file({}, sixteen);
    cut_in_fmt.resize(30);
    // A LIST chunk claiming 0xFFFF bytes but followed by only 3, so stepping over it runs past the
    // end of the file.
    Bytes chunk_past_the_end = riff_with(std::string("WAVELIST\xFF\xFF\0\0abc", 15));
    // A fmt chunk declared and present at 14 bytes, so the refusal concerns its size, not a short
    // read.
    Bytes short_fmt = riff_with(std::string("WAVEfmt \x0E\0\0\0", 12) + std::string(14, '\0'));
    // Some formats pass only in one header form: 32-bit PCM is read from a 16-byte fmt chunk but
    // refused from an 18- or 40-byte one, and the extensible tag needs the 40-byte chunk. Sample
    // forms the reader cannot deliver (20 valid bits in 3 bytes, 16 bits in 4-byte containers,
    // 64-bit extensible float) pass the header and fail as damaged once data is read; with no
    // data, the first test decodes such a form.
    const BadWav cases[] = {
        {"an empty file", Bytes{}, open + "Failed to read enough bytes."},
        {"a FLAC stream", Bytes{'f', 'L', 'a', 'C', 0, 0, 0, 34}, ill + "no RIFF tag found"},
        {"RIFX", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, ill + "no RIFF tag found"},
        {"no WAVE form", riff_with("AVI fmt "), ill + "no WAVE tag found"},
        {"nothing after WAVE", riff_with("WAVE"), open + "Failed to read enough bytes."},
        {"data before fmt", data_before_fmt, ill + "missing fmt chunk"},
        {"a file cut inside fmt", cut_in_fmt, open + "Failed to read enough bytes."},
        {"a chunk that runs past the file's end", chunk_past_the_end, open + "Failed to read enough bytes."},
        {"a fmt chunk too short", short_fmt, ill + "fmt chunk is too short"},
        {"zero channels", test::wav_file({.channels = 0, .block_align = 2}, sixteen),
         ill + "file contains zero channels"},
        {"zero bits", test::wav_file({.bits = 0, .block_align = 2}, sixteen), ill + "bits per sample is zero"},
        {"12 bits", test::wav_file({.bits = 12, .block_align = 2}, sixteen),
         ill + "bits per sample is not a multiple of 8"},
        {"byte rate not block alignment times rate", test::wav_file({.byte_rate = 88201}, sixteen),
         ill + "inconsistent fmt chunk"},
        {"block alignment smaller than the channel count",
         test::wav_file({.channels = 2, .block_align = 1}, sixteen), ill + "inconsistent fmt chunk"},
        {"64-bit IEEE float", test::wav_file({.tag = ieee_float, .bits = 64}, test::le_double({0.5})),
         ill + "bits per sample is not 32"},
        {"32-bit PCM, 18-byte fmt", test::wav_file({.bits = 32, .fmt_size = FmtSize::Extended18}, sixteen),
         ill + "bits per sample is not 8 or 16"},
        {"32-bit PCM, 40-byte fmt", test::wav_file({.bits = 32, .fmt_size = FmtSize::Extensible40}, sixteen),
         ill + "bits per sample is not 8 or 16"},
        {"ADPCM", test::wav_file({.tag = 2}, sixteen), open + "The wave format of the file is not supported."},
        {"extensible A-law", test::wav_file({.tag = extensible, .fmt_size = FmtSize::Extensible40, .sub_format = 6},
                                            sixteen),
         open + "The wave format of the file is not supported."},
        {"extensible header in an 18-byte chunk", test::wav_file({.tag = extensible, .fmt_size = FmtSize::Extended18},
                                                                 sixteen),
         ill + "extensible fmt chunk is too short"},
        {"20 valid bits in 3 bytes",
         test::wav_file({.tag = extensible, .bits = 24, .fmt_size = FmtSize::Extensible40, .valid_bits = 20},
                        test::le24({1, 2})),
         damaged + "The wave format of the file is not supported."},
        {"16 bits in 4-byte containers", test::wav_file({.bits = 16, .block_align = 4}, test::le32({1})),
         damaged + "The wave format of the file is not supported."},
        {"extensible 64-bit float",
         test::wav_file({.tag = extensible, .bits = 64, .fmt_size = FmtSize::Extensible40, .valid_bits = 64,
                         .sub_format = ieee_float},
                        test::le_double({0.5})),
         damaged + "The sample has more bits than the destination type."},
        {"data cut short", test::wav_file({}, sixteen, {}, 100), damaged + "Failed to read enough bytes."},
        {"data cut inside a sample", test::wav_file({}, Bytes{1, 2, 3}, {}, 4), damaged + "Failed to read enough bytes."},
    };
    test::TempDir dir;
    for (const BadWav& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir.write("case.wav", c.file);
        auto decoded = decode_audio_file(path, AudioKind::Wav);
        // Ends the test at the first file that decodes, before its missing error text could be
        // compared.
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(decoded.error(), c.text);
    }
}

// Which container width and bit count a sample has. Only five pairs are
// samples (and one of floats); every other pair, however it is spelled in the
// header, must be refused at the first sample rather than read with another
// pair's width. The aliasing cases carry more data than one read buffer, so
// that reading a wider sample while advancing by the narrower container would
// run past the buffer's end.
struct SamplePair {
    const char* what;
    std::uint16_t tag;
    // Written as block alignment and, times the 8000 Hz rate, as byte rate, so the fmt chunk
    // passes its consistency check and only the pair decides the outcome.
    std::uint16_t container_bytes;
    // Written as the fmt chunk's bits per sample; for extensible files this is the container's
    // bits, and valid_bits the sample's own.
    std::uint16_t header_bits;
    std::uint16_t valid_bits;  // extensible only
    std::uint16_t sub_format;  // extensible only
    Bytes data;
    std::string outcome;  // "" when the samples below are delivered
    std::vector<float> samples = {};
};

// Accepted pairs keep the scaling of the first test: in "4 bytes, 24 bits" 0x7F400000 keeps its
// low 24 bits 0x400000, giving 0.5, and in "4 bytes, 32 bits" -1073741824 is -2^30, giving -0.5.
// Containers of 5 bytes or more fail with the too-wide text, not the unsupported one.
TEST(WavDecode, DeliversExactlyTheKnownContainerAndBitPairs) {
    const std::string unsupported = "damaged WAV: The wave format of the file is not supported.";
    const std::string too_wide = "damaged WAV: The sample has more bits than the destination type.";
    // 70000 bytes of one nonzero pattern, shared by every refused pair.
    const Bytes many(70000, 0x5A);
    const SamplePair cases[] = {
        {"1 byte, 8 bits", pcm, 1, 8, 0, 0, Bytes{0x80, 0x00, 0xFF}, "", {0.0f, -1.0f, 127.0f / 128}},
        {"2 bytes, 16 bits", pcm, 2, 16, 0, 0, test::le16({-32768, 16384}), "", {-1.0f, 0.5f}},
        {"3 bytes, 24 bits", pcm, 3, 24, 0, 0, test::le24({4194304, -8388608}), "", {0.5f, -1.0f}},
        {"4 bytes, 24 bits", extensible, 4, 32, 24, pcm, test::le32({0x7F400000}), "", {0.5f}},
        {"4 bytes, 32 bits", pcm, 4, 32, 0, 0, test::le32({-1073741824}), "", {-0.5f}},
        {"4-byte float, 32 bits", ieee_float, 4, 32, 0, 0, test::le_float({0.75f}), "", {0.75f}},
        {"4-byte extensible float, 32 bits", extensible, 4, 32, 32, ieee_float, test::le_float({-0.25f}), "",
         {-0.25f}},
        // Pairs whose arithmetic once coincided with an accepted one.
        {"1 byte, 224 bits (as if 3 bytes, 24 bits)", pcm, 1, 224, 0, 0, many, unsupported},
        {"2 bytes, 232 bits (as if 4 bytes, 32 bits)", pcm, 2, 232, 0, 0, many, unsupported},
        {"2 bytes, 124 valid bits (as if 3 bytes, 24 bits)", extensible, 2, 16, 124, pcm, many, unsupported},
        {"1 byte, 116 valid bits (as if 2 bytes, 16 bits)", extensible, 1, 8, 116, pcm, many, unsupported},
        {"1 byte, 332 valid bits (as if 4 bytes, 32 bits)", extensible, 1, 8, 332, pcm, many, unsupported},
        {"3 bytes, 124 valid bits (as if 4 bytes, 24 bits)", extensible, 3, 24, 124, pcm, many, unsupported},
        // Plain mismatches.
        {"1 byte, 16 bits", pcm, 1, 16, 0, 0, many, unsupported},
        {"2 bytes, 8 bits", pcm, 2, 8, 0, 0, many, unsupported},
        {"3 bytes, 32 bits", pcm, 3, 32, 0, 0, many, unsupported},
        {"4 bytes, 8 bits", pcm, 4, 8, 0, 0, many, unsupported},
        {"4 bytes, 16 bits", pcm, 4, 16, 0, 0, many, unsupported},
        {"2 bytes, 24 bits", pcm, 2, 24, 0, 0, many, unsupported},
        {"3 bytes, 20 valid bits", extensible, 3, 24, 20, pcm, many, unsupported},
        {"4 bytes, 24 valid bits of float", extensible, 4, 32, 24, ieee_float, many, unsupported},
        {"2-byte extensible float, 16 bits", extensible, 2, 16, 16, ieee_float, many, unsupported},
        {"5 bytes, 40 bits", pcm, 5, 40, 0, 0, many, too_wide},
        {"8 bytes, 64 bits", pcm, 8, 64, 0, 0, many, too_wide},
        {"8-byte extensible float", extensible, 8, 64, 64, ieee_float, many, too_wide},
        // With no samples there is nothing to refuse.
        {"1 byte, 224 bits, no data", pcm, 1, 224, 0, 0, Bytes{}, "", {}},
    };
    test::TempDir dir;
    for (const SamplePair& c : cases) {
        SCOPED_TRACE(c.what);
        // The extensible tag gets the 40-byte fmt chunk, since an 18-byte one is refused before
        // any sample is read.
        const WavFormat format{.tag = c.tag,
                               .sample_rate = 8000,
                               .bits = c.header_bits,
                               .block_align = c.container_bytes,
                               .byte_rate = 8000u * c.container_bytes,
                               .fmt_size = c.tag == extensible ? FmtSize::Extensible40 : FmtSize::Plain16,
                               .valid_bits = c.valid_bits,
                               .sub_format = c.sub_format};
        const auto path = dir.write("case.wav", test::wav_file(format, c.data));
        auto decoded = decode_audio_file(path, AudioKind::Wav);
        // The hasher reads the same file and must accept and refuse exactly the pairs the decoder
        // does, with the same text.
        auto hashed = hash_audio_file(path);
        if (c.outcome.empty()) {
            ASSERT_TRUE(decoded.ok()) << decoded.error();
            expect_same_floats(decoded->samples, c.samples);
            EXPECT_TRUE(hashed.ok()) << hashed.error();
        } else {
            // Mapping success to a word keeps error() from being called on a result that holds a
            // value, and turns an unexpected success into a plain mismatch.
            EXPECT_EQ(decoded.ok() ? "decoded" : decoded.error(), c.outcome);
            EXPECT_EQ(hashed.ok() ? "hashed" : hashed.error(), c.outcome);
        }
    }
}

// Both readers must report a missing path, a directory and a path with an embedded NUL using the
// system's message and error number after their own prefix.
TEST(AudioFileDecode, FileSystemFailuresCarryTheSystemsText) {
    test::TempDir dir;
    // A readable file named song: a path cut at its NUL would open this file and succeed, so the
    // NUL case would catch that.
    dir.write("song", test::wav_file({}, test::le16({1})));
    std::filesystem::create_directory(dir.path("folder"));
    const std::pair<AudioKind, std::string> readers[] = {{AudioKind::Wav, "not a WAV file we can read: "},
                                                         {AudioKind::Flac, "not a FLAC file we can read: "}};
    // Each reader adds its own prefix; the three system texts are the same for both.
    for (const auto& [kind, open] : readers) {
        const std::pair<std::string, std::string> cases[] = {
            {dir.path("missing"), "No such file or directory (os error 2)"},
            {dir.path("folder"), "Is a directory (os error 21)"},
            // A NUL would make the system open the file named by the bytes before it.
            {dir.path("song") + std::string("\0.wav", 5), "Invalid argument (os error 22)"},
        };
        for (const auto& [path, text] : cases) {
            SCOPED_TRACE(open + path);
            auto decoded = decode_audio_file(path, kind);
            ASSERT_FALSE(decoded.ok());
            EXPECT_EQ(decoded.error(), open + text);
        }
    }
}

}  // namespace
}  // namespace lumek
