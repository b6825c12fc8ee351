#include <gtest/gtest.h>

#include <bit>

#include "audio/audio_file.hpp"

namespace lumek {
namespace {

struct MixCase {
    const char* what;
    std::uint32_t channels;
    std::vector<float> samples;
    std::vector<float> mono;
};

TEST(MonoMix, AveragesEachFrameInSinglePrecision) {
    const MixCase cases[] = {
        {"stereo", 2, {0.5f, 0.25f, -1.0f, 1.0f}, {0.375f, 0.0f}},
        {"mono is unchanged", 1, {0.1f, -0.7f}, {0.1f, -0.7f}},
        {"a short last frame still divides by the full count", 2, {0.5f, 0.5f, 0.25f}, {0.5f, 0.125f}},
        {"three channels, short last frame", 3, {0.3f, 0.3f, 0.3f, 0.9f}, {(0.3f + 0.3f + 0.3f) / 3.0f, 0.9f / 3.0f}},
        {"zero channels count as one", 0, {0.5f, -0.5f}, {0.5f, -0.5f}},
        {"negative zeros stay negative", 2, {-0.0f, -0.0f, 0.0f, -0.0f}, {-0.0f, 0.0f}},
        // Left to right in floats: (1e8 + 1) loses the 1, then - 1e8 gives 0.
        {"the sum runs left to right in floats", 3, {1e8f, 1.0f, -1e8f}, {0.0f}},
        {"no samples", 2, {}, {}},
    };
    for (const MixCase& c : cases) {
        SCOPED_TRACE(c.what);
        DecodedAudio audio;
        audio.sample_rate = 8000;
        audio.channels = c.channels;
        audio.samples = c.samples;
        const MonoSignal mono = mix_to_mono(audio);
        EXPECT_EQ(mono.sample_rate, 8000u);
        ASSERT_EQ(mono.samples.size(), c.mono.size());
        for (std::size_t i = 0; i < c.mono.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(mono.samples[i]), std::bit_cast<std::uint32_t>(c.mono[i]))
                << "frame " << i << ": " << mono.samples[i] << " instead of " << c.mono[i];
        }
    }
}

}  // namespace
}  // namespace lumek
