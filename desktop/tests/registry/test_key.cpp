/*
 * Wraps an Ed25519 key held by OpenSSL. The constructors either generate a fresh key or load one
 * from a raw seed. public_key and sign read raw bytes through that key, and the _base64 variants
 * pass those bytes through encode_base64. from_hex turns hex text into bytes.
 */
#include "test_key.hpp"

#include <stdexcept>

#include "lumek/base64.hpp"

namespace lumek::test {

TestKey::TestKey() {
    EVP_PKEY* made = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    // The context is freed on the failure path as well as on success; EVP_PKEY_CTX_free accepts
    // null.
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &made) != 1) {
        EVP_PKEY_CTX_free(ctx);
        throw std::runtime_error("Ed25519 key generation failed");
    }
    EVP_PKEY_CTX_free(ctx);
    key_.reset(made);
}

TestKey::TestKey(const std::vector<std::uint8_t>& seed)
    : key_(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size())) {
    if (!key_) throw std::runtime_error("bad Ed25519 seed");
}

std::vector<std::uint8_t> TestKey::public_key() const {
    std::vector<std::uint8_t> out(32);
    std::size_t size = out.size();
    // A raw Ed25519 public key is 32 bytes, so any other size is treated as failure.
    if (EVP_PKEY_get_raw_public_key(key_.get(), out.data(), &size) != 1 || size != 32)
        throw std::runtime_error("no raw public key");
    return out;
}

std::string TestKey::public_key_base64() const { return encode_base64(public_key()); }

std::vector<std::uint8_t> TestKey::sign(std::string_view message) const {
    std::vector<std::uint8_t> out(64);
    std::size_t size = out.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 signs in one shot, so no digest is named and the whole message goes into a single
    // EVP_DigestSign call; a signature is always 64 bytes.
    const bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get()) == 1 &&
                    EVP_DigestSign(ctx, out.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                                   message.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok || size != 64) throw std::runtime_error("signing failed");
    return out;
}

std::string TestKey::sign_base64(std::string_view message) const { return encode_base64(sign(message)); }

// Reads pairs left to right and drops an odd last character, so "abc" gives {0xab}; stoi throws on
// a pair with no hex digit.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

}  // namespace lumek::test
