#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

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
        for (const bool in_place : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (in_place ? ", in place" : ", copied"));
            DecodedAudio audio;
            audio.sample_rate = 8000;
            audio.channels = c.channels;
            audio.samples = c.samples;
            const MonoSignal mono = in_place ? mix_to_mono(std::move(audio)) : mix_to_mono(audio);
            EXPECT_EQ(mono.sample_rate, 8000u);
            ASSERT_EQ(mono.samples.size(), c.mono.size());
            for (std::size_t i = 0; i < c.mono.size(); ++i) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(mono.samples[i]), std::bit_cast<std::uint32_t>(c.mono[i]))
                    << "frame " << i << ": " << mono.samples[i] << " instead of " << c.mono[i];
            }
        }
    }
}

// Long streams, mixed in steps over their own buffer: every mean must be the
// plain left-to-right one, also where one step's means overwrite samples that
// the next step reads, and in a buffer whose tail pages were handed back.
TEST(MonoMix, InPlaceOverLongStreamsGivesThePlainMeans) {
    for (const std::uint32_t channels : {1u, 2u, 3u, 6u}) {
        for (const std::size_t frames : {std::size_t{1023}, std::size_t{4097}, std::size_t{300001}}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + std::to_string(frames) + " frames");
            DecodedAudio audio;
            audio.sample_rate = 44100;
            audio.channels = channels;
            // A ragged last frame when there is more than one channel.
            const std::size_t count = frames * channels - (channels > 1 ? 1 : 0);
            for (std::size_t i = 0; i < count; ++i)
                audio.samples.push_back(static_cast<float>((i * 7919) % 2003) / 1001.0f - 1.0f);
            std::vector<float> expected;
            for (std::size_t at = 0; at < count; at += channels) {
                float sum = -0.0f;
                for (std::size_t c = 0; c < channels && at + c < count; ++c) sum += audio.samples[at + c];
                expected.push_back(sum / static_cast<float>(channels));
            }
            const MonoSignal copied = mix_to_mono(audio);
            MonoSignal mixed = mix_to_mono(std::move(audio));
            ASSERT_EQ(mixed.samples.size(), expected.size());
            EXPECT_EQ(std::memcmp(mixed.samples.data(), expected.data(), expected.size() * sizeof(float)), 0);
            EXPECT_EQ(std::memcmp(copied.samples.data(), expected.data(), expected.size() * sizeof(float)), 0);
            // The kept buffer is still ours to grow into.
            mixed.samples.resize(mixed.samples.capacity(), 0.25f);
            EXPECT_EQ(mixed.samples.back(), 0.25f);
        }
    }
}

}  // namespace
}  // namespace lumek
