// Times compute_fingerprint on the calling thread alone, one core as the
// module has (and the plain reference formulation, where it is built), on one
// file of float32 samples:
//   lumek-bench-wasm-native [benchmark flags] <float32 samples file> <rate>
// Built with LUMEK_BENCH_PORTABLE and linked with the portable sources (the
// module's, compiled natively), it times those instead, as "native portable".
#include <benchmark/benchmark.h>

#include <cstdio>

#include "float_samples.hpp"
#include "lumek/fingerprint/fingerprint.hpp"
#ifdef LUMEK_BENCH_REFERENCE
#include "oracle.hpp"
#endif

namespace {

template <typename Fingerprint>
void time_fingerprint(const char* name, Fingerprint fingerprint, const std::vector<float>& samples,
                      std::uint32_t rate) {
    // One call is seconds long: each repetition times exactly one.
    benchmark::RegisterBenchmark(name, [=, &samples](benchmark::State& state) {
        for (auto _ : state) benchmark::DoNotOptimize(fingerprint(samples, rate));
    })->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const auto rate = argc == 3 ? lumek::wasm_test::parse_rate(argv[2]) : std::nullopt;
    const auto samples = rate ? lumek::wasm_test::read_float_samples(argv[1]) : std::nullopt;
    if (!samples) {
        std::fprintf(stderr, "usage: %s [benchmark flags] <float32 samples file> <sample rate>\n", argv[0]);
        return 2;
    }
    using Samples = std::span<const float>;
#ifdef LUMEK_BENCH_PORTABLE
    constexpr const char* name = "native portable";
#else
    constexpr const char* name = "native production";
#endif
    time_fingerprint(name, [](Samples s, std::uint32_t r) { return lumek::compute_fingerprint(s, r); }, *samples,
                     *rate);
#ifdef LUMEK_BENCH_REFERENCE
    time_fingerprint("native reference", [](Samples s, std::uint32_t r) { return lumek::oracle::compute_fingerprint(s, r); },
                     *samples, *rate);
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
