// libFuzzer target for the WAV reader and the FLAC layer: any bytes, read as
// WAV and as FLAC, must give a result or one of the decoder texts, never a
// crash, and decoding and the audio hash must agree on whether a file reads.
// Built only with -DLUMEK_FUZZ=ON and clang (see CMakeLists.txt).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/audio_file.hpp"
#include "audio/audio_hash.hpp"

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

void check(const std::string& path, lumek::AudioKind kind, const char* open_text, const char* damaged_text) {
    auto decoded = lumek::decode_audio_file(path, kind, std::uint64_t{1} << 28);
    auto hashed = lumek::hash_audio_file(path);
    if (!decoded.ok() && starts_with(decoded.error(), "not enough memory")) return;
    const std::string decode_text = decoded.ok() ? "ok" : decoded.error();
    const std::string hash_text = hashed.ok() ? "ok" : hashed.error();
    const bool known = decoded.ok() || starts_with(decode_text, open_text) || starts_with(decode_text, damaged_text);
    if (decode_text != hash_text || !known) {
        std::fprintf(stderr, "decode: %s\nhash: %s\n", decode_text.c_str(), hash_text.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string base = "/dev/shm/lumek-audio-fuzz-" + std::to_string(::getpid());
    for (const char* extension : {".wav", ".flac"}) {
        const std::string path = base + extension;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) std::abort();
        std::fwrite(data, 1, size, file);
        std::fclose(file);
        if (extension[1] == 'w') {
            check(path, lumek::AudioKind::Wav, "not a WAV file we can read: ", "damaged WAV: ");
        } else {
            check(path, lumek::AudioKind::Flac, "not a FLAC file we can read: ", "damaged FLAC: ");
        }
        std::remove(path.c_str());
    }
    return 0;
}
