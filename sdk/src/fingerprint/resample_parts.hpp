// The resampler's inner loops, which the native build swaps for vector ones
// (chosen at run time by what the processor has). Every version adds the same
// terms in the same order as the plain formula; they differ only in how many
// outputs they carry side by side. The plain versions here are also the
// fingerprint module's, and the vector ones' remainders.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fingerprint/sample16.hpp"

namespace lumek::detail {

inline constexpr double kPi = 3.141592653589793;

// The weight of a tap at distance u (in cutoff-scaled samples) from the
// output's centre: a Hann-windowed sinc, each tap with its own sine and cosine.
inline double tap_weight(double u) {
    const double angle = u * kPi;
    const double sinc = std::abs(u) < 1e-12 ? 1.0 : std::sin(angle) / angle;
    return (std::cos(angle * 0.0625) * 0.5 + 0.5) * sinc;
}

// Rates whose weights recur: output j's samples for tap t lie at
// rows + offsets[t] + j, so acc[j] = ((0 + r_0[j] w_0) + r_1[j] w_1) + ...
// summed in tap order, for j = 0 .. outputs - 1. The samples ahead[0 ..
// ahead_count - 1] (the next block's) are only asked for from memory while
// the sums run, by the versions that can; no value depends on them.
using RecurringSums = void (*)(const double* rows, const std::size_t* offsets, const double* weights,
                               std::size_t taps, std::size_t outputs, double* acc, const float* ahead,
                               std::size_t ahead_count);

// Sorts s[0 .. span * stride - 1] into `stride` rows of `span` doubles:
// rows[r * span + m] = s[m * stride + r], each sample widened from float.
using PhaseRows = void (*)(const float* s, std::size_t stride, std::size_t span, double* rows);

// One output at any other rate: its taps are samples first .. first + count - 1
// (already cut to the signal and to |u| <= 16), with u = (o - centre) * cutoff.
struct GeneralTaps {
    double centre = 0.0;
    std::int64_t first = 0;
    std::int64_t count = 0;
};

// acc[l] and wsum[l] of every output l = 0 .. outputs - 1: each tap's weight
// from its own u, then acc = acc + sample * weight and wsum = wsum + weight,
// in ascending tap order, from 0. (The vector versions weigh with sine and
// cosine of their own; their sums may differ in the last bits, but never so
// that finish_sample gives another sample.)
using GeneralSums = void (*)(const float* s, double cutoff, const GeneralTaps* taps, std::size_t outputs,
                             double* acc, double* wsum);

// Weights that (nearly) cancel, or NaN ones, give an output of 0.
inline bool weights_cancel(double wsum) { return !(std::abs(wsum) > 1e-12); }

// One output from its sums: the weighted mean as a 16-bit sample.
inline std::int16_t finish_sample(double acc, double wsum) {
    return weights_cancel(wsum) ? 0 : to_sample16((acc / wsum) * 32767.0);
}

// out[k] = finish_sample(acc[k], wsum) for k = 0 .. count - 1: outputs that
// share one wsum, as every interior output does where the weights recur.
using FinishSamples = void (*)(const double* acc, double wsum, std::size_t count, std::int16_t* out);

// A frame's transform input: values[m] = {x[m] * window[m], 0} for
// m = 0 .. count - 1, each product rounded once.
using WindowFrame = void (*)(const std::int16_t* x, const double* window, std::size_t count,
                             std::complex<double>* values);

// (The frame load rides in this table too: it is the other loop over every
// sample, and it is picked by the same processor features.)
struct ResampleKernels {
    const char* name;
    RecurringSums recurring_sums;
    PhaseRows phase_rows;
    GeneralSums general_sums;
    FinishSamples finish_samples;
    WindowFrame window_frame;
};

// The versions this processor can run, the plain one first; the resampler
// takes the last, the tests hold each against the plain formula.
std::span<const ResampleKernels> resample_kernels();

}  // namespace lumek::detail

namespace lumek {
class ComputePool;
}

namespace lumek::detail {

// resample_to_11025 with the given inner loops.
std::vector<std::int16_t> resample_to_11025_with(std::span<const float> samples, std::uint32_t rate,
                                                 ComputePool& pool, const ResampleKernels& kernels);

// The plain versions.
inline void recurring_sums_plain(const double* rows, const std::size_t* offsets,
                                 const double* weights, std::size_t taps, std::size_t outputs,
                                 double* acc, const float* /*ahead*/ = nullptr, std::size_t /*ahead_count*/ = 0) {
    // Eight outputs side by side hide the latency of each one's additions.
    constexpr std::size_t kLanes = 8;
    std::size_t j = 0;
    for (; j + kLanes <= outputs; j += kLanes) {
        double a[kLanes] = {};
        for (std::size_t t = 0; t < taps; ++t) {
            const double* r = rows + offsets[t] + j;
            const double w = weights[t];
            for (std::size_t l = 0; l < kLanes; ++l) a[l] = a[l] + r[l] * w;
        }
        for (std::size_t l = 0; l < kLanes; ++l) acc[j + l] = a[l];
    }
    for (; j < outputs; ++j) {
        double a = 0.0;
        for (std::size_t t = 0; t < taps; ++t) a = a + rows[offsets[t] + j] * weights[t];
        acc[j] = a;
    }
}

inline void phase_rows_plain(const float* s, std::size_t stride, std::size_t span, double* rows) {
    for (std::size_t m = 0; m < span; ++m)
        for (std::size_t r = 0; r < stride; ++r) rows[r * span + m] = static_cast<double>(s[m * stride + r]);
}

inline void finish_samples_plain(const double* acc, double wsum, std::size_t count, std::int16_t* out) {
    for (std::size_t k = 0; k < count; ++k) out[k] = finish_sample(acc[k], wsum);
}

inline void window_frame_plain(const std::int16_t* x, const double* window, std::size_t count,
                               std::complex<double>* values) {
    for (std::size_t m = 0; m < count; ++m) values[m] = {static_cast<double>(x[m]) * window[m], 0.0};
}

inline void general_sums_plain(const float* s, double cutoff, const GeneralTaps* taps,
                               std::size_t outputs, double* acc, double* wsum) {
    for (std::size_t l = 0; l < outputs; ++l) {
        const GeneralTaps& t = taps[l];
        const float* samples = s + t.first;
        const double first = static_cast<double>(t.first);
        double a = 0.0, w = 0.0;
        for (std::int64_t k = 0; k < t.count; ++k) {
            // first + k is a whole number below 2^53: exactly o as a double.
            const double weight = tap_weight((first + static_cast<double>(k) - t.centre) * cutoff);
            a = a + static_cast<double>(samples[k]) * weight;
            w = w + weight;
        }
        acc[l] = a;
        wsum[l] = w;
    }
}

}  // namespace lumek::detail
