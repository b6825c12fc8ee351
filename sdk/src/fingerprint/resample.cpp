#include <algorithm>
#include <cmath>

#include "fingerprint/fingerprint.hpp"
#include "fingerprint/sample16.hpp"

namespace lumek {
namespace {

constexpr double kPi = 3.141592653589793;

double tap_weight(double u) {
    const double angle = u * kPi;
    const double sinc = std::abs(u) < 1e-12 ? 1.0 : std::sin(angle) / angle;
    return (std::cos(angle * 0.0625) * 0.5 + 0.5) * sinc;
}

}  // namespace

std::vector<std::int16_t> resample_to_11025(std::span<const float> samples, std::uint32_t rate) {
    if (rate == 0) return {};
    const std::size_t n = samples.size();
    const double ratio = 11025.0 / static_cast<double>(rate);
    const double count = std::floor(static_cast<double>(n) * ratio);
    const std::size_t outputs = std::isnan(count) ? 0 : static_cast<std::size_t>(count);
    const double cutoff = std::min(ratio, 1.0) * 0.8;
    const auto half = static_cast<std::int64_t>(std::ceil(16.0 / cutoff));

    std::vector<std::int16_t> out(outputs);
    const auto last = static_cast<std::int64_t>(n) - 1;
    for (std::size_t i = 0; i < outputs; ++i) {
        const double center = static_cast<double>(i) / ratio;
        const auto base = static_cast<std::int64_t>(std::floor(center));
        double acc = 0.0, wsum = 0.0;
        const std::int64_t from = std::max<std::int64_t>(base - half + 1, 0);
        const std::int64_t to = std::min<std::int64_t>(base + half, last);
        for (std::int64_t o = from; o <= to; ++o) {
            const double u = (static_cast<double>(o) - center) * cutoff;
            if (std::abs(u) > 16.0) continue;
            const double weight = tap_weight(u);
            acc = acc + static_cast<double>(samples[static_cast<std::size_t>(o)]) * weight;
            wsum = wsum + weight;
        }
        out[i] = std::abs(wsum) > 1e-12 ? detail::to_sample16((acc / wsum) * 32767.0) : 0;
    }
    return out;
}

}  // namespace lumek
