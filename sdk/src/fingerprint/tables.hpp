// The per-call tables of the fingerprint: the analysis window and the chroma
// band of every FFT bin that feeds the chroma.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace lumek::detail {

constexpr std::size_t kFrameLength = 4096;
constexpr std::size_t kFirstBin = 10;    // 26.9 Hz
constexpr std::size_t kLastBin = 1307;   // 3518 Hz

// Hamming window over 4096 samples, divided by 32767 so that 16-bit samples
// come back to full scale.
std::array<double, kFrameLength> make_window();

// Band (0..11, a twelfth of an octave each, band 0 starting at 27.5 * 2^m Hz)
// of bins kFirstBin..kLastBin; the entries below kFirstBin are unused.
std::array<std::uint8_t, kLastBin + 1> make_band_table();

}  // namespace lumek::detail
