#include "fingerprint/fingerprint.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "fingerprint/fft.hpp"
#include "fingerprint/resample_parts.hpp"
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

std::size_t frame_count(std::size_t samples) {
    return samples < kFrameLength ? 0 : (samples - kFrameLength) / kHop + 1;
}

// Bins of one band in a row. A band's bins are added in ascending order,
// one after another, and each addition waits for the one before; runs of four
// different bands are summed side by side so that four such chains advance at
// once, each band still adding exactly its bins in their order.
struct BandRun {
    std::size_t first = 0, count = 0;
    std::uint8_t band = 0;
    bool starts_four = false;  // this run and the next three have four different bands
};

std::vector<BandRun> band_runs(const std::array<std::uint8_t, kLastBin + 1>& band) {
    std::vector<BandRun> runs;
    for (std::size_t j = kFirstBin; j <= kLastBin; ++j) {
        if (runs.empty() || runs.back().band != band[j]) runs.push_back({j, 0, band[j]});
        ++runs.back().count;
    }
    for (std::size_t r = 0; r + 4 <= runs.size();) {
        const std::uint8_t b0 = runs[r].band, b1 = runs[r + 1].band, b2 = runs[r + 2].band, b3 = runs[r + 3].band;
        runs[r].starts_four = b0 != b2 && b0 != b3 && b1 != b3;  // neighbours always differ
        r += runs[r].starts_four ? 4 : 1;
    }
    return runs;
}

// Frames whose chroma vectors are made before the serial steps take them,
// and frames per range handed to a thread: each frame's transform and chroma
// depend on that frame alone, everything after them on the frames before.
constexpr std::size_t kChunkFrames = 1024;
constexpr std::size_t kRangeFrames = 32;

struct ChromaWork {
    const Fft4096& fft;
    const std::vector<std::int16_t>& signal;
    const std::array<double, kFrameLength>& window;
    const std::vector<BandRun>& runs;
    detail::WindowFrame window_frame;
    std::size_t first_frame;
    Chroma* chroma;  // one per frame of the chunk

    void operator()(std::size_t first, std::size_t last) const {
        Fft4096::Buffer values = fft.make_buffer();
        const auto buffer = values.values();
        const auto power = [&buffer](std::size_t j) {
            const double re = buffer[j].real(), im = buffer[j].imag();
            return re * re + im * im;
        };
        for (std::size_t f = first; f < last; ++f) {
            window_frame(signal.data() + (first_frame + f) * kHop, window.data(), kFrameLength, buffer.data());
            fft.run(values);
            Chroma c{};
            for (std::size_t r = 0; r < runs.size();) {
                const BandRun* q = runs.data() + r;
                std::size_t done = 0;
                if (q->starts_four) {
                    done = std::min({q[0].count, q[1].count, q[2].count, q[3].count});
                    double s0 = c[q[0].band], s1 = c[q[1].band], s2 = c[q[2].band], s3 = c[q[3].band];
                    for (std::size_t k = 0; k < done; ++k) {
                        s0 = s0 + power(q[0].first + k);
                        s1 = s1 + power(q[1].first + k);
                        s2 = s2 + power(q[2].first + k);
                        s3 = s3 + power(q[3].first + k);
                    }
                    c[q[0].band] = s0, c[q[1].band] = s1, c[q[2].band] = s2, c[q[3].band] = s3;
                }
                const std::size_t width = q->starts_four ? 4 : 1;
                for (std::size_t l = 0; l < width; ++l) {
                    double sum = c[q[l].band];
                    for (std::size_t k = done; k < q[l].count; ++k) sum = sum + power(q[l].first + k);
                    c[q[l].band] = sum;
                }
                r += width;
            }
            chroma[f] = c;
        }
    }
};

FingerprintWords fingerprint_16bit(const std::vector<std::int16_t>& signal, ComputePool& pool) {
    FingerprintWords words;
    const std::size_t frames = frame_count(signal.size());
    if (frames == 0) return words;

    const auto window = detail::make_window();
    const std::vector<BandRun> runs = band_runs(detail::make_band_table());
    const detail::WindowFrame window_frame = detail::resample_kernels().back().window_frame;
    const Fft4096 fft;
    std::vector<Chroma> chunk(std::min(frames, kChunkFrames));
    // One buffer per range: with one thread, one per chunk.
    const std::size_t range = pool.threads() > 1 ? kRangeFrames : kChunkFrames;

    std::vector<Chroma> history;
    history.reserve(kHistoryLimit + 1);
    IntegralImage image;
    if (frames >= kFilterRows) image.reserve(frames - (kFilterRows - 1));
    if (frames >= kFilterRows - 1 + kRowsPerWord) words.reserve(frames - (kFilterRows - 1 + kRowsPerWord) + 1);
    for (std::size_t first = 0; first < frames; first += kChunkFrames) {
        const std::size_t count = std::min(kChunkFrames, frames - first);
        ChromaWork work{fft, signal, window, runs, window_frame, first, chunk.data()};
        pool.for_ranges(count, range, work);

        for (std::size_t f = 0; f < count; ++f) {
            history.push_back(chunk[f]);
            if (history.size() < kFilterRows) continue;

            image.append(normalise(filter_history(history)));
            if (image.rows() >= kRowsPerWord) words.push_back(classify_rows(image, image.rows() - kRowsPerWord));

            if (history.size() > kHistoryLimit) history.erase(history.begin());
        }
    }
    return words;
}

}  // namespace

void prepare_fingerprints() { Fft4096::prepare(); }

std::vector<std::int16_t> to_16bit_samples(std::span<const float> samples) {
    std::vector<std::int16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = detail::to_sample16(static_cast<double>(samples[i]) * 32767.0);
    return out;
}

FingerprintWords compute_fingerprint(std::span<const float> samples, std::uint32_t sample_rate,
                                     ComputePool& pool) {
    if (samples.empty() || sample_rate == 0) return {};
    if (sample_rate == kTargetRate) return fingerprint_16bit(to_16bit_samples(samples), pool);
    return fingerprint_16bit(resample_to_11025(samples, sample_rate, pool), pool);
}

FingerprintWords compute_fingerprint(const MonoSignal& signal, ComputePool& pool) {
    return compute_fingerprint(signal.samples, signal.sample_rate, pool);
}

FingerprintWords compute_fingerprint(std::span<const float> samples, std::uint32_t sample_rate) {
    ComputePool caller_only(1);
    return compute_fingerprint(samples, sample_rate, caller_only);
}

FingerprintWords compute_fingerprint(const MonoSignal& signal) {
    return compute_fingerprint(signal.samples, signal.sample_rate);
}

std::uint64_t fingerprint_working_bytes(std::size_t mono_samples, std::uint32_t sample_rate,
                                        std::size_t threads) {
    if (mono_samples == 0 || sample_rate == 0) return 0;  // no conversion, no words
    const double converted = sample_rate == kTargetRate
                                 ? static_cast<double>(mono_samples)
                                 : std::floor(static_cast<double>(mono_samples) * (11025.0 / sample_rate));
    const double frames = converted < kFrameLength ? 0.0 : std::floor((converted - kFrameLength) / kHop) + 1.0;
    // The 16-bit signal; per frame an integral image row and a word; one
    // chunk of chroma vectors; per thread a transform buffer with its scratch
    // array and the resampler's scratch: a block's phase rows where the weights
    // recur (one row per input sample of an output), a few lanes otherwise.
    const std::uint32_t stride = sample_rate % kTargetRate == 0 ? sample_rate / kTargetRate : 0;
    const bool recurring = stride > 1 && stride <= 64 && (stride & (stride - 1)) == 0;
    const double resampler = recurring ? stride * (2048.0 + 64.0) * sizeof(double) : 16.0 * 1024;
    const double per_thread = 2.0 * kFrameLength * sizeof(double) + 64.0 * 1024 + resampler;
    const double bytes = converted * sizeof(std::int16_t) +
                         frames * (kChromaBands * sizeof(double) + sizeof(std::int32_t)) +
                         static_cast<double>(kChunkFrames * sizeof(Chroma)) +
                         static_cast<double>(std::max<std::size_t>(threads, 1)) * per_thread;
    return bytes >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}

}  // namespace lumek
