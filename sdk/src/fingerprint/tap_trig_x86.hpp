// Sine and cosine of the resampler's tap angles, four lanes (AVX2 with FMA)
// or eight (AVX-512) at a time, inline in the general-rate sums.
//
// Promise: `tap_sine` for |x| <= 16 pi (the angle u pi of every used tap,
// |u| <= 16) and `tap_cosine` for |x| <= pi (the window's angle, a sixteenth
// of that) are within two units in the last place of the exact value. The
// scalar std::sin and std::cos the plain formula calls are within one, so a
// weight may differ from the plain one in its last bits; where that could
// move a resampled sample, rounding_guard.hpp sums its output again with the
// scalar functions (it relies on this promise). Outside those
// ranges the result is some double, NaN included: the resampler only gives
// such arguments to lanes past their taps, whose weights it never adds.
//
// How: the sine takes n = round(x / pi) and r = x - n pi with pi as three
// doubles (the first product is exact inside one fused multiply-add: for
// |n| <= 16 the difference needs no more than a double's 53 bits), then
// (-1)^n sin r with r in [-pi/2, pi/2], sin r = r + r^3 Q(r^2). The cosine is
// sin(pi/2 - |x|), whose argument lies in [-pi/2, pi/2] for |x| <= pi; from
// |x| = pi/4 on the subtraction is exact, and below it the cosine is flat
// enough that its rounding hardly shows. So one polynomial serves both, and
// neither needs a table or a branch. Q is of degree 7 in r^2, fitted to
// (sin r - r) / r^3 at Chebyshev points (`sdk/tools/fit_tap_sine.cpp` makes the
// coefficients); past degree 7 the rounding of its first coefficient, -1/6,
// limits it anyway.
//
// The vector code is tap_trig_lanes.hpp, written once over the lane helpers
// and compiled once per instruction set in resample_kernels_x86.cpp. It is
// the only place the resampler fuses a multiply and an add: nothing of the
// formula around it is fused.
#pragma once

#include <cstddef>
#include <span>

namespace lumek::detail {

// Whole-array forms of each vector width this processor has, for tests.
struct TapTrig {
    const char* name;
    void (*sine)(const double* x, double* out, std::size_t count);
    void (*cosine)(const double* x, double* out, std::size_t count);
};
std::span<const TapTrig> tap_trig();

namespace tap_trig_constants {

// Q's coefficients from r^0 up.
inline constexpr double kQ[] = {
    -0x1.5555555555555p-3, 0x1.1111111111107p-7,  -0x1.a01a01a018aadp-13, 0x1.71de3a545671p-19,
    -0x1.ae6455a1d6cebp-26, 0x1.6124015b4c2bap-33, -0x1.ae5138bb27735p-41, 0x1.89a485b08d64ap-49};
// pi = kPi1 + kPi2 + kPi3 to about 160 bits, each the double nearest what
// the ones before leave; pi/2 is half of the first two.
inline constexpr double kPi1 = 0x1.921fb54442d18p+1;
inline constexpr double kPi2 = 0x1.1a62633145c07p-53;
inline constexpr double kPi3 = -0x1.f1976b7ed8fbcp-109;
inline constexpr double kInversePi = 0x1.45f306dc9c883p-2;
// Added to a value below 2^51 in magnitude, rounds it to a whole number held
// in the low bits of the sum's mantissa.
inline constexpr double kRounder = 0x1.8p52;

}  // namespace tap_trig_constants

}  // namespace lumek::detail
