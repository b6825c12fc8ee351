#include <cmath>
#include <vector>

#include "fingerprint/fft.hpp"

namespace lumek {
namespace {

constexpr std::size_t kLog2Size = 12;
constexpr std::size_t kHalf = Fft4096::kSize / 2;
constexpr double kPi = 3.141592653589793;

std::size_t reverse_bits(std::size_t value, std::size_t bits) {
    std::size_t reversed = 0;
    for (std::size_t bit = 0; bit < bits; ++bit) {
        reversed = (reversed << 1) | (value & 1);
        value >>= 1;
    }
    return reversed;
}

// x * w, written out: std::complex's operator* checks for NaN and infinity in
// a slow path we do not want per butterfly.
std::complex<double> times(std::complex<double> x, std::complex<double> w) {
    return {x.real() * w.real() - x.imag() * w.imag(), x.real() * w.imag() + x.imag() * w.real()};
}

}  // namespace

// Iterative radix-2 decimation in time: a bit-reversal permutation, then
// passes of butterflies with twiddles exp(-2 pi i k / 4096) taken from one
// table made when the transform is planned.
//
// The frames the fingerprint transforms are real (every imaginary part 0),
// and then the transform takes half the work: the even samples as real and
// the odd ones as imaginary parts make one complex sequence of 2048, whose
// transform splits into those of the two halves, X[k] = E[k] + w^k O[k] and
// X[k + 2048] = E[k] - w^k O[k]. Any other input takes the full 4096 points.
struct Fft4096::Buffer::Storage {
    std::vector<std::complex<double>> data = std::vector<std::complex<double>>(kSize);
    std::vector<std::complex<double>> half = std::vector<std::complex<double>>(kHalf);
};

Fft4096::Buffer::Buffer(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}
Fft4096::Buffer::Buffer(Buffer&&) noexcept = default;
Fft4096::Buffer& Fft4096::Buffer::operator=(Buffer&&) noexcept = default;
Fft4096::Buffer::~Buffer() = default;

std::span<std::complex<double>, Fft4096::kSize> Fft4096::Buffer::values() noexcept {
    return std::span<std::complex<double>, kSize>(storage_->data.data(), kSize);
}

struct Fft4096::Plan {
    std::vector<std::complex<double>> twiddle = std::vector<std::complex<double>>(kSize / 2);
    std::vector<std::uint16_t> reversed = std::vector<std::uint16_t>(kSize);
    std::vector<std::uint16_t> reversed_half = std::vector<std::uint16_t>(kHalf);

    // The transform of x[0 .. 2^bits - 1] in place (bits <= 12).
    void transform(std::complex<double>* x, std::size_t bits, const std::uint16_t* order) const {
        const std::size_t size = std::size_t{1} << bits;
        for (std::size_t k = 0; k < size; ++k) {
            const std::size_t r = order[k];
            if (k < r) std::swap(x[k], x[r]);
        }
        // Length 2: the twiddle is 1.
        for (std::size_t start = 0; start < size; start += 2) {
            const std::complex<double> a = x[start], b = x[start + 1];
            x[start] = {a.real() + b.real(), a.imag() + b.imag()};
            x[start + 1] = {a.real() - b.real(), a.imag() - b.imag()};
        }
        for (std::size_t length = 4; length <= size; length <<= 1) {
            const std::size_t halfway = length / 2;
            const std::size_t step = kSize / length;
            for (std::size_t start = 0; start < size; start += length) {
                std::complex<double>* lo = x + start;
                std::complex<double>* hi = lo + halfway;
                for (std::size_t k = 0; k < halfway; ++k) {
                    const std::complex<double> a = lo[k];
                    const std::complex<double> t = times(hi[k], twiddle[k * step]);
                    lo[k] = {a.real() + t.real(), a.imag() + t.imag()};
                    hi[k] = {a.real() - t.real(), a.imag() - t.imag()};
                }
            }
        }
    }

    void transform_real(std::complex<double>* data, std::complex<double>* half) const {
        for (std::size_t k = 0; k < kHalf; ++k) half[k] = {data[2 * k].real(), data[2 * k + 1].real()};
        transform(half, kLog2Size - 1, reversed_half.data());
        for (std::size_t k = 0; k < kHalf; ++k) {
            const std::complex<double> z = half[k];
            const std::complex<double> c = std::conj(half[(kHalf - k) % kHalf]);
            // E = (z + c) / 2, O = (z - c) / 2i.
            const std::complex<double> even{(z.real() + c.real()) * 0.5, (z.imag() + c.imag()) * 0.5};
            const std::complex<double> odd{(z.imag() - c.imag()) * 0.5, (c.real() - z.real()) * 0.5};
            const std::complex<double> t = times(odd, twiddle[k]);
            data[k] = {even.real() + t.real(), even.imag() + t.imag()};
            data[k + kHalf] = {even.real() - t.real(), even.imag() - t.imag()};
        }
    }
};

Fft4096::Fft4096() : plan_(std::make_unique<Plan>()) {
    for (std::size_t k = 0; k < kSize / 2; ++k) {
        const double angle = (-2.0 * kPi * static_cast<double>(k)) / static_cast<double>(kSize);
        plan_->twiddle[k] = {std::cos(angle), std::sin(angle)};
    }
    for (std::size_t k = 0; k < kSize; ++k)
        plan_->reversed[k] = static_cast<std::uint16_t>(reverse_bits(k, kLog2Size));
    for (std::size_t k = 0; k < kHalf; ++k)
        plan_->reversed_half[k] = static_cast<std::uint16_t>(reverse_bits(k, kLog2Size - 1));
}

Fft4096::~Fft4096() = default;

Fft4096::Buffer Fft4096::make_buffer() const { return Buffer(std::make_unique<Buffer::Storage>()); }

void Fft4096::run(Buffer& buffer) const noexcept {
    std::complex<double>* data = buffer.storage_->data.data();
    bool real = true;
    for (std::size_t k = 0; k < kSize; ++k) real = real && data[k].imag() == 0.0;
    if (real) {
        plan_->transform_real(data, buffer.storage_->half.data());
    } else {
        plan_->transform(data, kLog2Size, plan_->reversed.data());
    }
}

}  // namespace lumek
