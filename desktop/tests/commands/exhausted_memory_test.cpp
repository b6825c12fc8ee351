// Many inspect calls at once when memory runs out: each gives its record or
// the job's "not enough memory ..." text, and the process goes on. Run in a
// probe process of its own with an address-space limit.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio_files.hpp"
#include "temp_dir.hpp"
#include "wav_files.hpp"

namespace lumek {
namespace {

struct ProbeRun {
    bool limited = true;             // false: the limit could not be set
    std::vector<std::string> lines;  // one per call
    std::string ended;               // how the probe ended, when not normally
};

ProbeRun run_probe(const std::string& arguments) {
    ProbeRun run;
    std::FILE* pipe = ::popen(arguments.c_str(), "r");
    if (pipe == nullptr) {
        run.ended = "cannot start " + arguments;
        return run;
    }
    char line[8192];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        run.lines.push_back(text);
    }
    const int status = ::pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
        run.limited = false;
    } else if (WIFSIGNALED(status)) {
        run.ended = "killed by signal " + std::to_string(WTERMSIG(status));
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.ended = "status " + std::to_string(status);
    }
    return run;
}

// The four kinds of small file that together press on every part of a job:
// a frame as wide as a WAV header allows, a low rate, FLAC, and a file long
// enough for a fingerprint.
std::vector<std::string> small_files(const test::TempDir& dir) {
    test::WavFormat wide;
    wide.channels = 65535;
    wide.bits = 8;
    test::Bytes frames(std::size_t{65535} * 4);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::uint8_t>(i * 131);
    const std::string flac = dir.path("eight seconds.flac");
    test::write_flac(flac, test::FlacFormat{}, test::test_signal(2 * 44100 * 8, 16, 3));
    return {
        dir.write("wide.wav", test::wav_file(wide, frames)),
        dir.write("low rate.wav", test::wav_file({.sample_rate = 8000}, test::le16(test::test_signal(8000 * 20, 16, 2)))),
        flac,
        dir.write("fifteen seconds.wav",
                  test::wav_file({.channels = 2}, test::le16(test::test_signal(2 * 44100 * 15, 16, 4)))),
    };
}

// What one run gave, for a failure's message: how many records and memory
// texts, and every other line once with its count.
std::string summary(const ProbeRun& run) {
    std::size_t records = 0;
    std::size_t memory = 0;
    std::map<std::string, std::size_t> others;
    for (const std::string& line : run.lines) {
        if (line == "record") {
            ++records;
        } else if (line.rfind("error not enough memory to ", 0) == 0) {
            ++memory;
        } else {
            ++others[line];
        }
    }
    std::string text = std::to_string(records) + " records, " + std::to_string(memory) + " memory texts";
    for (const auto& [line, count] : others) text += "; " + std::to_string(count) + " x " + line;
    if (!run.ended.empty()) text += "; the probe ended: " + run.ended;
    return text;
}

TEST(InspectUnderMemoryPressure, SixtyCallsGiveRecordsOrTheMemoryTextAtEveryLimit) {
    const test::TempDir dir;
    std::string files;
    for (const std::string& file : small_files(dir)) files += " '" + file + "'";
    constexpr std::size_t calls = 60;
    for (const char* pinning : {"", "taskset -c 0 "}) {
        for (const int limit_mib : {300, 600, 900, 1200, 1500}) {
            for (int round = 0; round < 2; ++round) {
                const std::string where =
                    std::string(pinning) + std::to_string(limit_mib) + " MiB, round " + std::to_string(round);
                const ProbeRun run = run_probe(std::string(pinning) + LUMEK_EXHAUSTED_MEMORY_PROBE + " " +
                                               std::to_string(limit_mib) + " " + std::to_string(calls) + files);
                if (!run.limited) GTEST_SKIP() << "no address-space limit under the sanitizers";
                const std::string got = summary(run);
                std::cout << where << ": " << got << "\n";
                EXPECT_EQ(got, std::to_string(std::count(run.lines.begin(), run.lines.end(), "record")) +
                                   " records, " +
                                   std::to_string(calls - std::count(run.lines.begin(), run.lines.end(), "record")) +
                                   " memory texts")
                    << where;
            }
        }
    }
}

}  // namespace
}  // namespace lumek
