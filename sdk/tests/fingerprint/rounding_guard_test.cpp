// The rounding guard of the vector general-rate sums: which outputs it sums
// again. Given sums that lie close to where finish_sample's result changes
// (a half step, a clamp edge, the threshold of weights that cancel), or that
// are not numbers, it must put the plain sums in their place; sums far from
// all of these it must leave alone. The tie signals of oracle_match_test.cpp
// hold the whole resampler to the plain formula; this reaches the cases no
// signal can build (a weight sum at the threshold).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "fingerprint/resample_parts.hpp"
#include "fingerprint/rounding_guard.hpp"
#include "oracle.hpp"
#include "test_signals.hpp"

namespace lumek {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kRatio = 11025.0 / kRate;
constexpr double kCutoff = kRatio * 0.8;

// The taps of outputs first .. first + count - 1, as the resampler hands them over.
std::vector<detail::GeneralTaps> taps_of(const std::vector<float>& s, std::size_t first, std::size_t count) {
    std::vector<detail::GeneralTaps> taps;
    for (std::size_t i = first; i < first + count; ++i) {
        const oracle::ResampledOutput out = oracle::resampled_output(s, kRate, i);
        taps.push_back({static_cast<double>(i) / kRatio, out.first, static_cast<std::int64_t>(out.weights.size())});
    }
    return taps;
}

TEST(RoundingGuard, SumsAgainExactlyTheOutputsThatCouldRoundOtherwise) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Sums whose scaled value (acc / wsum) * 32767 is `scaled`, over the
    // plain wsum.
    const auto at = [](double scaled) {
        return [scaled](double, double wsum) { return std::pair(scaled / 32767.0 * wsum, wsum); };
    };
    struct Case {
        const char* name;
        std::function<std::pair<double, double>(double acc, double wsum)> fast;
        bool summed_again;
    };
    const Case cases[] = {
        {"a quarter step from a half step", at(1234.25), false},
        {"a hair above a half step", at(1234.5 + 1e-9), true},
        {"a hair below a negative half step", at(-1234.5 - 1e-9), true},
        {"a hair inside the upper clamp edge", at(32766.5 - 1e-9), true},
        {"a hair beyond the lower clamp edge", at(-32767.5 - 1e-9), true},
        {"far beyond the clamp", at(40000.0), false},
        {"weights a hair above the threshold", [](double acc, double) { return std::pair(acc, 1e-12 + 1e-20); }, true},
        {"weights a hair below it", [](double acc, double) { return std::pair(acc, -(1e-12 - 1e-20)); }, true},
        {"sums that are not numbers", [nan](double, double) { return std::pair(nan, nan); }, true},
    };
    const std::vector<float> s = test_signals::music(kRate * 2, kRate);
    const std::vector<detail::GeneralTaps> taps = taps_of(s, 3000, 40);
    std::vector<double> plain_acc(taps.size()), plain_wsum(taps.size());
    detail::general_sums_plain(s.data(), kCutoff, taps.data(), taps.size(), plain_acc.data(), plain_wsum.data());
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> acc(taps.size()), wsum(taps.size());
        for (std::size_t l = 0; l < taps.size(); ++l) std::tie(acc[l], wsum[l]) = c.fast(plain_acc[l], plain_wsum[l]);
        const std::vector<double> given_acc = acc, given_wsum = wsum;
        detail::round_as_plain(s.data(), kCutoff, taps.data(), taps.size(), acc.data(), wsum.data());
        for (std::size_t l = 0; l < taps.size(); ++l) {
            ASSERT_EQ(bits(acc[l]), bits(c.summed_again ? plain_acc[l] : given_acc[l])) << "output " << l;
            ASSERT_EQ(bits(wsum[l]), bits(c.summed_again ? plain_wsum[l] : given_wsum[l])) << "output " << l;
        }
    }
}

// A sample that is not finite among the taps leaves the bound without
// meaning: every output of the call is summed again, and they give what the
// plain sums give (NaN or an infinity where the sample is among the taps).
TEST(RoundingGuard, SumsEverythingAgainWhereASampleIsNotFinite) {
    for (const float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(std::to_string(odd));
        std::vector<float> s = test_signals::music(kRate * 2, kRate);
        const std::vector<detail::GeneralTaps> taps = taps_of(s, 3000, 40);
        s[static_cast<std::size_t>(taps.back().first + taps.back().count - 1)] = odd;
        std::vector<double> plain_acc(taps.size()), plain_wsum(taps.size());
        detail::general_sums_plain(s.data(), kCutoff, taps.data(), taps.size(), plain_acc.data(), plain_wsum.data());
        // Fast sums a quarter step from any half step, that would be kept.
        std::vector<double> acc(taps.size()), wsum = plain_wsum;
        for (std::size_t l = 0; l < taps.size(); ++l) acc[l] = 1234.25 / 32767.0 * wsum[l];
        detail::round_as_plain(s.data(), kCutoff, taps.data(), taps.size(), acc.data(), wsum.data());
        for (std::size_t l = 0; l < taps.size(); ++l) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(acc[l]), std::bit_cast<std::uint64_t>(plain_acc[l])) << l;
            ASSERT_EQ(std::bit_cast<std::uint64_t>(wsum[l]), std::bit_cast<std::uint64_t>(plain_wsum[l])) << l;
        }
    }
}

}  // namespace
}  // namespace lumek
