// The portable build of the fingerprint (the sources of the fingerprint
// module, with their own FFT and the scalar math) run natively.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "fingerprint/fft.hpp"
#include "fingerprint/fingerprint.hpp"
#include "fingerprint/resample_parts.hpp"
#include "oracle.hpp"
#include "test_signals.hpp"
#include "util/compute_pool.hpp"

namespace lumek {
namespace {

// Real frames (all the fingerprint gives it) take the half-length path,
// anything else the full one; each must be the transform. The real cases
// include zeros of both signs; the near-real one has a single imaginary part,
// at the very end, which the half-length path would lose.
TEST(PortableFft, MatchesTheDefiningSum) {
    const double pi = 3.141592653589793238;
    struct Input {
        const char* name;
        std::vector<std::complex<double>> x;
    };
    std::vector<Input> inputs;
    inputs.push_back({"impulse at 1", std::vector<std::complex<double>>(4096)});
    inputs.back().x[1] = 1.0;
    inputs.push_back({"complex noise", {}});
    test_signals::Noise noise(5);
    for (int k = 0; k < 4096; ++k) inputs.back().x.emplace_back(noise.next(), noise.next());
    inputs.push_back({"bin 300 tone", {}});
    for (int k = 0; k < 4096; ++k) inputs.back().x.emplace_back(std::cos(2 * pi * 300 * k / 4096), 0.0);
    inputs.push_back({"real noise at 16-bit scale, imaginary parts -0", {}});
    for (int k = 0; k < 4096; ++k) inputs.back().x.emplace_back(32767.0 * noise.next(), -0.0);
    inputs.push_back({"real but for the last imaginary part", inputs.back().x});
    inputs.back().x[4095].imag(0.5);

    // Every seventh bin, and the ones next to where the passes and the real
    // split change over.
    std::vector<std::size_t> bins;
    for (std::size_t j = 0; j < 4096; j += 7) bins.push_back(j);
    for (std::size_t j : {1023, 1024, 1025, 2047, 2048, 2049, 3071, 3072, 3073, 4095}) bins.push_back(j);

    Fft4096 fft;
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        std::copy(input.x.begin(), input.x.end(), fft.buffer().begin());
        fft.run();
        double scale = 0.0;
        for (const auto& v : input.x) scale += std::abs(v);
        for (std::size_t j : bins) {
            std::complex<long double> sum = 0.0L;
            for (std::size_t m = 0; m < 4096; ++m) {
                const long double angle = -2.0L * 3.14159265358979323846264338327950288L *
                                          static_cast<long double>((j * m) % 4096) / 4096.0L;
                sum += std::complex<long double>(input.x[m].real(), input.x[m].imag()) *
                       std::complex<long double>(std::cos(angle), std::sin(angle));
            }
            ASSERT_NEAR(fft.buffer()[j].real(), static_cast<double>(sum.real()), 1e-13 * scale) << j;
            ASSERT_NEAR(fft.buffer()[j].imag(), static_cast<double>(sum.imag()), 1e-13 * scale) << j;
        }
    }
}

// Each set of the portable build's inner loops gives the reference samples
// bit for bit, at the rates whose weights recur (where the sets differ in how
// they sort the phase rows) and at one that does not.
TEST(PortableResampleKernels, EverySetAgainstTheReference) {
    struct Case {
        std::uint32_t rate;
        std::size_t samples;
    };
    const Case cases[] = {{22050, 22050 * 3 + 1}, {44100, 44100 * 3 + 3}, {88200, 88200 * 2 + 5}, {48000, 48000 + 7}};
    for (const detail::ResampleKernels& kernels : detail::resample_kernels()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kernels.name) + " at " + std::to_string(c.rate) + " Hz");
            const auto samples = test_signals::music(c.samples, c.rate);
            ComputePool caller_only(1);
            const auto got = detail::resample_to_11025_with(samples, c.rate, caller_only, kernels);
            ASSERT_GT(got.size(), 0u);
            EXPECT_EQ(got, oracle::resample_to_11025(samples, c.rate));
        }
    }
}

TEST(PortableFingerprint, SameWordsAsTheOracleBitForBit) {
    // The oracle here runs on the portable FFT as well, so the only math
    // left is the C library's, the same on both sides.
    for (std::uint32_t rate : {8000u, 11025u, 44100u, 48000u}) {
        const std::size_t n = static_cast<std::size_t>(rate) * 5 + 11;
        for (const auto& [name, samples] : test_signals::all_kinds(n, rate)) {
            SCOPED_TRACE(name + " at " + std::to_string(rate) + " Hz");
            const auto words = compute_fingerprint(samples, rate);
            EXPECT_GT(words.size(), 10u);
            EXPECT_EQ(words, oracle::compute_fingerprint(samples, rate));
        }
    }
}

}  // namespace
}  // namespace lumek
