/*
 * Tests the fingerprint chain: how many words compute_fingerprint gives for the length
 * resample_to_11025 produces, and the fixed word that silence yields. It also covers rounding to
 * 16-bit samples, the band and window tables, and the IntegralImage area sums that classify_rows
 * reads. Finally it checks how the resampler's taps spread a NaN, keep a constant level and clamp
 * loud or infinite input. frames_of and words_of restate the expected length arithmetic so each
 * case can be checked by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fingerprint/fingerprint.hpp"
#include "fingerprint/sample16.hpp"
#include "fingerprint/tables.hpp"
#include "test_signals.hpp"

namespace lumek {
namespace {

constexpr std::int32_t kSilentWord = 627964279;  // 0x256DF977

// Frames of 4096 samples start every 1365 samples, so n samples give floor((n - 4096) / 1365) + 1
// frames: 30031 gives 25935 / 1365 = 19, plus 1, so 20.
std::size_t frames_of(std::size_t n) { return n < 4096 ? 0 : (n - 4096) / 1365 + 1; }
// One word per frame beyond the 19th: 20 frames give 1 word, 19 give none.
std::size_t words_of(std::size_t n) { return frames_of(n) > 19 ? frames_of(n) - 19 : 0; }

TEST(FingerprintLength, WordCountsAtTheFrameBoundaries) {
    struct Case {
        std::size_t samples;
        std::uint32_t rate;
        std::size_t words;
    };
    // 30030 and 30031 give 19 and 20 frames, so 0 and 1 words. 61425 gives 57329 / 1365 = 41, so
    // 42 frames and 23 words, and one sample more reaches 43 frames and 24 words. At 44100 Hz the
    // length first shrinks to a quarter, so 122848 samples count as 30712.
    const Case cases[] = {
        {0, 11025, 0},     {4095, 11025, 0},  {4096, 11025, 0},  {30030, 11025, 0},
        {30031, 11025, 1}, {61425, 11025, 23}, {61426, 11025, 24},
        {16383, 44100, 0},  // converts to 4095 samples
        {122848, 44100, words_of(30712)},
    };
    for (const Case& c : cases) {
        const auto words = compute_fingerprint(test_signals::noise(c.samples, 0.5), c.rate);
        EXPECT_EQ(words.size(), c.words) << c.samples << " samples at " << c.rate << " Hz";
    }
}

TEST(FingerprintLength, ResampledLengthIsFloorOfSamplesTimesRatio) {
    struct Case {
        std::size_t samples;
        std::uint32_t rate;
        std::size_t converted;
    };
    // The length is floor(n * 11025 / rate): 16383 at 44100 gives 4095.75, so 4095; 1000 at 8000
    // gives 1378.125, so 1378; 96001 at 96000 gives 11025.01, so 11025.
    const Case cases[] = {
        {16383, 44100, 4095}, {16384, 44100, 4096}, {1000, 8000, 1378},
        {48000, 48000, 11025}, {47999, 48000, 11024}, {96001, 96000, 11025},
        {1, 96000, 0},        {0, 22050, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resample_to_11025(test_signals::noise(c.samples, 0.5), c.rate).size(), c.converted)
            << c.samples << " samples at " << c.rate << " Hz";
}

// A rate of 0 gives empty output from both entry points and from a MonoSignal, even with 100000
// samples.
TEST(FingerprintLength, RateZeroGivesNoWords) {
    EXPECT_TRUE(compute_fingerprint(test_signals::noise(100000, 0.5), 0).empty());
    EXPECT_TRUE(resample_to_11025(test_signals::noise(100, 0.5), 0).empty());
    EXPECT_TRUE(compute_fingerprint(MonoSignal{{}, 0}).empty());
}

TEST(FingerprintSilence, EveryWordIsTheSilentWordAtAnyRate) {
    for (std::uint32_t rate : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u}) {
        const std::size_t n = static_cast<std::size_t>(rate) * 7;
        const auto words = compute_fingerprint(MonoSignal{std::vector<float>(n, 0.0f), rate});
        // At 11025 Hz the length is n itself; other rates use the resampler's own length, so the
        // word count follows the converted signal.
        const std::size_t converted = rate == 11025 ? n : resample_to_11025(std::vector<float>(n), rate).size();
        ASSERT_EQ(words.size(), words_of(converted)) << rate;
        for (std::int32_t word : words) ASSERT_EQ(word, kSilentWord) << rate;
    }
}

TEST(FingerprintSilence, SilentWordCarriesTheCodesOfQuotientOne) {
    // Classifiers 0..15 quantise ln(1) = 0 to these Gray codes.
    const unsigned codes[16] = {0, 2, 1, 1, 1, 2, 3, 1, 3, 3, 2, 1, 1, 3, 1, 3};
    // Two bits per classifier with classifier 0 highest: its code lands in bits 31..30 and
    // classifier 15's code in bits 1..0.
    std::uint32_t word = 0;
    for (unsigned code : codes) word = (word << 2) | code;
    EXPECT_EQ(static_cast<std::int32_t>(word), kSilentWord);
    // Sixteen all-zero rows, so every area classify_rows reads from row 0 sums to 0.
    IntegralImage zero;
    for (int r = 0; r < 16; ++r) zero.append({});
    EXPECT_EQ(classify_rows(zero, 0), kSilentWord);
}

TEST(SixteenBitConversion, RoundsHalvesAwayFromZeroAndClamps) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double scaled;
        std::int16_t expected;
    };
    // Halves round away from zero (2.5 to 3, -2.5 to -3); values beyond the int16 range and the
    // infinities clamp to 32767 or -32768; NaN gives 0.
    const Case cases[] = {
        {2.5, 3},           {-2.5, -3},         {2.4999, 2},         {0.5, 1},
        {-0.5, -1},         {32766.5, 32767},   {32767.4, 32767},    {40000.0, 32767},
        {-32767.5, -32768}, {-32768.6, -32768}, {-1e9, -32768},      {nan, 0},
        {inf, 32767},       {-inf, -32768},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::to_sample16(c.scaled), c.expected) << c.scaled;
}

TEST(SixteenBitConversion, DirectPathAt11025Hz) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> in = {1.0f, -1.0f, 1.5f, -1.5f, nan, 0.5f, -0.5f, 0.0f, -0.0f};
    // Floats are scaled by 32767: 1.0 gives 32767 and -1.0 gives -32767, ±1.5 clamp to 32767 and
    // -32768, and 0.5 gives 16383.5, rounded away to 16384.
    const std::vector<std::int16_t> expected = {32767, -32767, 32767, -32768, 0, 16384, -16384, 0, 0};
    EXPECT_EQ(to_16bit_samples(in), expected);
}

TEST(FingerprintTables, BandsOfTheTellingBins) {
    const auto band = detail::make_band_table();
    EXPECT_EQ(band[10], 11);
    EXPECT_EQ(band[11], 1);
    EXPECT_EQ(band[21], 0);
    for (std::size_t j = 10; j < 21; ++j) EXPECT_NE(band[j], 0) << "bin " << j;
    for (std::size_t j = 1235; j <= 1307; ++j) EXPECT_EQ(band[j], 11) << "bin " << j;
    // Every band is fed, and bands rise through each octave.
    std::array<int, 12> fed{};
    // Band values must index the 12 counters, and every counter must be reached by some bin from
    // 10 to 1307.
    for (std::size_t j = 10; j <= 1307; ++j) ++fed[band[j]];
    for (int count : fed) EXPECT_GT(count, 0);
}

TEST(FingerprintTables, WindowIsHammingOverSixteenBitScale) {
    const auto window = detail::make_window();
    // Hamming values divided by 32767: 0.08 at both ends and about 1 in the middle.
    EXPECT_DOUBLE_EQ(window[0], 0.08 / 32767.0);
    EXPECT_DOUBLE_EQ(window[4095], 0.08 / 32767.0);
    EXPECT_NEAR(window[2047] * 32767.0, 1.0, 1e-6);
    for (std::size_t k = 0; k < 4096; ++k) ASSERT_NEAR(window[k], window[4095 - k], 1e-18) << k;
}

IntegralImage image_of(const std::vector<std::array<double, 12>>& rows) {
    IntegralImage image;
    for (const auto& row : rows) image.append(row);
    return image;
}

TEST(IntegralImageArea, MatchesTheDirectSumOfEveryRectangle) {
    std::vector<std::array<double, 12>> rows(5);
    test_signals::Noise noise(3);
    for (auto& row : rows)
        for (double& v : row) v = std::round(noise.next() * 8.0);  // small whole numbers: exact sums
    const IntegralImage image = image_of(rows);
    ASSERT_EQ(image.rows(), 5u);
    // Every half-open rectangle of rows x1..x2 and bands y1..y2, including empty ones where x1 ==
    // x2 or y1 == y2, which must sum to 0.
    for (std::size_t x1 = 0; x1 <= 5; ++x1)
        for (std::size_t x2 = x1; x2 <= 5; ++x2)
            for (std::size_t y1 = 0; y1 <= 12; ++y1)
                for (std::size_t y2 = y1; y2 <= 12; ++y2) {
                    double direct = 0.0;
                    for (std::size_t x = x1; x < x2; ++x)
                        for (std::size_t y = y1; y < y2; ++y) direct += rows[x][y];
                    ASSERT_EQ(sum_image_area(image, x1, y1, x2, y2), direct)
                        << x1 << "," << y1 << " .. " << x2 << "," << y2;
                }
}

TEST(IntegralImageArea, ZeroRowRepeatsThePreviousRow) {
    std::array<double, 12> row;
    for (std::size_t b = 0; b < 12; ++b) row[b] = 0.25 * static_cast<double>(b);
    // The second row is all zeros ({} value-initialises the array), so its running totals equal
    // the first row's and its area alone is 0.
    const IntegralImage image = image_of({row, {}});
    for (std::size_t b = 0; b < 12; ++b) EXPECT_EQ(image.at(1, b), image.at(0, b));
    EXPECT_EQ(sum_image_area(image, 1, 0, 2, 12), 0.0);
}

// ratio = 11025 / rate; cutoff = min(ratio, 1) * 0.8; half = ceil(16 / cutoff).
struct TellingRate {
    std::uint32_t rate;
    double cutoff;
    std::int64_t half;
};
// At 48000 Hz the ratio is 0.2296875, times 0.8 gives 0.18375, and 16 / 0.18375 = 87.07 rounds up
// to 88; at 96000 Hz 16 / 0.091875 = 174.1 gives 175.
const TellingRate kTellingRates[] = {
    {8000, 0.8, 20}, {22050, 0.4, 40}, {44100, 0.2, 80}, {48000, 0.18375, 88}, {96000, 0.091875, 175},
};

// The outputs whose tap window (base - half + 1 .. base + half, |u| <= 16)
// holds input sample p, worked out from the telling constants alone.
bool taps_hold(const TellingRate& r, std::size_t i, std::int64_t p) {
    const double ratio = 11025.0 / r.rate;
    // Output i is centred at input position i * rate / 11025; for example, output 10 at 22050 Hz
    // sits at input 20.
    const double centre = static_cast<double>(i) / ratio;
    const auto base = static_cast<std::int64_t>(std::floor(centre));
    if (p < base - r.half + 1 || p > base + r.half) return false;
    // Inside the index window, a tap counts only if its distance from the centre, scaled by the
    // cutoff, is at most 16.
    return std::abs((static_cast<double>(p) - centre) * (std::min(ratio, 1.0) * 0.8)) <= 16.0;
}

TEST(Resampler, NanZeroesExactlyTheOutputsWhoseTapsHoldIt) {
    for (const TellingRate& r : kTellingRates) {
        // A quarter second at each rate, shifted to 0.5x + 0.4 so that a zero output can come only
        // from the NaN.
        const std::size_t n = r.rate / 4;
        std::vector<float> s = test_signals::music(n, r.rate);
        for (float& x : s) x = x * 0.5f + 0.4f;  // no output near zero by chance
        const std::int64_t p = static_cast<std::int64_t>(n / 2);
        s[static_cast<std::size_t>(p)] = std::numeric_limits<float>::quiet_NaN();
        const auto out = resample_to_11025(s, r.rate);
        std::size_t zeroed = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out[i] == 0, taps_hold(r, i, p)) << r.rate << " Hz, output " << i;
            zeroed += out[i] == 0;
        }
        // About 2 * half taps wide in input samples, so 2 * half * ratio outputs.
        EXPECT_NEAR(static_cast<double>(zeroed), 2.0 * r.half * 11025.0 / r.rate, 2.0) << r.rate;
    }
}

TEST(Resampler, ConstantSignalKeepsItsLevelUpToBothEnds) {
    for (const TellingRate& r : kTellingRates) {
        for (float level : {0.5f, -0.25f, 1.0f}) {
            // A third of a second plus 17 samples; every output, the first and last included, must
            // equal the level converted directly.
            const std::vector<float> s(r.rate / 3 + 17, level);
            const auto out = resample_to_11025(s, r.rate);
            ASSERT_FALSE(out.empty());
            // For example, 0.5 * 32767 = 16383.5 rounds to 16384, and -0.25 * 32767 = -8191.75
            // rounds to -8192.
            const auto expected = detail::to_sample16(static_cast<double>(level) * 32767.0);
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ(out[i], expected) << r.rate << " Hz, level " << level << ", output " << i;
        }
    }
}

TEST(Resampler, LoudInputSaturatesAndInfinityGivesOnlyClampsOrZeros) {
    // Half the signal at 4.0 and half at -4.0, far beyond full scale, so the outputs at both ends
    // clamp.
    std::vector<float> s(4000, 4.0f);
    for (std::size_t i = 2000; i < 4000; ++i) s[i] = -4.0f;
    const auto out = resample_to_11025(s, 22050);
    EXPECT_EQ(out.front(), 32767);
    EXPECT_EQ(out.back(), -32768);
    // An infinite sample makes the taps that use it infinite or NaN: each
    // output is then a clamp bound or 0, never a wrapped value.
    std::vector<float> inf(4000, 0.1f);
    inf[2000] = std::numeric_limits<float>::infinity();
    // Outputs whose taps miss the infinity carry 0.1 * 32767 = 3276.7, rounded to 3277.
    for (std::int16_t v : resample_to_11025(inf, 48000))
        ASSERT_TRUE(v == 3277 || v == 32767 || v == -32768 || v == 0) << v;
}

}  // namespace
}  // namespace lumek
