#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fingerprint/fft.hpp"

namespace lumek {
namespace {

using Complex = std::complex<double>;

constexpr std::size_t kLog2Size = 12;
constexpr std::size_t kHalf = Fft4096::kSize / 2;
constexpr std::size_t kQuarter = Fft4096::kSize / 4;
constexpr double kPi = 3.141592653589793;

std::size_t reverse_bits(std::size_t value, std::size_t bits) {
    std::size_t reversed = 0;
    for (std::size_t bit = 0; bit < bits; ++bit) {
        reversed = (reversed << 1) | (value & 1);
        value >>= 1;
    }
    return reversed;
}

// The arithmetic written out: std::complex's operator* checks for NaN and
// infinity in a slow path we do not want per butterfly.
Complex times(Complex x, Complex w) {
    return {x.real() * w.real() - x.imag() * w.imag(), x.real() * w.imag() + x.imag() * w.real()};
}
Complex plus(Complex a, Complex b) { return {a.real() + b.real(), a.imag() + b.imag()}; }
Complex minus(Complex a, Complex b) { return {a.real() - b.real(), a.imag() - b.imag()}; }
// -i x and conj(x): exact.
Complex times_minus_i(Complex x) { return {x.imag(), -x.real()}; }
Complex conjugate(Complex x) { return {x.real(), -x.imag()}; }

// One radix-4 butterfly of a decimation-in-time pass: a, b, c, d are the
// four quarters' values at one position, b, c, d already multiplied by their
// twiddles; the four results go back where the inputs were. It is the two
// radix-2 passes it replaces, with their twiddles merged, so the inputs stay
// in plain bit-reversed order.
void butterfly4(Complex& a, Complex& b, Complex& c, Complex& d) {
    const Complex s0 = plus(a, b), d0 = minus(a, b);
    const Complex s1 = plus(c, d), d1 = times_minus_i(minus(c, d));
    a = plus(s0, s1);
    c = minus(s0, s1);
    b = plus(d0, d1);
    d = minus(d0, d1);
}

}  // namespace

// A decimation-in-time transform in radix-4 passes over bit-reversed input:
// each pass reads its twiddles from a contiguous table of its own, made once
// when the transform is planned, three per butterfly in the order used.
//
// The frames the fingerprint transforms are real (every imaginary part 0),
// and then the transform takes half the work: the even samples as real and
// the odd ones as imaginary parts make one complex sequence z of 2048, whose
// transform splits into those of the two halves, X[k] = E[k] + w^k O[k] and
// X[k + 2048] = E[k] - w^k O[k], and the upper half of X mirrors the lower
// (X[4096 - k] is the conjugate of X[k]). Reading the frame, the transform
// packs z already in bit-reversed order with the first radix-4 pass done, and
// learns on the way whether every imaginary part is 0; any other input takes
// the full 4096 points.
struct Fft4096::Buffer::Storage {
    std::vector<Complex> data = std::vector<Complex>(kSize);
    std::vector<Complex> half = std::vector<Complex>(kHalf);
};

Fft4096::Buffer::Buffer(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}
Fft4096::Buffer::Buffer(Buffer&&) noexcept = default;
Fft4096::Buffer& Fft4096::Buffer::operator=(Buffer&&) noexcept = default;
Fft4096::Buffer::~Buffer() = default;

std::span<std::complex<double>, Fft4096::kSize> Fft4096::Buffer::values() noexcept {
    return std::span<std::complex<double>, kSize>(storage_->data.data(), kSize);
}

struct Fft4096::Plan {
    // w^m = exp(-2 pi i m / 4096), m = 0 .. 4095.
    std::vector<Complex> twiddle = std::vector<Complex>(kSize);
    // Per pass of length 16, 64, ... 4096: for each k below length / 4,
    // w_length^k, w_length^2k, w_length^3k.
    std::vector<Complex> pass_twiddles;
    std::vector<std::uint16_t> reversed = std::vector<std::uint16_t>(kSize);
    // The 2048-point order, for the first 512 positions of each quarter.
    std::vector<std::uint16_t> reversed_half = std::vector<std::uint16_t>(kHalf / 4);

    Plan() {
        // A quarter turn from the C library, the rest by exact symmetries.
        for (std::size_t m = 0; m <= kQuarter; ++m) {
            const double angle = (2.0 * kPi * static_cast<double>(m)) / static_cast<double>(kSize);
            twiddle[m] = {std::cos(angle), -std::sin(angle)};
        }
        for (std::size_t m = kQuarter + 1; m < kSize; ++m) {
            // w^m = -i w^(m - 1024).
            twiddle[m] = times_minus_i(twiddle[m - kQuarter]);
        }
        for (std::size_t length = 16; length <= kSize; length *= 4) {
            const std::size_t step = kSize / length;
            for (std::size_t k = 0; k < length / 4; ++k)
                for (std::size_t power = 1; power <= 3; ++power) pass_twiddles.push_back(twiddle[power * k * step]);
        }
        for (std::size_t k = 0; k < kSize; ++k) reversed[k] = static_cast<std::uint16_t>(reverse_bits(k, kLog2Size));
        for (std::size_t k = 0; k < kHalf / 4; ++k)
            reversed_half[k] = static_cast<std::uint16_t>(reverse_bits(k, kLog2Size - 1));
    }

    // The passes of length 16 .. size (a power of 4, at most 4096) over x,
    // whose groups of four already hold their length-4 transforms.
    void radix4_passes(Complex* x, std::size_t size) const {
        const Complex* w = pass_twiddles.data();
        for (std::size_t quarter = 4; quarter * 4 <= size; quarter *= 4) {
            for (std::size_t start = 0; start < size; start += 4 * quarter) {
                Complex* a = x + start;
                Complex* b = a + quarter;
                Complex* c = b + quarter;
                Complex* d = c + quarter;
                // At k = 0 every twiddle is 1.
                butterfly4(a[0], b[0], c[0], d[0]);
                for (std::size_t k = 1; k < quarter; ++k) {
                    Complex tb = times(b[k], w[3 * k + 1]);
                    Complex tc = times(c[k], w[3 * k]);
                    Complex td = times(d[k], w[3 * k + 2]);
                    butterfly4(a[k], tb, tc, td);
                    b[k] = tb;
                    c[k] = tc;
                    d[k] = td;
                }
            }
            w += 3 * quarter;
        }
    }

    void transform(Complex* x) const {
        for (std::size_t k = 0; k < kSize; ++k) {
            const std::size_t r = reversed[k];
            if (k < r) std::swap(x[k], x[r]);
        }
        for (std::size_t start = 0; start < kSize; start += 4)
            butterfly4(x[start], x[start + 1], x[start + 2], x[start + 3]);
        radix4_passes(x, kSize);
    }

    // The real frame in data to z in half, in bit-reversed order with its
    // length-4 transforms done. False, with data untouched, unless every
    // imaginary part of data is 0.
    static bool pack_real(const Complex* data, Complex* half, const std::uint16_t* reversed_half) {
        // z[p] = data[2p] + i data[2p + 1]; in the bit-reversed order the
        // four at 4r .. 4r + 3 are z[q], z[q + 1024], z[q + 512], z[q + 1536]
        // with q the reverse of 4r.
        std::uint64_t imaginary_bits = 0;
        auto z = [&](std::size_t p) {
            const Complex even = data[2 * p], odd = data[2 * p + 1];
            imaginary_bits |= std::bit_cast<std::uint64_t>(even.imag()) | std::bit_cast<std::uint64_t>(odd.imag());
            return Complex{even.real(), odd.real()};
        };
        constexpr std::size_t kEighth = kHalf / 4;
        for (std::size_t q = 0; q < kEighth; ++q) {
            Complex a = z(q), b = z(q + 2 * kEighth), c = z(q + kEighth), d = z(q + 3 * kEighth);
            butterfly4(a, b, c, d);
            Complex* out = half + reversed_half[q];
            out[0] = a;
            out[1] = b;
            out[2] = c;
            out[3] = d;
        }
        // Zero of either sign counts as 0.
        return (imaginary_bits << 1) == 0;
    }

    void transform_real(Complex* data, Complex* half) const {
        radix4_passes(half, kQuarter);
        radix4_passes(half + kQuarter, kQuarter);
        // The last pass, of length 2048, gives Z[k] and Z[k + 1024] from the
        // two halves' k-th values (w^2k of the 4096 table is w_2048^k).
        auto last_pass = [&](std::size_t k, Complex& low, Complex& high) {
            const Complex a = half[k];
            const Complex t = times(half[k + kQuarter], twiddle[2 * k]);
            low = plus(a, t);
            high = minus(a, t);
        };
        // X[k] and X[k + 2048] from z = Z[k] and Z[2048 - k] (k = 0 .. 1024);
        // between 0 and 1024 also their mirrors X[4096 - k] and X[2048 - k].
        auto split = [&](std::size_t k, Complex z, Complex mirror, bool mirrored) {
            const Complex c = conjugate(mirror);
            // E = (z + c) / 2, O = (z - c) / 2i.
            const Complex even{(z.real() + c.real()) * 0.5, (z.imag() + c.imag()) * 0.5};
            const Complex odd{(z.imag() - c.imag()) * 0.5, (c.real() - z.real()) * 0.5};
            const Complex t = times(odd, twiddle[k]);
            const Complex low = plus(even, t), high = minus(even, t);
            data[k] = low;
            data[k + kHalf] = high;
            if (!mirrored) return;
            data[kSize - k] = conjugate(low);
            data[kHalf - k] = conjugate(high);
        };
        // Z[0] and Z[1024] are their own mirrors, Z[512] and Z[1536] each
        // other's; every other k pairs with 1024 - k, and the last pass of
        // the two gives all four values their splits need.
        Complex low, high;
        last_pass(0, low, high);
        split(0, low, low, false);
        split(kQuarter, high, high, false);
        last_pass(kQuarter / 2, low, high);
        split(kQuarter / 2, low, high, true);
        for (std::size_t k = 1; k < kQuarter / 2; ++k) {
            const std::size_t partner = kQuarter - k;
            Complex partner_low, partner_high;
            last_pass(k, low, high);
            last_pass(partner, partner_low, partner_high);
            split(k, low, partner_high, true);
            split(partner, partner_low, high, true);
        }
    }
};

void Fft4096::prepare() {}

Fft4096::Fft4096() : plan_(std::make_unique<Plan>()) {}

Fft4096::~Fft4096() = default;

Fft4096::Buffer Fft4096::make_buffer() const { return Buffer(std::make_unique<Buffer::Storage>()); }

void Fft4096::run(Buffer& buffer) const noexcept {
    Complex* data = buffer.storage_->data.data();
    Complex* half = buffer.storage_->half.data();
    if (Plan::pack_real(data, half, plan_->reversed_half.data())) {
        plan_->transform_real(data, half);
    } else {
        plan_->transform(data);
    }
}

}  // namespace lumek
