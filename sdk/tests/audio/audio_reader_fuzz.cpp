// libFuzzer targets for the WAV reader (lumek-wav-fuzz) and the FLAC layer
// (lumek-flac-fuzz), one source built twice: any bytes, read as a file of
// the target's kind, must give a result or one of the decoder texts, never a
// crash, and decoding and the audio hash must agree on whether a file reads.
// Built with -DLUMEK_FUZZ=ON and clang; ./scripts/fuzz runs them.
//
// The WAV target also mutates the format chunk field by field: a byte-wise
// mutation seldom turns a bit width into another one that still passes the
// header's checks, so half of its mutations set one of channels, block
// alignment, bits or valid bits to a width from a table and mend the byte
// rate to match.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "audio/audio_file.hpp"
#include "audio/audio_hash.hpp"

#if LUMEK_FUZZ_FLAC
constexpr lumek::AudioKind kind = lumek::AudioKind::Flac;
constexpr const char* extension = ".flac";
constexpr const char* open_text = "not a FLAC file we can read: ";
constexpr const char* damaged_text = "damaged FLAC: ";
#else
constexpr lumek::AudioKind kind = lumek::AudioKind::Wav;
constexpr const char* extension = ".wav";
constexpr const char* open_text = "not a WAV file we can read: ";
constexpr const char* damaged_text = "damaged WAV: ";
#endif

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void check(const std::string& path) {
    auto decoded = lumek::decode_audio_file(path, kind, std::uint64_t{1} << 28);
    auto hashed = lumek::hash_audio_file(path);
    if (!decoded.ok() && starts_with(decoded.error(), "not enough memory")) return;
    const std::string decode_text = decoded.ok() ? "ok" : decoded.error();
    const std::string hash_text = hashed.ok() ? "ok" : hashed.error();
    const bool known = decoded.ok() || starts_with(decode_text, open_text) || starts_with(decode_text, damaged_text);
    // libFLAC's state names are no text for a user.
    const bool in_words = decode_text.find("FLAC__") == std::string::npos;
    if (decode_text != hash_text || !known || !in_words) {
        std::fprintf(stderr, "decode: %s\nhash: %s\n", decode_text.c_str(), hash_text.c_str());
        std::abort();
    }
}

}  // namespace

#if !LUMEK_FUZZ_FLAC
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t max_size);

namespace {

std::uint16_t u16_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
    std::minstd_rand random(seed);
    // RIFF....WAVEfmt <size>: the format chunk's fields start at byte 20.
    const bool plain_layout = size >= 36 && std::memcmp(data + 12, "fmt ", 4) == 0;
    if (!plain_layout || random() % 2 == 0) return LLVMFuzzerMutate(data, size, max_size);
    std::uint8_t* fmt = data + 20;
    const unsigned field = random() % (size >= 40 ? 4 : 3);
    const std::uint32_t width = 8 * (random() % 33);  // 0 to 256 bits
    switch (field) {
        case 0: put16(fmt + 2, 1 + random() % 8); break;                         // channels
        case 1: put16(fmt + 12, u16_at(fmt + 2) * (1 + random() % 8)); break;    // block alignment
        case 2: put16(fmt + 14, random() % 4 == 0 ? random() % 65536 : width); break;  // bits
        default: put16(fmt + 18, random() % 4 == 0 ? random() % 65536 : width); break;  // valid bits
    }
    const std::uint32_t byte_rate = static_cast<std::uint32_t>(u16_at(fmt + 12)) *
                                    (fmt[4] | fmt[5] << 8 | fmt[6] << 16 | static_cast<std::uint32_t>(fmt[7]) << 24);
    for (int i = 0; i < 4; ++i) fmt[8 + i] = static_cast<std::uint8_t>(byte_rate >> (8 * i));
    return size;
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/dev/shm/lumek-audio-fuzz-" + std::to_string(::getpid()) + extension;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    check(path);
    std::remove(path.c_str());
    return 0;
}
