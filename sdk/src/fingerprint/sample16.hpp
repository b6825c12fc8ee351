// The one rounding and clamping rule that turns a scaled value into a 16-bit
// sample, shared by the direct path and the resampler.
#pragma once

#include <cmath>
#include <cstdint>

namespace lumek::detail {

// round(scaled) half away from zero, clamped to -32768..32767; NaN gives 0
// and infinities saturate.
inline std::int16_t to_sample16(double scaled) {
    const double rounded = std::round(scaled);
    if (std::isnan(rounded)) return 0;
    if (rounded <= -32768.0) return -32768;
    if (rounded >= 32767.0) return 32767;
    return static_cast<std::int16_t>(rounded);
}

}  // namespace lumek::detail
