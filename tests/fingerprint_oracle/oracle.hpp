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

std::vector<std::int32_t> compute_fingerprint(std::span<const float> samples, std::uint32_t rate);

// Steps 2 on, from the 16-bit signal at 11025 Hz.
std::vector<std::int32_t> fingerprint_of_16bit(const std::vector<std::int16_t>& signal);

}  // namespace lumek::oracle
