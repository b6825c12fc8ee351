#include <cmath>
#include <vector>

#include "fingerprint/fft.hpp"

namespace lumek {
namespace {

constexpr std::size_t kLog2Size = 12;
constexpr double kPi = 3.141592653589793;

std::size_t reverse_bits(std::size_t value) {
    std::size_t reversed = 0;
    for (std::size_t bit = 0; bit < kLog2Size; ++bit) {
        reversed = (reversed << 1) | (value & 1);
        value >>= 1;
    }
    return reversed;
}

}  // namespace

// Iterative radix-2 decimation in time: a bit-reversal permutation, then
// twelve passes of butterflies with twiddles exp(-2 pi i k / 4096) taken
// from one table made when the transform is planned.
struct Fft4096::Plan {
    std::vector<std::complex<double>> data = std::vector<std::complex<double>>(kSize);
    std::vector<std::complex<double>> twiddle = std::vector<std::complex<double>>(kSize / 2);
    std::vector<std::uint16_t> reversed = std::vector<std::uint16_t>(kSize);
};

Fft4096::Fft4096() : plan_(std::make_unique<Plan>()) {
    for (std::size_t k = 0; k < kSize / 2; ++k) {
        const double angle = (-2.0 * kPi * static_cast<double>(k)) / static_cast<double>(kSize);
        plan_->twiddle[k] = {std::cos(angle), std::sin(angle)};
    }
    for (std::size_t k = 0; k < kSize; ++k)
        plan_->reversed[k] = static_cast<std::uint16_t>(reverse_bits(k));
}

Fft4096::~Fft4096() = default;

std::span<std::complex<double>, Fft4096::kSize> Fft4096::buffer() noexcept {
    return std::span<std::complex<double>, kSize>(plan_->data.data(), kSize);
}

void Fft4096::run() noexcept {
    auto& x = plan_->data;
    for (std::size_t k = 0; k < kSize; ++k) {
        const std::size_t r = plan_->reversed[k];
        if (k < r) std::swap(x[k], x[r]);
    }
    for (std::size_t length = 2; length <= kSize; length <<= 1) {
        const std::size_t halfway = length / 2;
        const std::size_t step = kSize / length;
        for (std::size_t start = 0; start < kSize; start += length) {
            for (std::size_t k = 0; k < halfway; ++k) {
                const std::complex<double> w = plan_->twiddle[k * step];
                const std::complex<double> a = x[start + k];
                const std::complex<double> b = x[start + k + halfway];
                // Written out: std::complex's operator* checks for NaN and
                // infinity in a slow path we do not want per butterfly.
                const std::complex<double> t{b.real() * w.real() - b.imag() * w.imag(),
                                             b.real() * w.imag() + b.imag() * w.real()};
                x[start + k] = {a.real() + t.real(), a.imag() + t.imag()};
                x[start + k + halfway] = {a.real() - t.real(), a.imag() - t.imag()};
            }
        }
    }
}

}  // namespace lumek
