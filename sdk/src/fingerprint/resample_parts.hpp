// The pieces of the resampler that the native build swaps for faster ones:
// the tap weights (vector sine and cosine) and the split of the outputs
// (threads). The portable versions are plain loops on the calling thread.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

namespace lumek::detail {

inline constexpr double kPi = 3.141592653589793;

// The weight of a tap at distance u (in cutoff-scaled samples) from the
// output's centre: a Hann-windowed sinc, each tap with its own sine and cosine.
inline double tap_weight(double u) {
    const double angle = u * kPi;
    const double sinc = std::abs(u) < 1e-12 ? 1.0 : std::sin(angle) / angle;
    return (std::cos(angle * 0.0625) * 0.5 + 0.5) * sinc;
}

// weights[k] = tap_weight(u[k]) for every k; the native build may take the
// sine and cosine from vector routines that differ in the last bit.
void tap_weights(std::span<const double> u, std::span<double> weights);

// Calls work(context, first, last) on consecutive ranges that cover
// 0 .. count, perhaps at the same time on several threads, and returns when
// every range is done. Ranges never overlap, so each output is written once.
using OutputRangeWork = void (*)(void* context, std::size_t first, std::size_t last);
void for_output_ranges(std::size_t count, OutputRangeWork work, void* context);

}  // namespace lumek::detail
