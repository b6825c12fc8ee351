// Makes the vector general-rate sums round every output as the plain formula
// does.
//
// The vector sums weigh each tap with our own sine and cosine
// (tap_trig_x86.hpp), whose values may differ from the C library's in their
// last bits, so their acc and wsum may differ from the plain formula's by a
// little. That little changes a resampled sample only where the value before
// rounding, (acc / wsum) * 32767, lies that close to a rounding step: a half
// step k + 0.5, which includes the clamp edges -32767.5 and 32766.5, or the
// threshold 1e-12 below which |wsum| makes the output 0. `round_as_plain`
// bounds the difference for each output from the fast sums alone and, where
// the output lies within that bound of a step, replaces its sums with
// general_sums_plain's. Every other output then rounds on the same side of
// every step as the plain one, so finish_sample gives the same sample from
// either. At 48 kHz on music-like sound the margin (2 B below) is some 1e-7
// of a step, and a few outputs in ten million are summed again.
//
// The bound. u = 2^-53 is the rounding unit; n the output's tap count; S the
// sum of |sample| over its taps; w, s, c the weight, sine and cosine of one
// tap, f and p marking the fast and the plain value.
//
// 1. Sine and cosine: ours lie within 2 units in the last place of the exact
//    value, the C library's within 1, so they differ by at most 3 units:
//    |s_f - s_p| <= 3 * 2^-52 |s|, and likewise c.
// 2. One weight, from the same u and angle a = u pi in both (the same
//    operations on the same doubles): sinc = s / a differs by at most
//    3 * 2^-52 + 2u (the two divisions' roundings) = 4 * 2^-52 relative, and
//    |sinc| <= 1; the window c * 0.5 + 0.5 (the halving exact) by at most
//    1.5 * 2^-52 + 2u = 2.5 * 2^-52 absolute, and 0 <= window <= 1; their
//    product, rounded once in each, by at most
//    2.5 * 2^-52 + 4 * 2^-52 + 2u = 7.5 * 2^-52 < 2^-49 absolute. Every
//    weight is at most 1 + 2^-50 in magnitude.
// 3. The sums add the same n terms in the same order; each differs from the
//    exact sum of its own terms by at most gamma_n = n u / (1 - n u) times
//    the sum of the terms' magnitudes (the products' roundings included).
//    With e = 2^-49 + 2.0001 gamma_n:
//        |acc_f - acc_p| <= S * (2^-49 + 2 gamma_n (1 + 2^-50)) <= S e = Ea,
//        |wsum_f - wsum_p| <= n * e = Ew.
// 4. The quotient: with q = acc_f / wsum_f,
//        |acc_f / wsum_f - acc_p / wsum_p| <= (Ea + |q| Ew) / (|wsum_f| - Ew)
//    when |wsum_f| > Ew; then times 32767, and each side's value
//    fl(fl(acc / wsum) * 32767) is within 2.0001 u of its exact one. So the
//    two values v_f and v_p differ by at most
//        B = 32767 (Ea + |q| Ew) / (|wsum_f| - Ew) + 2^-50 (|v_f| + 1),
//    the last term covering both sides' roundings with room to spare.
// 5. The guard sums again every output with | |wsum_f| - 1e-12 | <= Ew, or
//    whose v_f lies within 2 B of a rounding step (beyond the clamp edges,
//    within 2 B of the edge). The factor 2 covers the roundings of the
//    guard's own arithmetic (a few u relative; the distance to a step is
//    exact but within half a step of 0, where it is off by at most 2^-54,
//    far below the 2^-50 term) and of S.
//
// For S the guard takes the sum of |sample| over every sample that any output
// of the call reads: at least each output's own S, and one short pass over the
// samples per call. A sample that is not finite makes that sum not finite, and
// then every output of the call is summed again (its plain sums give NaN or an
// infinity, which the fast ones might not give alike).
//
// No failure; any thread (it reads the samples and taps, and writes only the
// sums of the outputs it sums again). Runs everywhere: no vector instruction
// set of its own.
#pragma once

#include <cstddef>

#include "fingerprint/resample_parts.hpp"

namespace lumek::detail {

// acc[l] and wsum[l] (l = 0 .. outputs - 1) come from fast sums over the
// taps taps[l] of the samples s; the ones that could round otherwise than the
// plain formula's become general_sums_plain's.
void round_as_plain(const float* s, double cutoff, const GeneralTaps* taps, std::size_t outputs, double* acc,
                    double* wsum);

}  // namespace lumek::detail
