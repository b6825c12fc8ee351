#include "fingerprint/resample_parts.hpp"

namespace lumek::detail {

std::span<const ResampleKernels> resample_kernels() {
    static constexpr ResampleKernels kPlain[] = {
        {"plain", recurring_sums_plain, phase_rows_plain, general_sums_plain, finish_samples_plain,
         window_frame_plain}};
    return kPlain;
}

}  // namespace lumek::detail
