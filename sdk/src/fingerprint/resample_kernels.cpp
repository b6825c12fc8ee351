// The portable build's inner loops (the fingerprint module's): the plain
// ones, and the same with the phase rows sorted by a loop per stride.
#include "fingerprint/resample_parts.hpp"

namespace lumek::detail {
namespace {

// phase_rows_plain with the stride fixed, for the rates the module meets
// (22050, 44100, 88200 Hz): its inner loop unrolled, one output row each.
template <std::size_t stride>
void phase_rows_fixed(const float* s, std::size_t span, double* rows) {
    double* row[stride];
    for (std::size_t r = 0; r < stride; ++r) row[r] = rows + r * span;
    for (std::size_t m = 0; m < span; ++m, s += stride)
        for (std::size_t r = 0; r < stride; ++r) row[r][m] = static_cast<double>(s[r]);
}

void phase_rows_fixed_stride(const float* s, std::size_t stride, std::size_t span, double* rows) {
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
        {"plain", recurring_sums_plain, phase_rows_plain, general_sums_plain, finish_samples_plain,
         window_frame_plain},
        {"fixed-stride", recurring_sums_plain, phase_rows_fixed_stride, general_sums_plain, finish_samples_plain,
         window_frame_plain}};
    return kPortable;
}

}  // namespace lumek::detail
