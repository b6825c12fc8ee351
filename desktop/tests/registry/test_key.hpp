// An Ed25519 key pair of the tests' own, made afresh or from a given seed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>

namespace lumek::test {

class TestKey {
public:
    TestKey();                                              // a fresh key
    explicit TestKey(const std::vector<std::uint8_t>& seed);  // 32 bytes

    std::vector<std::uint8_t> public_key() const;
    std::string public_key_base64() const;
    std::vector<std::uint8_t> sign(std::string_view message) const;
    std::string sign_base64(std::string_view message) const;

private:
    struct Free {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    std::unique_ptr<EVP_PKEY, Free> key_;
};

std::vector<std::uint8_t> from_hex(std::string_view hex);

}  // namespace lumek::test
