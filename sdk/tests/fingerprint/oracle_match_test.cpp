// The production fingerprint against the plain reference formulation.
//
// Where production computes with the same math functions (every rate whose
// weights recur, and every rate when the build has no vector math) the words
// and the resampled samples must be the very same bits. With vector sine and
// cosine a resampled sample may move by one step where its exact value lies
// within rounding of a half step; the share of such samples and of differing
// word bits is reported and must stay tiny.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>

#include "fingerprint/fingerprint.hpp"
#include "oracle.hpp"
#include "test_signals.hpp"

namespace lumek {
namespace {

bool same_math(std::uint32_t rate) {
    const bool recurring = rate == 11025 || rate == 22050 || rate == 44100 || rate == 88200;
    return recurring || LUMEK_TEST_VECTOR_MATH == 0;
}

class AgainstOracle : public testing::TestWithParam<std::uint32_t> {};

TEST_P(AgainstOracle, SameWordsForEveryKindOfSignal) {
    const std::uint32_t rate = GetParam();
    // Six seconds and a ragged tail, so that both ends of the resampler and
    // the lanes' remainders are exercised.
    const std::size_t n = static_cast<std::size_t>(rate) * 6 + 37;
    for (const auto& [name, samples] : test_signals::all_kinds(n, rate)) {
        SCOPED_TRACE(name + " at " + std::to_string(rate) + " Hz");
        // The reference's own resampling, kept to compare the samples too.
        const auto reference = rate == 11025 ? std::vector<std::int16_t>() : oracle::resample_to_11025(samples, rate);
        const FingerprintWords expected = rate == 11025 ? oracle::compute_fingerprint(samples, rate)
                                                        : oracle::fingerprint_of_16bit(reference);
        const FingerprintWords words = compute_fingerprint(samples, rate);
        ASSERT_EQ(words.size(), expected.size());
        ASSERT_GT(words.size(), 20u);

        std::size_t differing_bits = 0;
        for (std::size_t j = 0; j < words.size(); ++j)
            differing_bits += std::popcount(static_cast<std::uint32_t>(words[j] ^ expected[j]));
        const double share = static_cast<double>(differing_bits) / (32.0 * words.size());
        RecordProperty(name + "_differing_bit_share", std::to_string(share));

        if (rate != 11025) {
            const auto resampled = resample_to_11025(samples, rate);
            ASSERT_EQ(resampled.size(), reference.size());
            std::size_t moved = 0;
            for (std::size_t i = 0; i < resampled.size(); ++i) {
                ASSERT_LE(std::abs(resampled[i] - reference[i]), 1) << "output " << i;
                moved += resampled[i] != reference[i];
            }
            if (same_math(rate)) {
                EXPECT_EQ(moved, 0u);
            } else {
                EXPECT_LE(static_cast<double>(moved), 1e-4 * resampled.size());
                std::printf("%s at %u Hz: %zu of %zu resampled samples moved by one step, "
                            "%.6f of word bits differ\n",
                            name.c_str(), rate, moved, resampled.size(), share);
            }
        }
        if (same_math(rate)) {
            EXPECT_EQ(words, expected);
        } else {
            EXPECT_LE(share, 0.01);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, AgainstOracle,
                         testing::Values(8000u, 11025u, 22050u, 44100u, 48000u, 88200u, 96000u),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace lumek
