// The resampler's vector sine and cosine against the scalar functions the
// plain formula uses, over every argument the resampler gives them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fingerprint/tap_trig_x86.hpp"

namespace lumek {
namespace {

constexpr double kPi = 3.141592653589793;

// Doubles in order as integers: neighbours differ by one, -0 and +0 are one.
std::int64_t ordered(double d) {
    const auto bits = std::bit_cast<std::int64_t>(d);
    return bits >= 0 ? bits : std::numeric_limits<std::int64_t>::min() - bits;
}

std::vector<double> sweep(double from, double to, std::size_t count) {
    std::vector<double> x(count);
    for (std::size_t i = 0; i < count; ++i) x[i] = from + (to - from) * (static_cast<double>(i) / (count - 1));
    return x;
}

// Multiples of pi/4 up to `most` of them either way and the doubles around
// each: where the sine's reduction changes its n, where the reduced argument
// is smallest, and the cosine's pi/4 (where its subtraction starts to round)
// and pi/2.
std::vector<double> quarter_edges(int most) {
    std::vector<double> x;
    for (int n = -most; n <= most; ++n) {
        double at = n * (kPi / 4), below = at, above = at;
        x.push_back(at);
        for (int step = 0; step < 4; ++step) {
            below = std::nextafter(below, -INFINITY);
            above = std::nextafter(above, INFINITY);
            x.push_back(below);
            x.push_back(above);
        }
    }
    return x;
}

// The angles the resampler really forms, u pi with u = (o - c) cutoff, at
// 48 and 96 kHz: centres of random outputs and every tap within |u| <= 16.
std::vector<double> tap_angles(std::uint32_t rate, std::size_t outputs) {
    const double ratio = 11025.0 / rate, cutoff = ratio * 0.8;
    const auto half = static_cast<std::int64_t>(std::ceil(16 / cutoff));
    std::mt19937_64 random(rate);
    std::vector<double> x;
    for (std::size_t i = 0; i < outputs; ++i) {
        const double c = static_cast<double>(random() % 50'000'000) / ratio;
        const auto floor_c = static_cast<std::int64_t>(std::floor(c));
        for (std::int64_t tap = floor_c - half + 1; tap <= floor_c + half; ++tap) {
            const double u = (static_cast<double>(tap) - c) * cutoff;
            if (std::abs(u) <= 16) x.push_back(u * kPi);
        }
    }
    return x;
}

std::vector<double> sixteenths(std::vector<double> x) {
    for (double& v : x) v *= 0.0625;
    return x;
}

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TapSineCosine, WithinTwoUnitsOfTheScalarFunctions) {
    struct Case {
        const char* name;
        bool sine;
        std::vector<double> x;
    };
    const double widest = 16 * kPi;
    const auto angles = joined(tap_angles(48000, 20'000), tap_angles(96000, 10'000));
    const Case cases[] = {
        {"sine of the taps' angles", true, angles},
        {"sine over the whole range", true, joined(sweep(-widest, widest, 2'000'001), quarter_edges(64))},
        {"sine of small angles", true, joined(sweep(-1e-3, 1e-3, 200'001), {5e-324, -5e-324, 1e-300, 0x1p-1022})},
        {"cosine of the taps' window angles", false, sixteenths(angles)},
        {"cosine over the whole range", false, joined(sweep(-kPi, kPi, 2'000'001), quarter_edges(4))},
    };
    const auto forms = detail::tap_trig();
    ASSERT_FALSE(forms.empty());
    for (const detail::TapTrig& form : forms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ": " + c.name);
            std::vector<double> got(c.x.size());
            (c.sine ? form.sine : form.cosine)(c.x.data(), got.data(), c.x.size());
            std::int64_t worst = 0;
            double worst_at = 0;
            std::size_t differing = 0;
            for (std::size_t i = 0; i < c.x.size(); ++i) {
                const double expected = c.sine ? std::sin(c.x[i]) : std::cos(c.x[i]);
                const std::int64_t ulps = std::abs(ordered(got[i]) - ordered(expected));
                differing += ulps != 0;
                if (ulps > worst) worst = ulps, worst_at = c.x[i];
            }
            const double share = static_cast<double>(differing) / c.x.size();
            std::cout << form.name << ", " << c.name << ": largest difference " << worst << " ulp at " << worst_at
                      << ", " << share * 100 << "% of " << c.x.size() << " differ\n";
            EXPECT_LE(worst, 2) << "at " << worst_at;
        }
    }
}

}  // namespace
}  // namespace lumek
