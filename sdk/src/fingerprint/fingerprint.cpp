#include "fingerprint/fingerprint.hpp"

#include <cmath>
#include <complex>

#include "fingerprint/fft.hpp"
#include "fingerprint/sample16.hpp"
#include "fingerprint/tables.hpp"

namespace lumek {
namespace {

using detail::kFirstBin;
using detail::kFrameLength;
using detail::kLastBin;

constexpr std::uint32_t kTargetRate = 11025;
constexpr std::size_t kHop = 1365;
constexpr std::size_t kHistoryLimit = 8;
constexpr std::size_t kFilterRows = 5;
constexpr std::size_t kRowsPerWord = 16;

using Chroma = std::array<double, kChromaBands>;

Chroma filter_history(const std::vector<Chroma>& history) {
    const std::size_t first = history.size() - kFilterRows;
    const Chroma& r0 = history[first];
    const Chroma& r1 = history[first + 1];
    const Chroma& r2 = history[first + 2];
    const Chroma& r3 = history[first + 3];
    const Chroma& r4 = history[first + 4];
    Chroma f;
    for (std::size_t b = 0; b < kChromaBands; ++b)
        f[b] = ((((0.0 + r0[b] * 0.25) + r1[b] * 0.75) + r2[b]) + r3[b] * 0.75) + r4[b] * 0.25;
    return f;
}

Chroma normalise(const Chroma& f) {
    double sum = 0.0;
    for (double value : f) sum = sum + value * value;
    const double norm = std::sqrt(sum);
    Chroma v{};
    if (norm < 0.01) return v;
    for (std::size_t b = 0; b < kChromaBands; ++b) v[b] = f[b] / norm;
    return v;
}

FingerprintWords fingerprint_16bit(const std::vector<std::int16_t>& signal) {
    FingerprintWords words;
    if (signal.size() < kFrameLength) return words;

    const auto window = detail::make_window();
    const auto band = detail::make_band_table();
    Fft4096 fft;
    const auto buffer = fft.buffer();

    std::vector<Chroma> history;
    history.reserve(kHistoryLimit + 1);
    IntegralImage image;
    for (std::size_t start = 0; start + kFrameLength <= signal.size(); start += kHop) {
        for (std::size_t m = 0; m < kFrameLength; ++m)
            buffer[m] = {static_cast<double>(signal[start + m]) * window[m], 0.0};
        fft.run();

        Chroma chroma{};
        for (std::size_t j = kFirstBin; j <= kLastBin; ++j) {
            const double re = buffer[j].real(), im = buffer[j].imag();
            chroma[band[j]] = chroma[band[j]] + (re * re + im * im);
        }
        history.push_back(chroma);
        if (history.size() < kFilterRows) continue;

        image.append(normalise(filter_history(history)));
        if (image.rows() >= kRowsPerWord) words.push_back(classify_rows(image, image.rows() - kRowsPerWord));

        if (history.size() > kHistoryLimit) history.erase(history.begin());
    }
    return words;
}

}  // namespace

std::vector<std::int16_t> to_16bit_samples(std::span<const float> samples) {
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = detail::to_sample16(static_cast<double>(samples[i]) * 32767.0);
    return out;
}

FingerprintWords compute_fingerprint(std::span<const float> samples, std::uint32_t sample_rate) {
    if (samples.empty() || sample_rate == 0) return {};
    if (sample_rate == kTargetRate) return fingerprint_16bit(to_16bit_samples(samples));
    return fingerprint_16bit(resample_to_11025(samples, sample_rate));
}

FingerprintWords compute_fingerprint(const MonoSignal& signal) {
    return compute_fingerprint(signal.samples, signal.sample_rate);
}

}  // namespace lumek
