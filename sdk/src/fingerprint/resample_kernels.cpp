// The portable build's inner loops (the fingerprint module's): the plain
// ones, and a scalar set shaped for how a WebAssembly engine compiles them.
#include "fingerprint/resample_parts.hpp"

namespace lumek::detail {
namespace {

// As recurring_sums_plain, with six outputs side by side instead of eight.
// The engine loads a tap's samples for every lane before it multiplies any of
// them, so it holds each lane twice, its sample and its sum, in registers: at
// six lanes that fits the fifteen it has for doubles, at eight a sum lives on
// the stack and its every addition waits for a store and a load.
constexpr std::size_t kScalarLanes = 6;

void recurring_sums_scalar(const double* rows, const std::size_t* offsets, const double* weights,
                           std::size_t taps, std::size_t outputs, double* acc) {
    std::size_t j = 0;
    for (; j + kScalarLanes <= outputs; j += kScalarLanes) {
        double a[kScalarLanes] = {};
        for (std::size_t t = 0; t < taps; ++t) {
            const double* r = rows + offsets[t] + j;
            const double w = weights[t];
            for (std::size_t l = 0; l < kScalarLanes; ++l) a[l] = a[l] + r[l] * w;
        }
        for (std::size_t l = 0; l < kScalarLanes; ++l) acc[j + l] = a[l];
    }
    recurring_sums_plain(rows + j, offsets, weights, taps, outputs - j, acc + j);
}

}  // namespace

std::span<const ResampleKernels> resample_kernels() {
    static constexpr ResampleKernels kPortable[] = {
        {"plain", recurring_sums_plain, phase_rows_plain, general_sums_plain},
        {"scalar", recurring_sums_scalar, phase_rows_plain, general_sums_plain}};
    return kPortable;
}

}  // namespace lumek::detail
