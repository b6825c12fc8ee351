/*
 * Builds the two fixed tables: a Hamming window over 4096 samples scaled by 1/32767, and each
 * bin's twelfth-of-an-octave band above 27.5 Hz.
 */
#include "fingerprint/tables.hpp"

#include <cmath>

#include "fingerprint/resample_parts.hpp"

namespace lumek::detail {

std::array<double, kFrameLength> make_window() {
    std::array<double, kFrameLength> window;
    for (std::size_t k = 0; k < kFrameLength; ++k) {
        const double twice = static_cast<double>(k + k);
        window[k] = (std::cos((twice * kPi) / 4095.0) * -0.46 + 0.54) / 32767.0;
    }
    return window;
}

std::array<std::uint8_t, kLastBin + 1> make_band_table() {
    std::array<std::uint8_t, kLastBin + 1> band{};
    for (std::size_t j = kFirstBin; j <= kLastBin; ++j) {
        // 0.000244140625 is 1/4096, so freq = j * 11025 / 4096; bin 10 gives about 26.9 Hz.
        const double freq = (static_cast<double>(j) * 11025.0) * 0.000244140625;
        const double octave = std::log(freq / 27.5) / 0.6931471805599453;
        const auto index = static_cast<std::int64_t>((octave - std::floor(octave)) * 12.0);
        // The fraction times 12 can round up to 12, which the modulo folds to band 0.
        band[j] = static_cast<std::uint8_t>(((index % 12) + 12) % 12);
    }
    return band;
}

}  // namespace lumek::detail
