#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "analysis/utf8_lossy.hpp"
#include "audio/audio_file.hpp"
#include "audio/audio_hash.hpp"
#include "audio_files.hpp"
#include "fingerprint/fingerprint.hpp"
#include "fingerprint/iscc.hpp"
#include "lumek/analysis/analysis_job.hpp"
#include "lumek/base64.hpp"
#include "lumek/os/processors.hpp"
#include "util/compute_pool.hpp"
#include "util/memory_limit.hpp"

namespace lumek {
namespace {

using test::Bytes;

std::string sha256_hex(const Bytes& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

Bytes text_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(FingerprintBase64, LittleEndianWordsWithStandardPadding) {
    struct Case {
        std::vector<std::int32_t> words;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{1}, "AQAAAA=="},
        {{-1, 0x01020304}, "/////wQDAgE="},
        {{0x7F, 0x100, -2}, "fwAAAAABAAD+////"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_fingerprint_base64(c.words), c.text);
}

TEST(FingerprintBase64, LengthsAroundTheSmallestFingerprint) {
    struct Case {
        std::size_t words, characters, padding;
    };
    const Case cases[] = {{23, 124, 1}, {24, 128, 0}, {25, 136, 2}, {26, 140, 1}};
    for (const Case& c : cases) {
        std::vector<std::int32_t> words(c.words);
        for (std::size_t j = 0; j < c.words; ++j) words[j] = static_cast<std::int32_t>(0x9E3779B9u * (j + 1));
        const std::string text = encode_fingerprint_base64(words);
        EXPECT_EQ(text.size(), c.characters) << c.words;
        EXPECT_EQ(text.size() - text.find_last_not_of('=') - 1, c.padding) << c.words;
        const auto bytes = decode_base64_strict(text);
        ASSERT_TRUE(bytes.has_value());
        ASSERT_EQ(bytes->size(), 4 * c.words);
        for (std::size_t j = 0; j < c.words; ++j) {
            const std::uint32_t back = (*bytes)[4 * j] | ((*bytes)[4 * j + 1] << 8) |
                                       ((*bytes)[4 * j + 2] << 16) | (std::uint32_t{(*bytes)[4 * j + 3]} << 24);
            EXPECT_EQ(back, static_cast<std::uint32_t>(words[j]));
        }
    }
}

TEST(FingerprintMemory, RefusesOnlyASignalWhoseFingerprintWouldNotFit) {
    constexpr std::uint64_t gib = 1ULL << 30;
    struct Case {
        std::size_t samples;
        std::uint32_t rate;
        std::size_t threads;
        std::uint64_t available;
        bool fits;
    };
    const Case cases[] = {
        {10'000'000, 44100, 1, 6'000'000, true},   // 2.5 M samples at 11025 Hz: 5 MB
        {10'000'000, 44100, 1, 4'000'000, false},
        {1'000'000, 1, 1, 20 * gib, false},         // 11 G samples at 11025 Hz: 22 GB,
        {1'000'000, 1, 1, 22 * gib, true},          // and 8 M integral image rows
        // Two output samples: all but nothing is the working buffers, a
        // bounded few hundred kilobytes per thread at any rate.
        {1'000'000, 4294967295u, 1, 1'000'000, true},
        {1'000'000, 4294967295u, 16, 1'000'000, false},
        {100, 0, 1, 0, true},                       // rate 0 converts nothing
        {0, 8000, 1, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fingerprint_fits_in_memory(c.samples, c.rate, c.available, c.threads), c.fits)
            << c.samples << " at " << c.rate << " Hz with " << c.threads << " threads in " << c.available;
}

TEST(AnalysisServices, MadeWithTheGivenSizesOrAsTheProgramMakesThem) {
    // (A build without threads has pools of one thread whatever is asked.)
    const AnalysisServices given(AnalysisSizes{.threads = 3, .memory_bytes = 1000});
    EXPECT_EQ(given.compute.threads(), ComputePool(3).threads());
    EXPECT_EQ(given.memory.capacity_bytes(), 1000u);

    // The pool follows the affinity mask, and the budget what the process
    // can still take, three quarters of it.
    const AnalysisServices program;
    EXPECT_EQ(program.compute.threads(), ComputePool(processors_available()).threads());
    const std::uint64_t before = available_memory_bytes();
    const std::uint64_t capacity = program.memory.capacity_bytes();
    const std::uint64_t after = available_memory_bytes();
    EXPECT_GE(capacity, usable_memory_bytes(std::min(before, after)) / 2);
    EXPECT_LE(capacity, usable_memory_bytes(std::max(before, after)) * 2);
}

TEST(Utf8Lossy, EachIllFormedStretchBecomesOneReplacement) {
    const std::string r = "\xEF\xBF\xBD";
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"song.wav", "song.wav"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5"},
        {"a\xFF" "b", "a" + r + "b"},
        {"\xC3", r},                                   // cut short at the end
        {"\xE2\x82" "x", r + "x"},                     // a truncated sequence is one stretch
        {"\xC0\xAF", r + r},                           // overlong: no valid lead
        {"\xED\xA0\x80", r + r + r},                   // a surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},           // beyond U+10FFFF
        {"\xF0\x9F\x8E", r},
        {"\x80\x80", r + r},
    };
    for (const Case& c : cases) EXPECT_EQ(to_utf8_lossy(c.in), c.out) << c.in;
}

class InspectFile : public testing::Test {
protected:
    test::TempDir dir;
    // Several threads, as the program has, so that the records come from the
    // fingerprint spread over them.
    AnalysisServices services{AnalysisSizes{.threads = 4}};

    // A mono 16-bit WAV at 11025 Hz whose samples are busy enough to give
    // fingerprint words other than the silent one.
    std::string mono_wav(const std::string& name, std::size_t samples) {
        test::WavFormat format;
        format.sample_rate = 11025;
        return dir.write(name, test::wav_file(format, test::le16(test::test_signal(samples, 16))));
    }

    // The words compute_fingerprint gives for the same 16-bit samples.
    static FingerprintWords words_of(const std::vector<std::int32_t>& interleaved, std::uint32_t channels,
                                     std::uint32_t rate) {
        MonoSignal mono;
        mono.sample_rate = rate;
        for (std::size_t i = 0; i < interleaved.size(); i += channels) {
            float sum = -0.0f;
            for (std::uint32_t c = 0; c < channels; ++c)
                sum += static_cast<float>(interleaved[i + c]) * (1.0f / 32768.0f);
            mono.samples.push_back(sum / static_cast<float>(channels));
        }
        return compute_fingerprint(mono);
    }
};

TEST_F(InspectFile, StereoWavOfOneSecond) {
    test::WavFormat format;
    format.channels = 2;
    const std::string path = dir.write("One Second.wav", test::wav_file(format, test::le16(test::test_signal(88200, 16))));
    const auto record = inspect_file(path, services);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->path, path);
    EXPECT_EQ(record->name, "One Second.wav");
    EXPECT_EQ(record->bytes, std::filesystem::file_size(path));
    EXPECT_EQ(record->file_sha256, sha256_hex(test::read_bytes(path)));
    ASSERT_TRUE(record->audio_sha256.has_value());
    EXPECT_EQ(record->audio_sha256->size(), 64u);
    EXPECT_EQ(record->seconds, 1.0);
    EXPECT_FALSE(record->fingerprint.has_value());
    EXPECT_FALSE(record->iscc.has_value());
}

TEST_F(InspectFile, FingerprintFromTwentyFourWordsOn) {
    // 61426 samples at 11025 Hz are 24 words; one sample fewer, 23.
    const auto with = inspect_file(mono_wav("24.wav", 61426), services);
    ASSERT_TRUE(with.ok()) << with.error();
    ASSERT_TRUE(with->fingerprint.has_value());
    EXPECT_EQ(with->fingerprint->size(), 128u);
    EXPECT_EQ(with->fingerprint->find('='), std::string::npos);
    const FingerprintWords words = words_of(test::test_signal(61426, 16), 1, 11025);
    ASSERT_EQ(words.size(), 24u);
    EXPECT_EQ(*with->fingerprint, encode_fingerprint_base64(words));
    EXPECT_EQ(with->iscc, compute_iscc_audio_code(words));
    EXPECT_DOUBLE_EQ(*with->seconds, 61426.0 / 11025.0);

    const auto without = inspect_file(mono_wav("23.wav", 61425), services);
    ASSERT_TRUE(without.ok()) << without.error();
    EXPECT_FALSE(without->fingerprint.has_value());
    EXPECT_FALSE(without->iscc.has_value());
    EXPECT_TRUE(without->audio_sha256.has_value());
    EXPECT_TRUE(without->seconds.has_value());
}

TEST_F(InspectFile, ShortClipHasDurationAndAudioHashButNoFingerprint) {
    const auto record = inspect_file(mono_wav("clip.WAV", 4 * 11025), services);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->seconds, 4.0);
    EXPECT_TRUE(record->audio_sha256.has_value());
    EXPECT_FALSE(record->fingerprint.has_value());
    EXPECT_FALSE(record->iscc.has_value());
}

TEST_F(InspectFile, StereoFlacIsMixedAndFingerprinted) {
    const std::string path = dir.path("take.flac");
    const std::vector<std::int32_t> samples = test::test_signal(2 * 44100 * 8, 16, 9);
    test::write_flac(path, test::FlacFormat{}, samples);
    const auto record = inspect_file(path, services);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->seconds, 8.0);
    const FingerprintWords words = words_of(samples, 2, 44100);
    ASSERT_GE(words.size(), 24u);
    EXPECT_EQ(record->fingerprint, encode_fingerprint_base64(words));
    EXPECT_EQ(record->iscc, compute_iscc_audio_code(words));
    EXPECT_TRUE(record->audio_sha256.has_value());
}

// A stream info may claim far more samples than the file holds (2^36 - 1,
// 768 GiB of floats); the record is the intact file's.
TEST_F(InspectFile, FlacWithAnOverstatedTotalGivesTheIntactRecord) {
    const std::string intact_path = dir.path("intact.flac");
    std::vector<std::int32_t> samples(2 * 44100 * 15, 0);
    const auto burst = test::test_signal(2 * 44100 * 5, 16, 3);
    std::copy(burst.begin(), burst.end(), samples.begin());
    test::write_flac(intact_path, test::FlacFormat{.block_size = 4096}, samples);
    test::Bytes overstated = test::read_bytes(intact_path);
    test::set_flac_total_frames(overstated, (std::uint64_t{1} << 36) - 1);

    const auto intact = inspect_file(intact_path, services);
    const auto record = inspect_file(dir.write("overstated.flac", overstated), services);
    ASSERT_TRUE(intact.ok()) << intact.error();
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->seconds, 15.0);
    EXPECT_EQ(record->audio_sha256, intact->audio_sha256);
    EXPECT_EQ(record->fingerprint, intact->fingerprint);
    EXPECT_TRUE(record->fingerprint.has_value());
}

// Below 11025 Hz the fingerprint's signal outgrows the mono samples: it is
// reserved as well. Held by others it gives the memory text; larger than the
// whole budget it gives a record without fingerprint, as before.
TEST_F(InspectFile, TheFingerprintsSignalIsReservedFromTheSameBudget) {
    test::WavFormat format;
    format.sample_rate = 2000;
    const std::size_t n = 30 * 2000;
    const std::string path = dir.write("low.wav", test::wav_file(format, test::le16(test::test_signal(n, 16))));
    // Decoding holds 4 bytes a sample (the floats, mixed in place); then the
    // mono signal and all the fingerprint holds, mostly its 11025 Hz signal
    // of 2 x 5.5125 bytes a sample.
    const std::uint64_t decoding = 4 * n;
    const std::uint64_t fingerprinting = 4 * n + fingerprint_working_bytes(n, 2000, services.compute.threads());
    ASSERT_GT(fingerprinting, decoding);
    struct Case {
        const char* what;
        std::uint64_t capacity;
        std::uint64_t held_by_others;
        std::string outcome;  // "fingerprint", "no fingerprint" or the error's start
    };
    const Case cases[] = {
        {"room for both", fingerprinting, 0, "fingerprint"},
        {"the signal would never fit", fingerprinting - 1, 0, "no fingerprint"},
        {"others hold the signal's room", fingerprinting + decoding, decoding + 1,
         "not enough memory to fingerprint this file: its signal needs "},
        {"others hold the samples' room", fingerprinting, fingerprinting - decoding + 1,
         "not enough memory to decode this file: its samples need "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const AnalysisServices within(AnalysisSizes{.threads = 4, .memory_bytes = c.capacity});
        MemoryBudget& budget = within.memory;
        auto held = budget.reserve(c.held_by_others);
        ASSERT_TRUE(held.has_value());
        const auto record = inspect_file(path, within);
        if (c.outcome == "fingerprint" || c.outcome == "no fingerprint") {
            ASSERT_TRUE(record.ok()) << record.error();
            EXPECT_EQ(record->fingerprint.has_value(), c.outcome == "fingerprint");
            EXPECT_EQ(record->seconds, 30.0);
        } else {
            ASSERT_FALSE(record.ok());
            EXPECT_EQ(record.error().rfind(c.outcome, 0), 0u) << record.error();
        }
        EXPECT_EQ(budget.reserved_bytes(), c.held_by_others);
    }
}

TEST_F(InspectFile, NoSamplesGiveZeroSecondsAndTheHeaderLineHash) {
    test::WavFormat format;
    format.channels = 2;
    const auto record = inspect_file(dir.write("empty.wav", test::wav_file(format, {})), services);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->seconds, 0.0);
    EXPECT_FALSE(record->fingerprint.has_value());
    EXPECT_EQ(record->audio_sha256, sha256_hex(text_bytes("lumek-audio-1 44100 2\n")));
}

TEST_F(InspectFile, RateZeroGivesNoFingerprintAndAnUnboundedDuration) {
    test::WavFormat format;
    format.sample_rate = 0;
    format.byte_rate = 0;
    const auto with_samples = inspect_file(dir.write("zero.wav", test::wav_file(format, test::le16(test::test_signal(70000, 16)))), services);
    ASSERT_TRUE(with_samples.ok()) << with_samples.error();
    EXPECT_FALSE(with_samples->fingerprint.has_value());
    ASSERT_TRUE(with_samples->seconds.has_value());
    EXPECT_TRUE(std::isinf(*with_samples->seconds) && *with_samples->seconds > 0);

    const auto without = inspect_file(dir.write("zero-empty.wav", test::wav_file(format, {})), services);
    ASSERT_TRUE(without.ok()) << without.error();
    ASSERT_TRUE(without->seconds.has_value());
    EXPECT_TRUE(std::isnan(*without->seconds));
}

TEST_F(InspectFile, OtherFormatsAreHashedButNeverDecoded) {
    // Not audio at all: decoding would fail, and must not be tried.
    for (const std::string name : {"song.mp3", "notes", "song.wav.txt", "a\xFF.mp3"}) {
        const std::string path = dir.write(name, text_bytes("ID3 and then anything"));
        const auto record = inspect_file(path, services);
        ASSERT_TRUE(record.ok()) << name << ": " << record.error();
        EXPECT_EQ(record->name, to_utf8_lossy(name));
        EXPECT_EQ(record->bytes, 21u);
        EXPECT_EQ(record->file_sha256, sha256_hex(text_bytes("ID3 and then anything")));
        EXPECT_FALSE(record->audio_sha256 || record->fingerprint || record->iscc || record->seconds) << name;
    }
    EXPECT_EQ(inspect_file(dir.path("a\xFF.mp3"), services)->name, "a\xEF\xBF\xBD.mp3");
}

TEST_F(InspectFile, FailuresInTheOrderOfTheSteps) {
    std::filesystem::create_directory(dir.path("song.wav"));
    std::filesystem::create_symlink(dir.path("song.wav"), dir.path("folder-link.wav"));
    std::filesystem::create_symlink(dir.path("nowhere.wav"), dir.path("dangling.wav"));
    test::write_flac(dir.path("real.flac"), test::FlacFormat{}, test::test_signal(4000, 16));
    std::filesystem::copy_file(dir.path("real.flac"), dir.path("flac inside.wav"));
    // Opens, then fails on its first sample: damaged before anything is hashed.
    dir.write("cut.wav", test::wav_file({.tag = 0xFFFE, .bits = 24, .fmt_size = test::FmtSize::Extensible40,
                                         .valid_bits = 20},
                                        test::le24({1, 2})));

    const std::string enoent = "No such file or directory (os error 2)";
    struct Case {
        std::string path;
        std::string text;  // the whole text, or its start when `prefix`
        bool prefix = false;
    };
    const Case cases[] = {
        {dir.path("missing.mp3"), "cannot read " + dir.path("missing.mp3") + ": " + enoent},
        {dir.path("no folder/x.wav"), "cannot read " + dir.path("no folder/x.wav") + ": " + enoent},
        {dir.path("dangling.wav"), "cannot read " + dir.path("dangling.wav") + ": " + enoent},
        {dir.path("song.wav"), dir.path("song.wav") + " is not a file"},
        {dir.path("song.wav") + "/", dir.path("song.wav") + "/ is not a file"},
        {dir.path("folder-link.wav"), dir.path("folder-link.wav") + " is not a file"},
        {dir.path("flac inside.wav"), "not a WAV file we can read: Ill-formed WAVE file: no RIFF tag found", true},
        {dir.path("cut.wav"), "damaged WAV: The wave format of the file is not supported."},
    };
    for (const Case& c : cases) {
        const auto record = inspect_file(c.path, services);
        ASSERT_FALSE(record.ok()) << c.path;
        if (c.prefix)
            EXPECT_EQ(record.error().substr(0, c.text.size()), c.text);
        else
            EXPECT_EQ(record.error(), c.text);
    }
}

// A job's outcome as one text: its error, or every field of its record.
std::string outcome_of(const Result<InspectRecord>& job) {
    if (!job) return "error: " + job.error();
    const InspectRecord& r = *job;
    char seconds[64] = "none";
    if (r.seconds) std::snprintf(seconds, sizeof seconds, "%a", *r.seconds);
    return r.path + "|" + r.name + "|" + std::to_string(r.bytes) + "|" + r.file_sha256 + "|" +
           r.audio_sha256.value_or("none") + "|" + r.fingerprint.value_or("none") + "|" + r.iscc.value_or("none") +
           "|" + seconds;
}

// The file hash and the audio hash read the file beside the fingerprint; the
// job must give what its steps give one after another on one thread: the
// first failing step's text, else the record with both hashes. Several jobs
// at once on the same pool leave it no free thread now and then, so the
// hashes run on the jobs' own threads too.
TEST_F(InspectFile, HashingBesideTheFingerprintGivesWhatTheStepsGiveInTurn) {
    test::WavFormat stereo24{.channels = 2, .sample_rate = 48000, .bits = 24};
    test::write_flac(dir.path("take.flac"), test::FlacFormat{}, test::test_signal(2 * 44100 * 8, 16, 5));
    test::write_flac(dir.path("real.flac"), test::FlacFormat{}, test::test_signal(4000, 16));
    std::filesystem::copy_file(dir.path("real.flac"), dir.path("flac inside.wav"));
    const std::vector<std::string> paths = {
        dir.write("ten seconds.wav", test::wav_file({.channels = 2}, test::le16(test::test_signal(2 * 441000, 16, 2)))),
        dir.write("48k 24-bit.wav", test::wav_file(stereo24, test::le24(test::test_signal(2 * 48000 * 7, 24, 3)))),
        dir.path("take.flac"),
        mono_wav("clip.wav", 11025),
        dir.write("empty.wav", test::wav_file({}, {})),
        dir.write("song.mp3", text_bytes("ID3 and then anything")),
        dir.path("flac inside.wav"),
        dir.write("cut.wav", test::wav_file({.tag = 0xFFFE, .bits = 24, .fmt_size = test::FmtSize::Extensible40,
                                             .valid_bits = 20},
                                            test::le24({1, 2}))),
    };

    std::vector<std::string> expected;
    for (const std::string& path : paths) {
        const std::optional<AudioKind> kind = detect_audio_kind(path);
        Result<DecodedAudio> decoded = kind ? decode_audio_file(path, *kind) : DecodedAudio{};
        const Result<std::string> file_hash = hash_file(path);
        const Result<std::optional<std::string>> audio_hash = hash_audio_file(path);
        const AnalysisServices one_thread(AnalysisSizes{.threads = 1});
        const Result<InspectRecord> in_turn = inspect_file(path, one_thread);
        if (!decoded) {
            expected.push_back("error: " + decoded.error());
        } else if (!file_hash) {
            expected.push_back("error: " + file_hash.error());
        } else if (!audio_hash) {
            expected.push_back("error: " + audio_hash.error());
        } else {
            ASSERT_TRUE(in_turn.ok()) << path << ": " << in_turn.error();
            EXPECT_EQ(in_turn->file_sha256, *file_hash) << path;
            EXPECT_EQ(in_turn->audio_sha256, *audio_hash) << path;
            expected.push_back(outcome_of(in_turn));
        }
        EXPECT_EQ(outcome_of(in_turn), expected.back()) << path;
    }
    for (std::size_t f = 0; f < 3; ++f)  // the longer files have every field
        ASSERT_EQ(expected[f].find("|none|"), std::string::npos) << expected[f];

    for (const std::size_t jobs : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs at once");
        std::vector<std::future<std::vector<std::string>>> running;
        for (std::size_t j = 0; j < jobs; ++j) {
            running.push_back(std::async(std::launch::async, [&, j] {
                std::vector<std::string> got(paths.size());
                for (int round = 0; round < 3; ++round) {
                    for (std::size_t i = 0; i < paths.size(); ++i) {
                        const std::size_t f = (i + j) % paths.size();  // each job in another order
                        const std::string outcome = outcome_of(inspect_file(paths[f], services));
                        if (round == 0 || got[f] == expected[f]) got[f] = outcome;
                    }
                }
                return got;
            }));
        }
        for (auto& job : running) {
            const std::vector<std::string> got = job.get();
            for (std::size_t f = 0; f < paths.size(); ++f) EXPECT_EQ(got[f], expected[f]) << paths[f];
        }
    }
}

// Whether any descriptor of this process is open on `path`.
bool open_here(const std::string& path) {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd.path(), unreadable) == path) return true;
    }
    return false;
}

// A pipe gives each of its readers other bytes, so its job reads it one step
// at a time, each step to its end (fed once for each), and a failing step
// ends the job before the next opens it. Readers at once would share one
// feeding: a damaged record, or a job waiting for a writer that never comes.
TEST_F(InspectFile, APipeIsReadByOneStepAtATime) {
    const test::Bytes wav = test::wav_file({.channels = 2}, test::le16(test::test_signal(2 * 441000, 16, 4)));
    const std::string regular = dir.write("regular.wav", wav);
    auto expected = inspect_file(regular, services);
    ASSERT_TRUE(expected.ok()) << expected.error();
    expected->path = dir.path("pipe.wav");
    expected->bytes = 0;  // a pipe's metadata has no length
    expected->name = "pipe.wav";

    const std::string not_audio = "ID3 and then anything";
    struct Case {
        const char* name;
        std::string content;
        int readers;          // steps that open the pipe, one after another
        std::string outcome;  // outcome_of the record, or the error's start
    };
    const Case cases[] = {
        {"pipe.wav", std::string(wav.begin(), wav.end()), 3, outcome_of(*expected)},
        {"not audio.wav", not_audio, 1, "error: not a WAV file we can read: Ill-formed WAVE file: no RIFF tag found"},
        {"pipe.mp3", not_audio, 1, "|0|" + sha256_hex(text_bytes(not_audio)) + "|none|none|none|none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.pipe(c.name);
        auto job = std::async(std::launch::async, [&] { return inspect_file(path, services); });
        for (int reader = 0; reader < c.readers; ++reader) {
            test::feed(path, c.content);
            while (open_here(path)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One more reader would wait for a writer: free it, and fail.
        while (job.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "the job opened the pipe again";
            test::feed(path, "");
        }
        const std::string outcome = outcome_of(job.get());
        EXPECT_NE(outcome.find(c.outcome), std::string::npos) << outcome;
    }
}

// Every open ("o") and close ("c") of the file while `run` runs, in turn, as
// the kernel saw them. Two opens in a row are merged into one event, so a
// second open while the first is open shows as a missing "oc".
template <class Run>
std::string opens_and_closes(const std::string& path, Run run) {
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (events < 0) return "no inotify";
    std::string seen;
    if (::inotify_add_watch(events, path.c_str(), IN_OPEN | IN_CLOSE) < 0) seen = "no watch";
    run();
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(events, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN) seen += 'o';
            if (event->mask & IN_CLOSE) seen += 'c';
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(events);
    return seen;
}

// The decoder, the file hash and the audio hash open the file one after
// another, each closing it before the next opens it, while the fingerprint
// runs beside the hashes; a failed decode ends the job before any hash opens
// it. Files long enough that a hash beside the decoder would overlap it.
TEST_F(InspectFile, TheFileIsNeverOpenTwiceAtOnce) {
    test::write_flac(dir.path("take.flac"), test::FlacFormat{}, test::test_signal(2 * 44100 * 8, 16, 5));
    std::string not_audio(1 << 20, 'x');
    struct Case {
        std::string path;
        int opens;
        bool record;  // else the decoder's error
    };
    const Case cases[] = {
        {dir.write("ten seconds.wav", test::wav_file({.channels = 2}, test::le16(test::test_signal(2 * 441000, 16, 2)))),
         3, true},
        {dir.path("take.flac"), 3, true},
        {dir.write("song.mp3", text_bytes(not_audio)), 1, true},
        {dir.write("not audio.wav", text_bytes(not_audio)), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string expected;
        const int rounds = 3;
        for (int open = 0; open < rounds * c.opens; ++open) expected += "oc";
        const std::string seen = opens_and_closes(c.path, [&] {
            for (int round = 0; round < rounds; ++round) {
                const auto job = inspect_file(c.path, services);
                EXPECT_EQ(job.ok(), c.record) << (job ? "" : job.error());
            }
        });
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(InspectFile, PathWithNulIsRefusedBeforeAnySystemCall) {
    // Cut at the NUL, the path would name this existing file.
    const std::string real = mono_wav("real.wav", 100);
    const std::string path = real + std::string(1, '\0') + "more";
    const auto record = inspect_file(path, services);
    ASSERT_FALSE(record.ok());
    EXPECT_EQ(record.error(), "cannot read " + path + ": Invalid argument (os error 22)");
}

TEST_F(InspectFile, LinkToAFileIsTheFile) {
    const std::string target = mono_wav("target.wav", 11025);
    const std::string link = dir.path("link.wav");
    std::filesystem::create_symlink(target, link);
    const auto record = inspect_file(link, services);
    ASSERT_TRUE(record.ok()) << record.error();
    EXPECT_EQ(record->name, "link.wav");
    EXPECT_EQ(record->path, link);
    EXPECT_EQ(record->bytes, std::filesystem::file_size(target));
    EXPECT_EQ(record->seconds, 1.0);
}

}  // namespace
}  // namespace lumek

namespace lumek {
namespace {

// The probe's output lines, or none when it could not set its limit.
std::optional<std::vector<std::string>> run_memory_limit_probe(const std::string& arguments) {
    const std::string command = std::string(LUMEK_MEMORY_LIMIT_PROBE) + " " + arguments;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::vector<std::string>{"cannot start " + command};
    std::vector<std::string> lines;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        lines.push_back(text);
    }
    const int status = ::pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) lines.push_back("probe ended with status " + std::to_string(status));
    return lines;
}

// Jobs that each fit alone but not all together, started at the same moment
// under an address-space limit: each gives its record or the memory text,
// never an exception or an abort.
TEST(ConcurrentJobs, UnderAMemoryLimitGiveRecordsOrTheMemoryText) {
    test::TempDir dir;
    std::string files = " " + dir.write("warm-up.wav", test::wav_file({.channels = 2}, test::le16(test::test_signal(2 * 4 * 44100, 16))));
    for (int i = 0; i < 3; ++i) {
        // 120 s of 44.1 kHz mono: 40 MiB of floats and mix each, where the
        // limit leaves room for two.
        files += " " + dir.write("job" + std::to_string(i) + ".wav",
                                 test::wav_file({}, test::le16(test::test_signal(120 * 44100, 16, i + 1))));
    }
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto lines = run_memory_limit_probe("110" + files);
        if (!lines) GTEST_SKIP() << "no address-space limit under AddressSanitizer";
        ASSERT_EQ(lines->size(), 3u) << testing::PrintToString(*lines);
        int records = 0;
        for (const std::string& line : *lines) {
            if (line == "record") {
                ++records;
            } else {
                EXPECT_EQ(line.rfind("not enough memory to ", 0), 0u) << line;
            }
        }
        EXPECT_GE(records, 1);
    }
}

}  // namespace
}  // namespace lumek
