// The acoustic fingerprint: one 32-bit word per frame of the sound at
// 11025 Hz, describing how its energy spreads over the twelve semitone classes.
//
// Every constant, order of operations, rounding and clamp here is part of the
// fingerprint's definition: the registry matches these exact bits, and the
// fingerprint module built from this same source must give the same words.
// Build with -ffp-contract=off; a fused multiply-add would round once where
// the definition rounds twice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/signal.hpp"
#include "fingerprint/compute_pool.hpp"

namespace lumek {

// One word per frame from the 20th frame on; the program holds them signed,
// only the bits matter. Classifier 0's code is in bits 31-30, classifier 15's
// in bits 1-0.
using FingerprintWords = std::vector<std::int32_t>;

// Samples widened to double, resampled to 11025 Hz when needed, scaled by
// 32767, rounded half away from zero, clamped to 16 bits (NaN gives 0).
// Rate 0 has no conversion ratio and gives no words.
//
// The resampling and the frames' transforms are spread over `pool`'s threads
// (without a pool everything runs on the calling thread); every word is the
// same bits however many threads there are. Blocks the caller until done.
FingerprintWords compute_fingerprint(std::span<const float> samples, std::uint32_t sample_rate,
                                     ComputePool& pool);
FingerprintWords compute_fingerprint(const MonoSignal& signal, ComputePool& pool);
FingerprintWords compute_fingerprint(std::span<const float> samples, std::uint32_t sample_rate);
FingerprintWords compute_fingerprint(const MonoSignal& signal);

// Makes what every fingerprint of the process shares, the transform's plan,
// if it is not made yet; without the call the first fingerprint makes it.
// The program calls it once at start, before any job: the transform's
// library ends the process when it cannot allocate, so it must not plan while
// jobs hold the memory. Throws std::bad_alloc when there is no room for it.
void prepare_fingerprints();

// The windowed-sinc conversion to signed 16-bit samples at 11025 Hz, which
// compute_fingerprint uses for every rate but 11025 (that one takes
// to_16bit_samples). Rate 0 gives the empty signal. Its working buffers are
// bounded whatever the rate: a few hundred kilobytes per thread.
std::vector<std::int16_t> resample_to_11025(std::span<const float> samples, std::uint32_t rate,
                                            ComputePool& pool);
std::vector<std::int16_t> resample_to_11025(std::span<const float> samples, std::uint32_t rate);

// Every byte compute_fingerprint holds for `mono_samples` samples at
// `sample_rate` with `threads` threads (not counting the samples themselves):
// the 16-bit signal at 11025 Hz, the integral image and the words, and each
// thread's resampling and transform buffers. Saturates instead of wrapping.
std::uint64_t fingerprint_working_bytes(std::size_t mono_samples, std::uint32_t sample_rate,
                                        std::size_t threads = 1);

// The conversion used at exactly 11025 Hz: one 16-bit sample per input.
std::vector<std::int16_t> to_16bit_samples(std::span<const float> samples);

// One rectangle classifier: a filter over IntegralImage rows x .. x + width
// and bands y .. y + height, and the thresholds that quantise the logarithm
// of its quotient into a two-bit index.
struct Classifier {
    std::uint64_t y;
    std::uint64_t height;
    std::uint64_t width;
    double t0;
    double t1;
    double t2;
    std::uint8_t filter_type;
};

// The sixteen classifiers; their order sets the bit positions in every word.
extern const std::array<Classifier, 16> kClassifiers;

constexpr std::size_t kChromaBands = 12;

// Running sums over time (rows) and band (columns) of the normalised chroma:
// row r, column b holds the sum over rows 0..r and bands 0..b.
class IntegralImage {
public:
    // Room for `rows` rows, so that appending them never copies the image.
    void reserve(std::size_t rows) { values_.reserve(rows * kChromaBands); }

    // Appends the row made from one normalised chroma vector: its running
    // sum over the bands, plus the previous row when there is one.
    void append(const std::array<double, kChromaBands>& normalised);

    std::size_t rows() const noexcept { return values_.size() / kChromaBands; }
    double at(std::size_t row, std::size_t band) const noexcept {
        return values_[row * kChromaBands + band];
    }

private:
    std::vector<double> values_;
};

// Sum of the normalised values over rows x1 <= x < x2 and bands y1 <= y < y2.
// Callers keep x1 <= x2 <= rows() and y1 <= y2 <= 12.
double sum_image_area(const IntegralImage& image, std::size_t x1, std::size_t y1,
                      std::size_t x2, std::size_t y2);

// The 32-bit word whose newest 16 rows start at row x (x + 16 <= rows()).
std::int32_t classify_rows(const IntegralImage& image, std::size_t x);

}  // namespace lumek
