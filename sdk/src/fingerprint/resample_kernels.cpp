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

// phase_rows_plain with the stride fixed, for the rates the module meets
// (22050, 44100, 88200 Hz): its inner loop unrolled, one output row each.
template <std::size_t stride>
void phase_rows_fixed(const float* s, std::size_t span, double* rows) {
    double* row[stride];
    for (std::size_t r = 0; r < stride; ++r) row[r] = rows + r * span;
    for (std::size_t m = 0; m < span; ++m, s += stride)
        for (std::size_t r = 0; r < stride; ++r) row[r][m] = static_cast<double>(s[r]);
}

void phase_rows_scalar(const float* s, std::size_t stride, std::size_t span, double* rows) {
    switch (stride) {
        case 2: return phase_rows_fixed<2>(s, span, rows);
        case 4: return phase_rows_fixed<4>(s, span, rows);
        case 8: return phase_rows_fixed<8>(s, span, rows);
        default: return phase_rows_plain(s, stride, span, rows);
    }
}

}  // namespace

std::span<const ResampleKernels> resample_kernels() {
    static constexpr ResampleKernels kPortable[] = {
        {"plain", recurring_sums_plain, phase_rows_plain, general_sums_plain},
        {"scalar", recurring_sums_scalar, phase_rows_scalar, general_sums_plain}};
    return kPortable;
}

}  // namespace lumek::detail
