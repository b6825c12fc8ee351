// compute_fingerprint of 240 s of music-like sound against the plain
// reference formulation, inspect_file of 4-minute WAV files against two
// `openssl dgst -sha256` passes over the same file (the floor for a job that
// hashes the file and its audio), and the peak resident size of a process
// that runs inspect_file on the 44.1 kHz file. Each pair runs in the same
// process, and the summary at the end prints each figure beside its baseline.
// The fingerprint runs on a pool sized from the processors this process may
// use, so under `taskset -c 0` it is the one-core figure.
//   fingerprint_bench [benchmark flags] [--peak-program=<job_peak_memory>]
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <stdio.h>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "lumek/analysis/analysis_job.hpp"
#include "lumek/analysis/analysis_services.hpp"
#include "lumek/fingerprint/fingerprint.hpp"
#include "lumek/os/processors.hpp"
#include "oracle.hpp"
#include "temp_dir.hpp"
#include "test_signals.hpp"
#include "wav_files.hpp"

extern char** environ;

namespace {

constexpr std::size_t kSeconds = 240;

// The process's one set of services, as the program has.
const lumek::AnalysisServices& services() {
    static const lumek::AnalysisServices shared;
    return shared;
}

const std::vector<float>& music_at(std::uint32_t rate) {
    static std::map<std::uint32_t, std::vector<float>> cache;
    auto& signal = cache[rate];
    if (signal.empty()) signal = lumek::test_signals::music(kSeconds * rate, rate);
    return signal;
}

// The reference words, kept to compare production's with.
std::map<std::uint32_t, lumek::FingerprintWords> reference_words;

void fingerprint_oracle(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    const auto& signal = music_at(rate);
    for (auto _ : state) {
        auto words = lumek::oracle::compute_fingerprint(signal, rate);
        benchmark::DoNotOptimize(words.data());
        reference_words[rate] = std::move(words);
    }
    state.counters["words"] = static_cast<double>(reference_words[rate].size());
}

void fingerprint_production(benchmark::State& state) {
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    const auto& signal = music_at(rate);
    lumek::FingerprintWords words;
    for (auto _ : state) {
        words = lumek::compute_fingerprint(signal, rate, services().compute);
        benchmark::DoNotOptimize(words.data());
    }
    state.counters["words"] = static_cast<double>(words.size());
    // Repetitions run in random order: the reference may not have run yet.
    if (!reference_words.contains(rate)) reference_words[rate] = lumek::oracle::compute_fingerprint(signal, rate);
    const auto found = reference_words.find(rate);
    if (found != reference_words.end() && found->second.size() == words.size()) {
        std::size_t bits = 0;
        for (std::size_t j = 0; j < words.size(); ++j)
            bits += std::popcount(static_cast<std::uint32_t>(words[j] ^ found->second[j]));
        state.counters["differing_bits"] = static_cast<double>(bits);
        state.counters["differing_share"] = static_cast<double>(bits) / (32.0 * words.size());
    } else {
        state.SkipWithError("no reference words of the same length");
    }
}

// --- inspect_file ----------------------------------------------------------

struct WavShape {
    std::uint32_t rate;
    unsigned bits;
};

// Removed with the files in it when the process ends.
const lumek::test::TempDir& bench_folder() {
    static const lumek::test::TempDir folder;
    return folder;
}

// A 4-minute stereo PCM file of the music signal (right channel a little
// quieter), written once per process.
const std::string& wav_file(const WavShape& shape) {
    static std::map<std::pair<std::uint32_t, unsigned>, std::string> files;
    std::string& path = files[{shape.rate, shape.bits}];
    if (!path.empty()) return path;
    const std::vector<float>& music = music_at(shape.rate);
    const double full = static_cast<double>((1u << (shape.bits - 1)) - 1);
    std::vector<std::int32_t> stereo;
    stereo.reserve(2 * music.size());
    for (float sample : music) {
        stereo.push_back(static_cast<std::int32_t>(sample * full));
        stereo.push_back(static_cast<std::int32_t>(sample * 0.8 * full));
    }
    const lumek::test::WavFormat format{.channels = 2, .sample_rate = shape.rate,
                                        .bits = static_cast<std::uint16_t>(shape.bits)};
    const auto data = shape.bits == 16 ? lumek::test::le16(stereo) : lumek::test::le24(stereo);
    path = bench_folder().write("music-" + std::to_string(shape.rate) + "-" + std::to_string(shape.bits) + ".wav",
                                lumek::test::wav_file(format, data));
    return path;
}

void inspect_wav(benchmark::State& state) {
    const WavShape shape{static_cast<std::uint32_t>(state.range(0)), static_cast<unsigned>(state.range(1))};
    const std::string& path = wav_file(shape);
    for (auto _ : state) {
        auto record = lumek::inspect_file(path, services());
        if (!record) {
            state.SkipWithError(record.error().c_str());
            break;
        }
        if (!record->fingerprint) state.SkipWithError("no fingerprint");
        benchmark::DoNotOptimize(record->file_sha256.data());
    }
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

// Two passes of `openssl dgst -sha256` over the file, one after the other.
void openssl_twice(benchmark::State& state) {
    const WavShape shape{static_cast<std::uint32_t>(state.range(0)), static_cast<unsigned>(state.range(1))};
    std::string path = wav_file(shape);
    std::string program = "openssl", command = "dgst", option = "-sha256", out = "-out", null = "/dev/null";
    char* argv[] = {program.data(), command.data(), option.data(), out.data(), null.data(), path.data(), nullptr};
    for (auto _ : state) {
        for (int pass = 0; pass < 2; ++pass) {
            pid_t pid = 0;
            int status = 0;
            if (::posix_spawnp(&pid, "openssl", nullptr, nullptr, argv, environ) != 0 ||
                ::waitpid(pid, &status, 0) != pid || status != 0) {
                state.SkipWithError("openssl dgst failed");
                return;
            }
        }
    }
}

// Prints, after the tables, each figure beside its baseline.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // With repetitions, only their median; without, the one run.
            const bool repeated = run.repetitions > 1;
            if (run.error_occurred || (repeated && run.aggregate_name != "median")) continue;
            seconds_[run.run_name.function_name + "/" + run.run_name.args] =
                run.GetAdjustedRealTime() / 1e3;  // reported in milliseconds
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSummary (wall time, medians where repeated; %zu processors usable)\n", lumek::processors_available());
        for (const char* rate : {"44100", "48000", "96000"}) {
            const double oracle = seconds_["fingerprint_oracle/" + std::string(rate)];
            const double fast = seconds_["fingerprint_production/" + std::string(rate)];
            if (oracle > 0 && fast > 0)
                std::printf("  fingerprint 240 s at %s Hz: %.3f s, reference %.2f s: %.1fx faster\n", rate,
                            fast, oracle, oracle / fast);
        }
        for (const char* form : {"44100/16", "48000/24"}) {
            const double job = seconds_["inspect_wav/" + std::string(form)];
            const double floor = seconds_["openssl_twice/" + std::string(form)];
            if (job > 0 && floor > 0)
                std::printf("  inspect_file 4 min %s-bit stereo: %.3f s, two openssl passes %.3f s: %.2fx the floor\n",
                            form, job, floor, job / floor);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

// Peak resident size of a process running inspect_file on the 4-minute
// 44.1 kHz 16-bit stereo file, against 8.5 bytes per stereo frame + 16 MiB.
void report_peak_memory(const std::string& program) {
    const std::string& path = wav_file({44100, 16});
    const std::string command = "'" + program + "' '" + path + "'";
    FILE* child = ::popen(command.c_str(), "r");
    unsigned long long peak = 0;
    const bool read = child != nullptr && std::fscanf(child, "%llu", &peak) == 1;
    if (child == nullptr || ::pclose(child) != 0 || !read) {
        std::printf("  peak memory: %s failed\n", program.c_str());
        return;
    }
    const double frames = static_cast<double>(kSeconds) * 44100.0;
    const double limit = 8.5 * frames + 16.0 * 1024 * 1024;
    std::printf("  inspect_file 4 min 44100/16-bit stereo: peak resident %.1f MiB = %.2f bytes per stereo frame; "
                "limit 8.5 bytes per frame + 16 MiB = %.1f MiB: %s\n",
                peak / 1048576.0, peak / frames, limit / 1048576.0, peak <= limit ? "met" : "MISSED");
}

}  // namespace

// One repetition of the reference (seconds long), nine of the rest, taken in
// random order so that a change in the machine's load reaches both sides of
// a ratio alike (--benchmark_enable_random_interleaving).
BENCHMARK(fingerprint_oracle)->Arg(44100)->Arg(48000)->Arg(96000)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fingerprint_production)->Arg(44100)->Arg(48000)->Arg(96000)->Iterations(2)->Repetitions(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(openssl_twice)->Args({44100, 16})->Args({48000, 24})->Iterations(2)->Repetitions(9)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(inspect_wav)->Args({44100, 16})->Args({48000, 24})->Iterations(2)->Repetitions(9)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    std::string peak_program;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = "--peak-program=";
        if (std::string(argv[i]).rfind(flag, 0) == 0) {
            peak_program = argv[i] + flag.size();
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!peak_program.empty()) report_peak_memory(peak_program);
    benchmark::Shutdown();
    return 0;
}
