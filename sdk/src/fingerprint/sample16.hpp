// The one rounding and clamping rule that turns a scaled value into a 16-bit
// sample, shared by the direct path and the resampler.
#pragma once

#include <cmath>
#include <cstdint>

namespace lumek::detail {

// round(scaled) half away from zero, clamped to -32768..32767; NaN gives 0
// and infinities saturate. Written without the library's round(), whose call
// costs more than the rest of a direct-path sample: inside the clamp the
// value truncates exactly and its fraction is exact, so comparing the
// fraction with one half rounds exactly as round() does.
inline std::int16_t to_sample16(double scaled) {
    if (std::isnan(scaled)) return 0;
    if (scaled <= -32767.5) return -32768;  // round() gives -32768 or less
    if (scaled >= 32766.5) return 32767;    // round() gives 32767 or more
    const auto whole = static_cast<std::int32_t>(scaled);
    const double fraction = scaled - static_cast<double>(whole);
    return static_cast<std::int16_t>(whole + (fraction >= 0.5 ? 1 : 0) - (fraction <= -0.5 ? 1 : 0));
}

}  // namespace lumek::detail
