// Reading and hashing one WAV file and its FLAC, named by LUMEK_BENCH_WAV and
// LUMEK_BENCH_FLAC (the run script makes them and times the command-line
// baselines on the same files).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lumek/audio/audio_file.hpp"
#include "lumek/audio/audio_hash.hpp"

namespace {

// Returns an empty string when the variable is unset, and run_on takes an empty path as the sign
// to skip, so a variable that is set but empty is skipped the same way.
std::string file_from(const char* variable) {
    const char* path = std::getenv(variable);
    return path ? path : "";
}

// Calls `run` once per timed iteration on the path the variable names. The first false result
// marks the benchmark as errored and stops it, so a missing or unreadable file shows as an error
// rather than as a quick time.
template <class Run>
void run_on(benchmark::State& state, const char* variable, Run run) {
    const std::string path = file_from(variable);
    if (path.empty()) {
        // The message names the variable, so the report shows which of the two files was not
        // given.
        state.SkipWithError((std::string(variable) + " is not set").c_str());
        return;
    }
    for (auto _ : state) {
        if (!run(path)) {
            state.SkipWithError("the operation failed");
            return;
        }
    }
}

void hash_file_of(benchmark::State& state, const char* variable) {
    run_on(state, variable, [](const std::string& path) {
        // The call is timed together with the file read that feeds it. DoNotOptimize keeps the
        // result from being discarded, and ok() decides whether the run goes on.
        auto hash = lumek::hash_file(path);
        benchmark::DoNotOptimize(hash);
        return hash.ok();
    });
}

void hash_audio_file_of(benchmark::State& state, const char* variable) {
    run_on(state, variable, [](const std::string& path) {
        auto hash = lumek::hash_audio_file(path);
        benchmark::DoNotOptimize(hash);
        return hash.ok();
    });
}

// Each registration pairs the variable with its decoder kind: the WAV variable is decoded as Wav
// and the FLAC variable as Flac.
void decode_audio_file_of(benchmark::State& state, const char* variable, lumek::AudioKind kind) {
    run_on(state, variable, [kind](const std::string& path) {
        auto audio = lumek::decode_audio_file(path, kind);
        benchmark::DoNotOptimize(audio);
        return audio.ok();
    });
}

// The decode and the mix are timed together as one step. A failed decode stops the benchmark
// before any mix runs.
void decode_and_mix(benchmark::State& state, const char* variable, lumek::AudioKind kind) {
    run_on(state, variable, [kind](const std::string& path) {
        auto audio = lumek::decode_audio_file(path, kind);
        if (!audio) return false;
        // In place, as the analysis job mixes.
        auto mono = lumek::mix_to_mono(std::move(*audio));
        benchmark::DoNotOptimize(mono);
        return true;
    });
}

// The mix alone, on 4 minutes of 44.1 kHz stereo already in memory.
void mix_four_minutes(benchmark::State& state) {
    // The buffer is built once, outside the timed loop, so only mix_to_mono is measured.
    lumek::DecodedAudio audio;
    audio.sample_rate = 44100;
    audio.channels = 2;
    // 2 channels × 44100 frames/s × 240 s = 21,168,000 interleaved floats.
    audio.samples.resize(std::size_t{2} * 44100 * 240);
    // Each value is (i mod 977)/977, so the samples cycle through 977 steps in [0, 1).
    for (std::size_t i = 0; i < audio.samples.size(); ++i) audio.samples[i] = static_cast<float>(i % 977) / 977.0f;
    for (auto _ : state) {
        auto mono = lumek::mix_to_mono(audio);
        benchmark::DoNotOptimize(mono);
    }
}

}  // namespace

// Every benchmark reports in milliseconds. Each BENCHMARK_CAPTURE registers a named variant (wav
// or flac) with the variable and, where given, the decoder kind bound as extra arguments.
BENCHMARK(mix_four_minutes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hash_file_of, wav, "LUMEK_BENCH_WAV")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hash_file_of, flac, "LUMEK_BENCH_FLAC")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hash_audio_file_of, wav, "LUMEK_BENCH_WAV")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(hash_audio_file_of, flac, "LUMEK_BENCH_FLAC")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_audio_file_of, wav, "LUMEK_BENCH_WAV", lumek::AudioKind::Wav)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_audio_file_of, flac, "LUMEK_BENCH_FLAC", lumek::AudioKind::Flac)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_and_mix, wav, "LUMEK_BENCH_WAV", lumek::AudioKind::Wav)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode_and_mix, flac, "LUMEK_BENCH_FLAC", lumek::AudioKind::Flac)->Unit(benchmark::kMillisecond);

// Provides main, which parses the benchmark flags and runs every registration above.
BENCHMARK_MAIN();
