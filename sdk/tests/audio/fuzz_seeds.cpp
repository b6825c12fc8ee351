// Writes the fuzz target's first inputs into the folder given: a small WAV
// file of every sample form the reader knows (and of a few it refuses), and
// FLAC files of every width at one to three channels. Each holds more bytes
// of samples than the fuzz build's read buffer, so that a mutation of its
// header makes the reader cross a buffer boundary.
//
// With a second argument it also writes a libFuzzer dictionary there: the
// chunk names, format tags and every 16-bit width field a WAV header can
// pass its checks with, so that the fuzzer tries whole field values rather
// than waiting for a byte to change into one.
#include <cstdio>
#include <filesystem>
#include <string>

#include "audio_files.hpp"

namespace {

using lumek::test::Bytes;
using lumek::test::FmtSize;
using lumek::test::WavFormat;

constexpr std::uint16_t pcm = 1;
constexpr std::uint16_t ieee_float = 3;
constexpr std::uint16_t extensible = 0xFFFE;

struct WavSeed {
    const char* name;
    WavFormat format;
};

Bytes sample_bytes(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return bytes;
}

void write(const std::filesystem::path& folder, const std::string& name, const Bytes& bytes) {
    std::FILE* file = std::fopen((folder / name).c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(name.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <seed folder> [dictionary]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);

    const WavSeed wavs[] = {
        {"pcm-8.wav", {.tag = pcm, .bits = 8}},
        {"pcm-16.wav", {.tag = pcm, .bits = 16}},
        {"pcm-16-stereo.wav", {.tag = pcm, .channels = 2, .bits = 16, .fmt_size = FmtSize::Extended18}},
        {"pcm-24.wav", {.tag = pcm, .bits = 24, .fmt_size = FmtSize::Extended18}},
        {"pcm-32.wav", {.tag = pcm, .bits = 32}},
        {"float-32.wav", {.tag = ieee_float, .bits = 32}},
        {"extensible-24-in-32.wav",
         {.tag = extensible, .bits = 32, .fmt_size = FmtSize::Extensible40, .valid_bits = 24, .sub_format = pcm}},
        {"extensible-20-in-24.wav",
         {.tag = extensible, .bits = 24, .fmt_size = FmtSize::Extensible40, .valid_bits = 20, .sub_format = pcm}},
        {"extensible-float-32.wav",
         {.tag = extensible, .bits = 32, .fmt_size = FmtSize::Extensible40, .valid_bits = 32,
          .sub_format = ieee_float}},
        {"extensible-float-64.wav",
         {.tag = extensible, .channels = 2, .bits = 64, .fmt_size = FmtSize::Extensible40, .valid_bits = 64,
          .sub_format = ieee_float}},
        {"pcm-16-in-4-bytes.wav", {.tag = pcm, .bits = 16, .block_align = 4}},
    };
    for (const WavSeed& seed : wavs) {
        const std::size_t block = seed.format.block_align.value_or(seed.format.channels * seed.format.bits / 8);
        write(folder, seed.name, lumek::test::wav_file(seed.format, sample_bytes(block * 96)));
    }

    for (const std::uint32_t channels : {1u, 2u, 3u}) {
        for (const std::uint32_t bits : {8u, 16u, 24u, 32u}) {
            const std::string name = "flac-" + std::to_string(channels) + "ch-" + std::to_string(bits) + ".flac";
            lumek::test::write_flac((folder / name).string(),
                                    {.channels = channels, .bits = bits, .sample_rate = 8000, .block_size = 64},
                                    lumek::test::test_signal(channels * 300, bits, channels + bits));
        }
    }
    if (argc == 3) {
        std::string dictionary;
        for (const char* word : {"RIFF", "WAVE", "fmt ", "data", "LIST", "fLaC", "ID3"}) {
            dictionary += "\"" + std::string(word) + "\"\n";
        }
        char line[32];
        // Format tags, then the bit and byte widths a header may state.
        for (const unsigned value : {1u, 3u, 0xFFFEu}) {
            std::snprintf(line, sizeof line, "\"\\x%02X\\x%02X\"\n", value & 0xFF, value >> 8);
            dictionary += line;
        }
        for (unsigned value = 1; value <= 256; value += value < 8 ? 1 : 8) {
            std::snprintf(line, sizeof line, "\"\\x%02X\\x%02X\"\n", value & 0xFF, value >> 8);
            dictionary += line;
        }
        write(std::filesystem::path(argv[2]).parent_path(), std::filesystem::path(argv[2]).filename().string(),
              Bytes(dictionary.begin(), dictionary.end()));
    }
    return 0;
}
