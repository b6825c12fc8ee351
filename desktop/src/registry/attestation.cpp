#include "registry/attestation.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <openssl/evp.h>

#include "core/json_text.hpp"
#include "lumek/base64.hpp"

namespace lumek {
namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kSignatureBytes = 64;

// OpenSSL's point decoding takes the y coordinate modulo p and lets x = 0 carry
// either sign, so it accepts a few encodings that RFC 8032 (5.1.3) refuses:
// y of p or more, and the sign bit set on the two points with x = 0
// (y = 1 and y = p - 1). Those are refused here before OpenSSL sees the key.
bool has_canonical_point_encoding(std::span<const std::uint8_t, kKeyBytes> key) {
    // y is the low 255 bits, little-endian; p = 2^255 - 19.
    const bool top_all_ones = (key[31] & 0x7f) == 0x7f &&
                              std::all_of(key.begin() + 1, key.begin() + 31, [](std::uint8_t b) { return b == 0xff; });
    if (top_all_ones && key[0] >= 0xed) return false;  // y >= p

    const bool sign = (key[31] & 0x80) != 0;
    if (!sign) return true;
    const bool y_is_one =
        key[0] == 0x01 && std::all_of(key.begin() + 1, key.begin() + 31, [](std::uint8_t b) { return b == 0; }) &&
        (key[31] & 0x7f) == 0;
    const bool y_is_p_minus_one = top_all_ones && key[0] == 0xec;
    return !(y_is_one || y_is_p_minus_one);
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Plain Ed25519 (no context, no prehash). OpenSSL's verifier refuses S of L or
// more, hashes R, the key bytes as given and the message, and compares the
// encoding of [S]B - [k]A with R byte for byte: no cofactor, no small-order
// checks on A or R.
bool verify_ed25519(std::span<const std::uint8_t, kKeyBytes> key, std::span<const std::uint8_t, kSignatureBytes> sig,
                    std::string_view message) {
    if (!has_canonical_point_encoding(key)) return false;
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx) return false;
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

const std::string* text_at(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

bool signature_holds(const nlohmann::json& element, std::string_view registry_key_text) {
    const auto key = decode_base64_strict(registry_key_text);
    if (!key || key->size() != kKeyBytes) return false;

    const std::string* signature_text = text_at(element, "signature");
    if (!signature_text) return false;
    const auto signature = decode_base64_strict(*signature_text);
    if (!signature || signature->size() != kSignatureBytes) return false;

    const std::string* statement = text_at(element, "statement");
    if (!statement) return false;
    const std::string* public_key = text_at(element, "public_key");
    if (!public_key || *public_key != registry_key_text) return false;

    return verify_ed25519(std::span<const std::uint8_t, kKeyBytes>(key->data(), kKeyBytes),
                          std::span<const std::uint8_t, kSignatureBytes>(signature->data(), kSignatureBytes),
                          *statement);
}

nlohmann::json parse_statement(const nlohmann::json& element) {
    const std::string* statement = text_at(element, "statement");
    auto parsed = read_json(statement ? std::string_view(*statement) : std::string_view("{}"));
    if (!parsed) return nullptr;
    return std::move(parsed).value();
}

}  // namespace

CheckedAttestation check_attestation(const nlohmann::json& element, std::string_view registry_public_key_base64) {
    CheckedAttestation checked = element.is_object() ? element : nlohmann::json::object();
    checked["holds"] = signature_holds(checked, registry_public_key_base64);
    checked["s"] = parse_statement(checked);
    return checked;
}

std::uint64_t read_attested_at(const CheckedAttestation& attestation) {
    if (!attestation.is_object()) return kNoAttestationTime;
    const auto s = attestation.find("s");
    if (s == attestation.end() || !s->is_object()) return kNoAttestationTime;
    const auto at = s->find("attested_at");
    // The reader gives an unsigned integer only for a number written without
    // sign, fraction or exponent that fits 64 bits ("-0" and "1e3" are not).
    if (at == s->end() || !at->is_number_unsigned()) return kNoAttestationTime;
    return at->get<std::uint64_t>();
}

void sort_attestations(std::vector<CheckedAttestation>& attestations) {
    std::stable_sort(attestations.begin(), attestations.end(),
                     [](const CheckedAttestation& a, const CheckedAttestation& b) {
                         return read_attested_at(a) < read_attested_at(b);
                     });
}

}  // namespace lumek
