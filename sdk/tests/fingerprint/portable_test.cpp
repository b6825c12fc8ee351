// The portable build of the fingerprint (the sources of the fingerprint
// module, with their own FFT and the scalar math) run natively.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "fingerprint/fft.hpp"
#include "fingerprint/fingerprint.hpp"
#include "oracle.hpp"
#include "test_signals.hpp"

namespace lumek {
namespace {

TEST(PortableFft, MatchesTheDefiningSum) {
    const double pi = 3.141592653589793238;
    struct Input {
        const char* name;
        std::vector<std::complex<double>> x;
    };
    std::vector<Input> inputs;
    inputs.push_back({"impulse at 1", std::vector<std::complex<double>>(4096)});
    inputs.back().x[1] = 1.0;
    inputs.push_back({"noise", {}});
    test_signals::Noise noise(5);
    for (int k = 0; k < 4096; ++k) inputs.back().x.emplace_back(noise.next(), noise.next());
    inputs.push_back({"bin 300 tone", {}});
    for (int k = 0; k < 4096; ++k) inputs.back().x.emplace_back(std::cos(2 * pi * 300 * k / 4096), 0.0);

    Fft4096 fft;
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        std::copy(input.x.begin(), input.x.end(), fft.buffer().begin());
        fft.run();
        double scale = 0.0;
        for (const auto& v : input.x) scale += std::abs(v);
        for (std::size_t j = 0; j < 4096; j += 7) {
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
