// What decoding and mixing a file really allocate, against what they reserve.
// The heap is counted by this binary's own operator new, so it is a test
// program of its own.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <new>

#include <gtest/gtest.h>

#include "audio/audio_file.hpp"
#include "temp_dir.hpp"
#include "wav_files.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* counted_allocation(std::size_t bytes) {
    void* p = std::malloc(bytes == 0 ? 1 : bytes);
    if (p == nullptr) throw std::bad_alloc();
    const std::size_t now = live_bytes += malloc_usable_size(p);
    std::size_t peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void counted_release(void* p) noexcept {
    if (p == nullptr) return;
    live_bytes -= malloc_usable_size(p);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t bytes) { return counted_allocation(bytes); }
void* operator new[](std::size_t bytes) { return counted_allocation(bytes); }
void operator delete(void* p) noexcept { counted_release(p); }
void operator delete[](void* p) noexcept { counted_release(p); }
void operator delete(void* p, std::size_t) noexcept { counted_release(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_release(p); }

namespace lumek {
namespace {

// Beside the samples: the reader, its header and its file buffer, small and
// fixed.
constexpr std::size_t kReaderBytes = 128 * 1024;

// A frame as wide as a WAV header allows, a few frames long: its samples
// take a megabyte, and mixing them must take nothing beyond.
TEST(MixMemory, AWideFileDecodesAndMixesWithinItsReservation) {
    const test::TempDir dir;
    for (const std::uint16_t channels : {std::uint16_t{3}, std::uint16_t{255}, std::uint16_t{65535}}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        test::WavFormat format;
        format.channels = channels;
        format.bits = 8;
        test::Bytes frames(std::size_t{channels} * 4);
        for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::uint8_t>(i * 131);
        const std::string path = dir.write("wide.wav", test::wav_file(format, frames));

        MemoryBudget budget(std::uint64_t{1} << 30);
        MemoryReservation memory = budget.empty_reservation();
        const std::size_t start = live_bytes.load();
        peak_bytes = start;
        Result<DecodedAudio> decoded = decode_audio_file(path, AudioKind::Wav, memory);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const MonoSignal mono = mix_to_mono(std::move(*decoded));
        const std::size_t peak = peak_bytes.load() - start;

        std::cout << channels << " channels: reserved " << memory.bytes() << " bytes, heap peak " << peak << "\n";
        EXPECT_LE(peak, memory.bytes() + kReaderBytes);

        // 8-bit samples are stored offset by 128.
        ASSERT_EQ(mono.samples.size(), 4u);
        for (std::size_t f = 0; f < 4; ++f) {
            float sum = -0.0f;
            for (std::size_t c = 0; c < channels; ++c)
                sum += static_cast<float>(static_cast<int>(frames[f * channels + c]) - 128) / 128.0f;
            EXPECT_EQ(mono.samples[f], sum / static_cast<float>(channels)) << "frame " << f;
        }
    }
}

}  // namespace
}  // namespace lumek
