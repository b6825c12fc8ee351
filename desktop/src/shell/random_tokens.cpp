/*
 * Draws 16 bytes from getrandom and turns them into the run's invoke key as hex or into a style
 * nonce as base64. same_secret folds every byte difference into one value instead of stopping at
 * the first mismatch.
 */
#include "shell/random_tokens.hpp"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/random.h>

#include "lumek/base64.hpp"

namespace lumek {

namespace {

Result<std::array<std::uint8_t, 16>> random_bytes() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may hand back fewer bytes than asked, so the loop goes on filling from where the
    // last call stopped. An interrupted call (EINTR) is retried, and any other error ends with the
    // system's message.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("the random source failed: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

}  // namespace

Result<std::string> make_invoke_key() {
    return random_bytes().transform([](const std::array<std::uint8_t, 16>& bytes) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string key;
        for (std::uint8_t b : bytes) {
            key += kHex[b >> 4];
            // Each byte gives its high nibble, then its low one: 0xA7 becomes "a7", so 16 bytes
            // make 32 characters.
            key += kHex[b & 15];
        }
        return key;
    });
}

Result<std::string> make_style_nonce() {
    return random_bytes().transform([](const std::array<std::uint8_t, 16>& bytes) { return encode_base64(bytes); });
}

bool same_secret(std::string_view expected, std::string_view offered) {
    if (expected.size() != offered.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<unsigned char>(expected[i] ^ offered[i]);
    }
    return difference == 0;
}

}  // namespace lumek
