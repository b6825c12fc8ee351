// Deterministic test signals for the fingerprint tests and benchmark.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace lumek::test_signals {

inline constexpr double kTau = 6.283185307179586;

// A small linear congruential generator: the same noise on every machine.
class Noise {
public:
    explicit Noise(std::uint64_t seed) : state_(seed * 2862933555777941757ULL + 3037000493ULL) {}
    // Uniform in [-1, 1).
    double next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state_;
};

inline std::vector<float> noise(std::size_t n, double level, std::uint64_t seed = 1) {
    Noise source(seed);
    std::vector<float> s(n);
    for (float& x : s) x = static_cast<float>(level * source.next());
    return s;
}

inline std::vector<float> tones(std::size_t n, double rate) {
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        s[i] = static_cast<float>(0.4 * std::sin(kTau * 440.0 * t) + 0.25 * std::sin(kTau * 659.25 * t) +
                                  0.15 * std::sin(kTau * 1318.5 * t));
    }
    return s;
}

// A logarithmic sweep from 50 Hz to 4 kHz and back, twice a second.
inline std::vector<float> sweep(std::size_t n, double rate) {
    std::vector<float> s(n);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = std::fmod(static_cast<double>(i) / rate, 1.0);
        const double position = t < 0.5 ? t * 2.0 : (1.0 - t) * 2.0;
        phase += kTau * 50.0 * std::pow(80.0, position) / rate;
        s[i] = static_cast<float>(0.7 * std::sin(phase));
    }
    return s;
}

// Something like music: a bass line and chords that change every half
// second, with harmonics, a decaying envelope and a little noise.
inline std::vector<float> music(std::size_t n, double rate, std::uint64_t seed = 7) {
    static const double roots[] = {110.0, 146.83, 130.81, 98.0, 123.47, 164.81, 87.31, 116.54};
    Noise hiss(seed);
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const auto step = static_cast<std::size_t>(t * 2.0);
        const double root = roots[(step * 5 + step / 8) % 8];
        const double since = t - static_cast<double>(step) * 0.5;
        const double envelope = std::exp(-3.0 * since);
        double v = 0.0;
        for (int h = 1; h <= 4; ++h) {
            v += 0.12 / h * std::sin(kTau * root * h * t);
            v += 0.08 / h * std::sin(kTau * root * 1.25992 * 2.0 * h * t);
            v += 0.06 / h * std::sin(kTau * root * 1.49831 * 2.0 * h * t);
        }
        s[i] = static_cast<float>(envelope * v + 0.02 * hiss.next());
    }
    return s;
}

// Loud tones driven well past full scale.
inline std::vector<float> clipped(std::size_t n, double rate) {
    std::vector<float> s = tones(n, rate);
    for (float& x : s) x *= 3.0f;
    return s;
}

// Music with a NaN every 9001 samples and a few infinities.
inline std::vector<float> with_nan(std::size_t n, double rate) {
    std::vector<float> s = music(n, rate);
    for (std::size_t i = 100; i < n; i += 9001) s[i] = std::numeric_limits<float>::quiet_NaN();
    for (std::size_t i = 4567; i < n; i += 40009) s[i] = std::numeric_limits<float>::infinity();
    return s;
}

struct Named {
    std::string name;
    std::vector<float> samples;
};

inline std::vector<Named> all_kinds(std::size_t n, double rate) {
    return {{"noise", noise(n, 0.5)},         {"tones", tones(n, rate)},
            {"sweep", sweep(n, rate)},        {"silence", std::vector<float>(n, 0.0f)},
            {"clipped", clipped(n, rate)},    {"nan", with_nan(n, rate)},
            {"music", music(n, rate)}};
}

}  // namespace lumek::test_signals
