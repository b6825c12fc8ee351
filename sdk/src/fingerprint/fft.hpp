// The forward, unnormalised complex FFT of length 4096 in double precision
// that the fingerprint runs once per frame, in place on one buffer.
//
// Natively this is FFTW (planned once per fingerprint, in its thread-safe
// planner mode); the portable build has a radix-2 transform of its own. Which
// one is compiled is a build choice; both give the same transform up to the
// last bits.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace lumek {

class Fft4096 {
public:
    static constexpr std::size_t kSize = 4096;

    Fft4096();
    ~Fft4096();
    Fft4096(const Fft4096&) = delete;
    Fft4096& operator=(const Fft4096&) = delete;

    // The one buffer the transform runs on; fill it, then run().
    std::span<std::complex<double>, kSize> buffer() noexcept;

    // X[j] = sum over m of x[m] * exp(-2 pi i j m / 4096), in place.
    void run() noexcept;

private:
    struct Plan;
    std::unique_ptr<Plan> plan_;
};

}  // namespace lumek
