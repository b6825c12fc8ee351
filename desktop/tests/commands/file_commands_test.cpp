/*
 * Checks the read_audio and inspect commands from end to end. Each call goes through
 * dispatch_command on a runtime owned by the fixture, and an AnswerProbe waits for the single
 * answer, whose kind (bytes, JSON or error) and text the tests compare. The read_audio tests cover
 * raw-byte answers, the size limit, file-system error texts, the shared memory budget and sources
 * with no length such as pipes. For the last two, start_read_audio runs the command body with a
 * chosen limit and chosen analysis services. The inspect tests compare the exact JSON record and
 * the exact error texts.
 */
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "answer_probe.hpp"
#include "commands/answer.hpp"
#include "commands/commands.hpp"
#include "commands/dispatch.hpp"
#include "core/runtime.hpp"
#include "lumek/os/processors.hpp"
#include "temp_dir.hpp"
#include "test_analysis.hpp"
#include "test_tls.hpp"
#include "wav_files.hpp"

namespace lumek {
namespace {

using nlohmann::json;
using test::AnswerProbe;
using test::describe;
using test::test_analysis;

// 1,073,741,824 bytes: a read through the dispatcher is accepted at exactly this size and refused
// one byte above it.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// The two commands as the page calls them, through the dispatcher, on a
// runtime of the test's own.
class FileCommands : public ::testing::Test {
protected:
    // Fails the test if the dispatcher does not take the command, then blocks until the probe
    // holds the answer, so every call returns a finished Answer.
    Answer call(const std::string& command, InvokeArguments arguments) {
        AnswerProbe probe;
        EXPECT_TRUE(
            dispatch_command(probe.invocation(command, std::move(arguments)), runtime, CommandSettings{}, test_analysis(), test::test_tls()));
        return probe.wait();
    }

    Answer read_audio(const std::string& path) { return call("read_audio", json{{"path", path}}); }

    // read_audio's body alone, answered as the dispatcher answers it.
    AnswerProbe start_read_audio(const std::string& path, std::uint64_t limit, const AnalysisServices& analysis) {
        AnswerProbe probe;
        runtime.spawn(
            answer_once(read_audio_command(json{{"path", path}}, limit, runtime, analysis), probe.resolver()));
        return probe;
    }

    // Sized to the machine's processors; each test gets a fresh runtime that goes away with the
    // fixture.
    Runtime runtime{processors_available()};
};
using ReadAudio = FileCommands;
using Inspect = FileCommands;

TEST_F(ReadAudio, AnswersTheWholeFileAsRawBytes) {
    const test::TempDir dir;
    // The explicit length keeps the bytes after the embedded NUL. The content is neither JSON nor
    // clean text, so only a raw-bytes answer can carry it back unchanged.
    const std::string content("RIFF\0\xFF\x01 not json \"", 19);
    const Answer answer = read_audio(dir.write("clip.mp3", content));
    ASSERT_EQ(answer.kind, Answer::Kind::Bytes) << answer.text;
    EXPECT_EQ(std::string(answer.bytes.begin(), answer.bytes.end()), content);

    // An empty file is answered as zero bytes, not as an error.
    const Answer empty = read_audio(dir.write("empty.ogg", ""));
    ASSERT_EQ(empty.kind, Answer::Kind::Bytes) << empty.text;
    EXPECT_TRUE(empty.bytes.empty());
}

TEST_F(ReadAudio, ReadsAFileOfExactlyTheLimitAndRefusesOneByteMore) {
    const test::TempDir dir;
    // A sparse file takes no disk, so a size one byte over the limit costs nothing to make.
    EXPECT_EQ(describe(read_audio(dir.sparse("over.wav", kGiB + 1, 'z'))), "error this file is over 1 GB");

    const Answer at_limit = read_audio(dir.sparse("limit.wav", kGiB, 'z'));
    ASSERT_EQ(at_limit.kind, Answer::Kind::Bytes) << at_limit.text;
    ASSERT_EQ(at_limit.bytes.size(), kGiB);
    // The hole of a sparse file reads as zeros and only the last byte was written, so the front
    // and the back show that the whole length was read.
    EXPECT_EQ(at_limit.bytes.front(), 0);
    EXPECT_EQ(at_limit.bytes.back(), 'z');
}

TEST_F(ReadAudio, AnswersTheFileSystemsOwnTexts) {
    const test::TempDir dir;
    struct Case {
        std::string path;
        const char* expected;
    };
    // Each path fails in its own way: a missing file, a missing parent folder, a folder, a path
    // through a regular file, and a path with an embedded NUL. The expected texts are the
    // operating system's messages with their error numbers.
    const Case cases[] = {
        {dir.path("missing.flac"), "error No such file or directory (os error 2)"},
        {dir.path("no-folder/missing.flac"), "error No such file or directory (os error 2)"},
        {dir.folder("album.wav"), "error Is a directory (os error 21)"},
        {dir.write("a.wav", "x") + "/inside", "error Not a directory (os error 20)"},
        {dir.write("b.wav", "x") + std::string("\0.txt", 5), "error Invalid argument (os error 22)"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(read_audio(c.path)), c.expected) << c.path;

    // A path of the wrong JSON type is refused by argument parsing, whose text names the argument,
    // the command and the type it found.
    EXPECT_EQ(describe(call("read_audio", json{{"path", 5}})),
              "error invalid args `path` for command `read_audio`: invalid type: integer `5`, expected a string");
}

// The buffer of a whole file is as large as the decoded samples of a job:
// it is held in the same budget, beside the jobs running at the same time.
TEST_F(ReadAudio, HoldsItsBufferInTheJobsBudget) {
    // Never destroyed: the commands give their reservations back when their
    // tasks end, which may be after the test, or the process, has ended.
    static const AnalysisServices& small = *new AnalysisServices(AnalysisSizes{.threads = 1, .memory_bytes = 1000});
    const auto read_within = [this](const std::string& path) {
        return start_read_audio(path, kGiB, small).wait();
    };
    const test::TempDir dir;
    const std::string refused = "error Cannot allocate memory (os error 12)";
    // 1,001 bytes is one more than the 1,000-byte budget, so the read is refused even when nothing
    // else is held.
    EXPECT_EQ(describe(read_within(dir.write("over.mp3", std::string(1001, 'o')))), refused);
    {
        // A job holding part of the budget leaves too little.
        auto held = small.memory.reserve(600);
        // With 600 bytes reserved, only 400 remain, so the 500-byte file is refused. The
        // reservation is given back when held leaves the block.
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(describe(read_within(dir.write("half.mp3", std::string(500, 'h')))), refused);
    }
    // Once the reservation is gone, a file of exactly the 1,000-byte budget fits.
    const Answer fits = read_within(dir.write("fits.mp3", std::string(1000, 'f')));
    ASSERT_EQ(fits.kind, Answer::Kind::Bytes) << fits.text;
    EXPECT_EQ(fits.bytes.size(), 1000u);
}

TEST_F(ReadAudio, StopsAtTheLimitWhenTheFileOutgrowsItsReportedLength) {
    // A pipe or device reports no length; without a bound, one that never
    // ends would be read until memory runs out.
    const auto read_with_limit = [this](const std::string& path, std::uint64_t limit) {
        return start_read_audio(path, limit, test_analysis());
    };
    // /dev/zero never ends. With a limit of 1,048,576 bytes the read stops once it passes that
    // limit, and the refusal text is the same one the 1 GB limit gives.
    AnswerProbe endless = read_with_limit("/dev/zero", 1 << 20);
    EXPECT_EQ(describe(endless.wait()), "error this file is over 1 GB");

    const test::TempDir dir;
    const std::string at_limit = dir.pipe("at-limit");
    // The read starts before feed, which waits until the reader has opened the pipe. Exactly
    // 10,000 bytes, equal to the limit, are accepted.
    AnswerProbe fits = read_with_limit(at_limit, 10'000);
    test::feed(at_limit, std::string(10'000, 'a'));
    const Answer answer = fits.wait();
    EXPECT_EQ(answer.kind, Answer::Kind::Bytes) << answer.text;
    EXPECT_EQ(answer.bytes.size(), 10'000u);

    const std::string over = dir.pipe("over");
    AnswerProbe too_long = read_with_limit(over, 10'000);
    // One byte more than the limit makes the same kind of pipe read fail.
    test::feed(over, std::string(10'001, 'a'));
    EXPECT_EQ(describe(too_long.wait()), "error this file is over 1 GB");
}

TEST_F(Inspect, AnswersTheRecordOfARealFile) {
    const test::TempDir dir;
    // The name holds a double quote and a two-byte UTF-8 character, so the record must escape the
    // quote and keep the UTF-8 bytes as they are.
    const std::string path = dir.write("na\"m\xC3\xA9.mp3", "hello");
    const Answer answer = call("inspect", json{{"path", path}});
    ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.text;
    // Builds the expected JSON literal of the path: the folder part up to the quote, then the
    // quote escaped as \" and the rest of the name.
    const std::string escaped_path = "\"" + path.substr(0, path.find('"')) + "\\\"m\xC3\xA9.mp3\"";
    EXPECT_EQ(answer.text, "{\"path\":" + escaped_path +
                               ",\"name\":\"na\\\"m\xC3\xA9.mp3\",\"bytes\":5,"
                               "\"file_sha256\":\"2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824\","
                               "\"audio_sha256\":null,\"fingerprint\":null,\"iscc\":null,\"seconds\":null}");
}

TEST_F(Inspect, AnswersTheAudioFieldsOfARealWavFile) {
    const test::TempDir dir;
    // A second of 16-bit stereo silence.
    const test::Bytes silence(std::size_t{44'100} * 2 * 2, 0);
    const std::string path = dir.write("tone.wav", test::wav_file({.channels = 2, .sample_rate = 44'100}, silence));
    const Answer answer = call("inspect", json{{"path", path}});
    ASSERT_EQ(answer.kind, Answer::Kind::Json) << answer.text;
    // One second is too short for a fingerprint, but has a duration and an audio hash.
    const std::regex record(R"(\{"path":"[^"]+/tone\.wav","name":"tone\.wav","bytes":176444,)"
                            R"("file_sha256":"[0-9a-f]{64}","audio_sha256":"[0-9a-f]{64}",)"
                            R"("fingerprint":null,"iscc":null,"seconds":1\.0\})");
    // The size 176,444 is the 176,400 sample bytes plus 44 bytes of WAV header. The hashes are
    // matched only as 64 lower-case hex digits.
    EXPECT_TRUE(std::regex_match(answer.text, record)) << answer.text;
}

TEST_F(Inspect, PassesTheJobsErrorTextOnUnchanged) {
    const test::TempDir dir;
    const std::string missing = dir.path("gone.wav");
    // inspect's error text puts "cannot read" and the path before the operating system's message,
    // unlike read_audio's bare message.
    EXPECT_EQ(describe(call("inspect", json{{"path", missing}})),
              "error cannot read " + missing + ": No such file or directory (os error 2)");
    const std::string folder = dir.folder("song.wav");
    // A folder gets a text of inspect's own rather than an operating-system error.
    EXPECT_EQ(describe(call("inspect", json{{"path", folder}})), "error " + folder + " is not a file");
    EXPECT_EQ(describe(call("inspect", json{{"path", nullptr}})),
              "error invalid args `path` for command `inspect`: invalid type: null, expected a string");
}

}  // namespace
}  // namespace lumek
