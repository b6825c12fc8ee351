/*
 * Computes SHA-256 through the OpenSSL EVP digest API. Each Sha256 owns one EVP_MD_CTX, which
 * update feeds and finish reads out. prepare_sha256 sets the library up before digests are made,
 * and to_lower_hex writes a digest as lowercase hex.
 */
#include "util/sha256.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>

namespace lumek {

struct Sha256::Context {
    // Frees the context through OpenSSL when the unique_ptr lets it go.
    struct Free {
        void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    context_->ctx.reset(EVP_MD_CTX_new());
    // A context that cannot be made, or cannot be set up for SHA-256, is reported as bad_alloc.
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
}

Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // SHA-256 update cannot fail for a live context.
    EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size());
}

void Sha256::update(std::span<const std::byte> bytes) {
    EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size());
}

void Sha256::update(std::string_view text) { EVP_DigestUpdate(context_->ctx.get(), text.data(), text.size()); }

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    // Writes the digest into digest's storage; length receives its byte count.
    EVP_DigestFinal_ex(context_->ctx.get(), digest.data(), &length);
    return digest;
}

void prepare_sha256() {
    // Initialises the library's crypto part once, up front, with any failure surfacing as
    // bad_alloc.
    if (OPENSSL_init_crypto(0, nullptr) != 1) throw std::bad_alloc();
    // The first digest fetches SHA-256 from the default provider, which sets
    // up the provider and the cache that later digests find it in.
    Sha256 first;
    first.finish();
}

std::string finish_sha256_hex(Sha256& state) { return to_lower_hex(state.finish()); }

std::string to_lower_hex(const Sha256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // Writes the high nibble first, so the byte 0xA7 gives "a7"; the text is twice as long as
        // the digest.
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

}  // namespace lumek
