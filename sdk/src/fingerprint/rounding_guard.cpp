#include "fingerprint/rounding_guard.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace lumek::detail {
namespace {

constexpr double kUnit = 0x1p-53;

// sum |s[k]| for k = 0 .. count - 1, never less than the exact sum by more
// than its rounding (every term is positive); in eight running sums, so that
// the additions do not wait on each other.
double magnitude_sum(const float* s, std::size_t count) {
    constexpr std::size_t kSums = 8;
    double sums[kSums] = {};
    std::size_t k = 0;
    for (; k + kSums <= count; k += kSums)
        for (std::size_t j = 0; j < kSums; ++j) sums[j] += std::abs(static_cast<double>(s[k + j]));
    for (; k < count; ++k) sums[0] += std::abs(static_cast<double>(s[k]));
    double total = 0.0;
    for (const double sum : sums) total += sum;
    return total;
}

// How far v lies from the nearest value at which finish_sample's result
// changes: a half step, the clamp edges beyond which everything saturates.
// Between the edges v less its whole part is exact, as is the rest.
double distance_to_step(double v) {
    if (v >= 32766.5) return v - 32766.5;
    if (v <= -32767.5) return -32767.5 - v;
    const double fraction = v - static_cast<double>(static_cast<std::int32_t>(v));
    return std::abs(std::abs(fraction) - 0.5);
}

// Whether fast sums acc, wsum over `taps` taps, whose samples' magnitudes
// sum to at most `magnitude`, could finish otherwise than the plain ones
// (the steps of the bound in the header). NaN anywhere gives true.
bool may_finish_otherwise(double acc, double wsum, std::int64_t taps, double magnitude) {
    const double nu = static_cast<double>(taps) * kUnit;
    // gamma_n = nu / (1 - nu) <= 1.0001 nu while nu <= 2^-14, as it is for
    // any tap count the resampler makes (below 2^25).
    if (!(nu <= 0x1p-14)) return true;
    const double e = 0x1p-49 + 2.0001 * 1.0001 * nu;
    const double acc_error = magnitude * e, wsum_error = static_cast<double>(taps) * e;
    if (!std::isfinite(acc_error)) return true;
    const double size = std::abs(wsum);
    if (!(std::abs(size - 1e-12) > wsum_error)) return true;
    if (weights_cancel(wsum)) return false;  // the plain sums cancel as well
    const double v = (acc / wsum) * 32767.0;
    const double margin = size - wsum_error;  // > 0 here
    // distance > 2 B, with B's division by `margin` multiplied out.
    const double twice_b_times_margin =
        2.0 * ((acc_error * 32767.0 + std::abs(v) * wsum_error) + 0x1p-50 * (std::abs(v) + 1.0) * margin);
    return !(distance_to_step(v) * margin > twice_b_times_margin);
}

}  // namespace

void round_as_plain(const float* s, double cutoff, const GeneralTaps* taps, std::size_t outputs, double* acc,
                    double* wsum) {
    std::int64_t from = std::numeric_limits<std::int64_t>::max(), end = 0;
    for (std::size_t l = 0; l < outputs; ++l) {
        if (taps[l].count <= 0) continue;
        from = std::min(from, taps[l].first);
        end = std::max(end, taps[l].first + taps[l].count);
    }
    if (end <= from) return;  // no taps: every output's sums are 0, as the plain ones
    const double magnitude = magnitude_sum(s + from, static_cast<std::size_t>(end - from));
    for (std::size_t l = 0; l < outputs; ++l) {
        if (may_finish_otherwise(acc[l], wsum[l], taps[l].count, magnitude))
            general_sums_plain(s, cutoff, taps + l, 1, acc + l, wsum + l);
    }
}

}  // namespace lumek::detail
