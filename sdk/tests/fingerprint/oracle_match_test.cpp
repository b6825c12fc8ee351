// The production fingerprint against the plain reference formulation: the
// words and the resampled samples must be the very same bits, at every rate
// and with every set of inner loops (the vector sine and cosine of the
// general-rate sums included, whose outputs near a rounding step are summed
// again with the scalar functions).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <random>

#include "fingerprint/fingerprint.hpp"
#include "fingerprint/resample_parts.hpp"
#include "fingerprint/tables.hpp"
#include "oracle.hpp"
#include "test_signals.hpp"
#include "util/compute_pool.hpp"

namespace lumek {
namespace {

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
        ASSERT_GT(words.size(), 20u);
        if (rate != 11025) {
            EXPECT_EQ(resample_to_11025(samples, rate), reference);
        }
        EXPECT_EQ(words, expected);
        // Spread over threads, every word is the same bits.
        EXPECT_EQ(compute_fingerprint(samples, rate, shared_pool()), words);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, AgainstOracle,
                         testing::Values(8000u, 11025u, 22050u, 44100u, 48000u, 88200u, 96000u),
                         [](const auto& info) { return std::to_string(info.param); });

// Each set of inner loops this processor has, not only the one the resampler
// picks, against the plain formula, bit for bit. Rates up to the extreme:
// 705600 Hz is the last that takes the recurring path, 1411200 Hz the first
// beyond it, 4294967295 Hz the largest.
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
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kernels.name) + " at " + std::to_string(c.rate) + " Hz");
            const auto samples = test_signals::music(c.samples, c.rate);
            const auto expected = oracle::resample_to_11025(samples, c.rate);
            const auto got = detail::resample_to_11025_with(samples, c.rate, shared_pool(), kernels);
            ASSERT_GT(got.size(), 0u);
            EXPECT_EQ(got, expected);
        }
    }
}

// Floats in order as integers: neighbours differ by one, -0 and +0 are one.
std::int64_t ordered(float f) {
    const auto bits = std::bit_cast<std::int32_t>(f);
    return bits >= 0 ? bits : std::numeric_limits<std::int32_t>::min() - static_cast<std::int64_t>(bits);
}
float from_ordered(std::int64_t k) {
    const auto bits = k >= 0 ? static_cast<std::int32_t>(k)
                             : static_cast<std::int32_t>(std::numeric_limits<std::int32_t>::min() - k);
    return std::bit_cast<float>(bits);
}

// A float signal on which every `spacing`-th output of the plain formula lies
// exactly on a half step before its rounding, where a last-bit difference in
// any weight decides which way it rounds. Each such output's value is moved
// onto a half step, the nearest one it can reach, by two of its taps that no
// earlier such output reads: the one with the largest weight close to it,
// then the next one, from 0 where floats lie densest, onto it exactly. Every
// moved output keeps its value, since later ones move only samples beyond its
// taps. `base` gives the other samples.
struct TieSignal {
    std::vector<float> samples;
    std::vector<std::size_t> ties;  // the outputs put on a half step
};

TieSignal ties_every(std::size_t spacing, std::uint32_t rate, std::size_t outputs, std::vector<float> base) {
    std::vector<float> s = std::move(base);
    std::vector<std::size_t> ties;
    std::int64_t earlier_end = 0;  // past the last tap of the last output moved
    for (std::size_t i = 0; i < outputs; i += spacing) {
        const oracle::ResampledOutput out = oracle::resampled_output(s, rate, i);
        const auto taps = static_cast<std::int64_t>(out.weights.size());
        // The value as the plain formula forms it, from these weights.
        auto scaled = [&] {
            double acc = 0.0, wsum = 0.0;
            for (std::int64_t k = 0; k < taps; ++k) {
                acc = acc + static_cast<double>(s[static_cast<std::size_t>(out.first + k)]) * out.weights[k];
                wsum = wsum + out.weights[k];
            }
            return (acc / wsum) * 32767.0;
        };
        std::vector<std::int64_t> free;  // taps no earlier moved output reads, largest weight first
        for (std::int64_t k = std::max<std::int64_t>(earlier_end - out.first, 0); k < taps; ++k) free.push_back(k);
        std::sort(free.begin(), free.end(), [&](auto a, auto b) { return std::abs(out.weights[a]) > std::abs(out.weights[b]); });
        if (free.size() < 2) continue;
        float& coarse = s[static_cast<std::size_t>(out.first + free[0])];
        float& fine = s[static_cast<std::size_t>(out.first + free[1])];
        const double coarse_weight = out.weights[free[0]], fine_weight = out.weights[free[1]];
        double wsum = 0.0;
        for (double w : out.weights) wsum = wsum + w;
        // Not every half step is a value that the divisions can give; the
        // nearest one first, then the next ones either way.
        const double nearest = std::floor(scaled()) + 0.5;
        bool reached = false;
        for (const double offset : {0.0, 1.0, -1.0, 2.0, -2.0, 3.0, -3.0}) {
            const double target = nearest + offset;
            if (target < -32767.5 || target > 32766.5) continue;  // no rounding step there
            fine = 0.0f;
            for (int step = 0; step < 4; ++step)
                coarse = static_cast<float>(coarse + (target - scaled()) * wsum / (32767.0 * coarse_weight));
            // The value grows with `fine` when its weight is positive: halve
            // the floats between +-0.01 down to the first that reaches target.
            auto reaches = [&](std::int64_t k) {
                fine = from_ordered(k);
                return fine_weight > 0 ? scaled() >= target : scaled() <= target;
            };
            std::int64_t low = ordered(-0.01f), high = ordered(0.01f);
            if (!reaches(high) || reaches(low)) continue;
            while (high - low > 1) {
                const std::int64_t middle = low + (high - low) / 2;
                (reaches(middle) ? high : low) = middle;
            }
            fine = from_ordered(high);
            if ((reached = scaled() == target)) break;
        }
        if (!reached) continue;
        earlier_end = out.first + taps;
        ties.push_back(i);
    }
    return {std::move(s), std::move(ties)};
}

// The general-rate sums use a vector sine and cosine of their own, whose
// weights may differ from the plain ones in their last bits; on an output
// that lies on a half step before rounding that alone decides the rounding.
// Every set of inner loops must still round every such output as the plain
// formula does: at common rates, an odd one, and at either clamp edge
// (-32767.5 and 32766.5, the half steps beyond which every value saturates).
TEST(ResampleKernels, OutputsOnAHalfStepRoundAsThePlainFormula) {
    constexpr std::size_t kOutputs = 11025;
    struct Case {
        std::uint32_t rate;
        double level;         // 0: music; otherwise a constant near full scale
        std::size_t spacing;  // outputs from one moved output to the next
    };
    // Near full scale the moved outputs lie far enough apart that none reads
    // the samples moved for another, so each stays next to the clamp edge.
    const Case cases[] = {{48000, 0.0, 3},       {37800, 0.0, 3},      {96000, 0.0, 3},
                          {44101, 0.0, 3},       {48000, 0.99999, 24}, {48000, -1.00002, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, level " + std::to_string(c.level));
        const std::size_t n = static_cast<std::size_t>(std::ceil((kOutputs + 1) * (c.rate / 11025.0)));
        std::vector<float> base = test_signals::music(n, c.rate);
        if (c.level != 0.0) {
            base = test_signals::noise(n, 1e-6, c.rate);
            for (float& x : base) x = static_cast<float>(x + c.level);
        }
        const auto [samples, ties] = ties_every(c.spacing, c.rate, kOutputs, std::move(base));
        // The construction itself: at least half of the outputs it aims at.
        const std::size_t wanted = kOutputs / c.spacing / 2;
        ASSERT_GE(ties.size(), wanted);
        std::size_t at_edge = 0;
        for (const std::size_t i : ties) {
            const double scaled = oracle::resampled_output(samples, c.rate, i).scaled;
            ASSERT_EQ(scaled - std::floor(scaled), 0.5) << "output " << i;
            at_edge += scaled == 32766.5 || scaled == -32767.5;
        }
        if (c.level != 0.0) {
            // Where the edge itself is no value the divisions can give, the
            // output went to the next half step instead.
            EXPECT_GE(at_edge, wanted / 2);
        }
        const auto expected = oracle::resample_to_11025(samples, c.rate);
        for (const detail::ResampleKernels& kernels : detail::resample_kernels()) {
            const auto got = detail::resample_to_11025_with(samples, c.rate, shared_pool(), kernels);
            ASSERT_EQ(got.size(), expected.size());
            std::size_t moved = 0;
            for (std::size_t i = 0; i < got.size(); ++i) moved += got[i] != expected[i];
            std::printf("%s at %u Hz, level %g: %zu outputs on a half step, %zu of %zu rounded otherwise\n",
                        kernels.name, c.rate, c.level, ties.size(), moved, got.size());
            EXPECT_EQ(moved, 0u) << kernels.name;
        }
    }
}

// Each version's finish of outputs that share one wsum against the one-output
// rule, on the values where a vector form could go astray: NaN, infinities,
// signed zeros, sums past the largest finite quotient, the clamp edges and the
// halves (each with its neighbours a few steps either side), weights that
// cancel or are not numbers, and many random sums and bit patterns. A ragged
// start and end give every version its remainder too.
TEST(ResampleKernels, FinishSharedWsumAsTheOneOutputRule) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double most = std::numeric_limits<double>::max();
    const double wsums[] = {1.0, 3.7506, -2.0, 1e-300, 1e-12, -1e-12, 1.0000001e-12, 0.0, -0.0, nan, inf};
    const double scaled_targets[] = {-40000.0, -32768.5, -32768.0, -32767.5, -32767.0, -32766.5, -2.5, -1.5,
                                     -0.5,     -0.25,    0.0,      0.25,     0.5,      1.5,      2.5, 12345.5,
                                     32766.0,  32766.5,  32767.0,  32767.5,  40000.0};
    std::mt19937_64 random(17);
    for (const double wsum : wsums) {
        std::vector<double> acc = {nan, -nan, inf, -inf, 0.0, -0.0, 5e-324, -5e-324, most, -most};
        for (const double target : scaled_targets) {
            const double centre = target / 32767.0 * wsum;
            for (const double toward : {-inf, inf}) {
                double value = centre;
                for (int step = 0; step < 4; ++step) acc.push_back(value = std::nextafter(value, toward));
            }
            acc.push_back(centre);
        }
        std::uniform_real_distribution<double> within(-1.3, 1.3);
        for (int k = 0; k < 4000; ++k) acc.push_back(within(random) * wsum);
        for (int k = 0; k < 1000; ++k) acc.push_back(std::bit_cast<double>(random()));

        std::vector<std::int16_t> expected(acc.size());
        for (std::size_t k = 0; k < acc.size(); ++k) expected[k] = detail::finish_sample(acc[k], wsum);
        for (const detail::ResampleKernels& kernels : detail::resample_kernels()) {
            SCOPED_TRACE(std::string(kernels.name) + " with wsum " + std::to_string(wsum));
            std::vector<std::int16_t> got(acc.size(), 12345);
            kernels.finish_samples(acc.data() + 3, wsum, acc.size() - 3 - 5, got.data() + 3);
            for (std::size_t k = 3; k + 5 < acc.size(); ++k) {
                ASSERT_EQ(got[k], expected[k]) << "acc " << acc[k];
            }
            for (std::size_t k : {0, 1, 2}) EXPECT_EQ(got[k], 12345);
            for (std::size_t k = acc.size() - 5; k < acc.size(); ++k) EXPECT_EQ(got[k], 12345);
        }
    }
}

// Each version's frame load against the windowed product, bit for bit (an
// imaginary part of -0 or a product rounded twice would show), over a whole
// frame of the extremes and random samples, and a ragged count that leaves
// the entries after it alone.
TEST(ResampleKernels, FrameLoadGivesTheWindowedProducts) {
    const auto window = detail::make_window();
    std::vector<std::int16_t> x = {-32768, 32767, 0, -1, 1, -32767, 16384, -16385};
    std::mt19937 random(5);
    std::uniform_int_distribution<int> any(-32768, 32767);
    while (x.size() < window.size()) x.push_back(static_cast<std::int16_t>(any(random)));
    const auto bits = [](std::complex<double> v) {
        return std::pair(std::bit_cast<std::uint64_t>(v.real()), std::bit_cast<std::uint64_t>(v.imag()));
    };
    for (const detail::ResampleKernels& kernels : detail::resample_kernels()) {
        for (const std::size_t count : {window.size(), std::size_t{13}}) {
            SCOPED_TRACE(std::string(kernels.name) + ", " + std::to_string(count) + " samples");
            std::vector<std::complex<double>> values(window.size(), {7.0, 7.0});
            kernels.window_frame(x.data(), window.data(), count, values.data());
            for (std::size_t m = 0; m < window.size(); ++m) {
                const std::complex<double> expected =
                    m < count ? std::complex<double>(static_cast<double>(x[m]) * window[m], 0.0) : std::complex<double>(7.0, 7.0);
                ASSERT_EQ(bits(values[m]), bits(expected)) << "sample " << m;
            }
        }
    }
}

}  // namespace
}  // namespace lumek
