// Prints the program's own fingerprint words for raw samples, one unsigned
// decimal word per line, so that the fingerprint module's words can be held
// against them: lumek-fingerprint-words <float32 samples file> <rate>.
#include <cstdint>
#include <cstdio>

#include "float_samples.hpp"
#include "lumek/fingerprint/fingerprint.hpp"

int main(int argc, char** argv) {
    const auto rate = argc == 3 ? lumek::wasm_test::parse_rate(argv[2]) : std::nullopt;
    if (!rate) {
        std::fprintf(stderr, "usage: %s <float32 samples file> <sample rate>\n", argv[0]);
        return 2;
    }
    const auto samples = lumek::wasm_test::read_float_samples(argv[1]);
    if (!samples) {
        std::fprintf(stderr, "cannot read whole float32 samples from %s\n", argv[1]);
        return 1;
    }
    for (std::int32_t word : lumek::compute_fingerprint(*samples, *rate))
        std::printf("%u\n", static_cast<std::uint32_t>(word));
    return 0;
}
