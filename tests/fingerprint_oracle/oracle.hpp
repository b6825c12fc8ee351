// The fingerprint written down once more, as plainly as it can be: every
// resampler tap computes its own sine and cosine, nothing is cached, nothing
// runs in parallel. The fast production code is checked against it, word for
// word, and measured against it.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lumek::oracle {

std::vector<std::int16_t> resample_to_11025(std::span<const float> samples, std::uint32_t rate);

// Output i of resample_to_11025 before its rounding: the taps it reads
// (samples first .. first + weights.size() - 1, with their weights) and its
// value (acc / wsum) * 32767, 0 where the weights cancel. For rates > 0 and
// i below the output count.
struct ResampledOutput {
    std::int64_t first = 0;
    std::vector<double> weights;
    double scaled = 0.0;
};
ResampledOutput resampled_output(std::span<const float> samples, std::uint32_t rate, std::size_t i);

std::vector<std::int32_t> compute_fingerprint(std::span<const float> samples, std::uint32_t rate);

// Steps 2 on, from the 16-bit signal at 11025 Hz.
std::vector<std::int32_t> fingerprint_of_16bit(const std::vector<std::int16_t>& signal);

}  // namespace lumek::oracle
