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

#include "fingerprint/compute_pool.hpp"
#include "fingerprint/fingerprint.hpp"
#include "fingerprint/resample_parts.hpp"
#include "oracle.hpp"
#include "test_signals.hpp"

namespace lumek {
namespace {

bool same_math(std::uint32_t rate) {
    const bool recurring = rate == 11025 || rate == 22050 || rate == 44100 || rate == 88200;
    return recurring || LUMEK_TEST_VECTOR_MATH == 0;
}

// More threads than ranges at the shorter signals, fewer at the longer.
ComputePool& shared_pool() {
    static ComputePool pool(4);
    return pool;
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
        // Spread over threads, every word is the same bits.
        EXPECT_EQ(compute_fingerprint(samples, rate, shared_pool()), words);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, AgainstOracle,
                         testing::Values(8000u, 11025u, 22050u, 44100u, 48000u, 88200u, 96000u),
                         [](const auto& info) { return std::to_string(info.param); });

// Each set of inner loops this processor has, not only the one the resampler
// picks, against the plain formula: bit for bit where the weights recur or the
// math is the scalar one; within a step of a rounding elsewhere (vector sine
// and cosine). Rates up to the extreme: 705600 Hz is the last that takes the
// recurring path, 1411200 Hz the first beyond it, 4294967295 Hz the largest.
TEST(ResampleKernels, EveryWidthAgainstThePlainFormula) {
    struct Case {
        std::uint32_t rate;
        std::size_t samples;
    };
    const Case cases[] = {
        {8000, 8000 * 3 + 5},         {22050, 22050 * 3 + 1},    {44100, 44100 * 3 + 3},
        {48000, 48000 * 3 + 7},       {88200, 88200 * 3},         {96000, 96000 * 2 + 9},
        {176400, 176400 * 2 + 15},    {705600, 705600 + 63},      {1411200, 1411200 / 2 + 1},
        {4294967295u, 1'200'000},
    };
    for (const detail::ResampleKernels& kernels : detail::resample_kernels()) {
        const bool plain_math = std::string(kernels.name) == "plain" || LUMEK_TEST_VECTOR_MATH == 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kernels.name) + " at " + std::to_string(c.rate) + " Hz");
            const auto samples = test_signals::music(c.samples, c.rate);
            const auto expected = oracle::resample_to_11025(samples, c.rate);
            const auto got = detail::resample_to_11025_with(samples, c.rate, shared_pool(), kernels);
            ASSERT_EQ(got.size(), expected.size());
            ASSERT_GT(got.size(), 0u);
            const bool recurring = c.rate % 11025 == 0 && c.rate / 11025 <= 64;
            if (recurring || plain_math) {
                EXPECT_EQ(got, expected);
                continue;
            }
            std::size_t moved = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_LE(std::abs(got[i] - expected[i]), 1) << "output " << i;
                moved += got[i] != expected[i];
            }
            EXPECT_LE(static_cast<double>(moved), 1e-4 * got.size() + 1);
        }
    }
}

}  // namespace
}  // namespace lumek
