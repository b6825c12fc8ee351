// The two numeric forms a decoded sample takes: a float around [-1, 1) for
// the fingerprint, and a 32-bit integer on the full scale for the audio hash.
#pragma once

#include <cmath>
#include <cstdint>

namespace lumek {

// 2^-(bits - 1): full scale of a `bits`-wide integer maps to [-1, 1). A
// power of two, so multiplying by it is exact.
inline float integer_scale(std::uint32_t bits) {
    return std::ldexp(1.0f, 1 - static_cast<int>(bits));
}

inline float integer_to_float(std::int32_t value, float scale) { return static_cast<float>(value) * scale; }

// Shifts a `bits`-wide sample up to the 32-bit scale, clamping what would
// not fit (never the case for values within their width).
inline std::int32_t integer_to_hash_form(std::int32_t value, std::uint32_t bits) {
    const int shift = bits >= 32 ? 0 : 32 - static_cast<int>(bits);
    const std::int64_t wide = std::int64_t{value} * (std::int64_t{1} << shift);
    if (wide > INT32_MAX) return INT32_MAX;
    if (wide < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(wide);
}

// x * 2^31 rounded half away from zero and clamped; NaN gives 0.
inline std::int32_t float_to_hash_form(float x) {
    if (std::isnan(x)) return 0;
    const double scaled = std::round(static_cast<double>(x) * 2147483648.0);
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(scaled);
}

}  // namespace lumek
