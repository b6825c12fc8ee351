// What the fingerprint of lumek/fingerprint/fingerprint.hpp is made of, for
// the SDK's own code and its tests: the transform's plan, the resampler, the
// working memory a fingerprint holds, the classifiers and the integral image
// they read. The same definition holds here: every constant, order and
// rounding is part of the words.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lumek/fingerprint/fingerprint.hpp"
#include "util/compute_pool.hpp"

namespace lumek {

// Makes what every fingerprint of the process shares, the transform's plan,
// if it is not made yet; without the call the first fingerprint makes it.
// AnalysisServices calls it when it is made, before any job and before its
// budget measures the room: the transform's library ends the process when it
// cannot allocate, so it must not plan while jobs hold the memory. Throws
// std::bad_alloc when there is no room for it.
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

// Whether all of that fits in available_bytes. Below about 5.5 kHz the 16-bit
// signal is larger than the mono signal, and at a few hertz thousands of
// times larger.
inline bool fingerprint_fits_in_memory(std::size_t mono_samples, std::uint32_t sample_rate,
                                       std::uint64_t available_bytes, std::size_t threads = 1) {
    return fingerprint_working_bytes(mono_samples, sample_rate, threads) <= available_bytes;
}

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
