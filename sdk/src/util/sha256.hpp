// SHA-256 through OpenSSL's EVP interface (which uses the processor's SHA
// instructions where there are any), and the lower-case hex text of digests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lumek {

using Sha256Digest = std::array<std::uint8_t, 32>;

// One running SHA-256 computation. Allocation failure inside OpenSSL throws
// std::bad_alloc, as any other allocation would.
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::span<const std::uint8_t> bytes);
    void update(std::span<const std::byte> bytes);
    void update(std::string_view text);
    // Ends the computation; the state is not usable afterwards.
    Sha256Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// Sets OpenSSL's library and its SHA-256 up, once per process before any
// hash is computed under memory pressure: OpenSSL sets itself up on first
// use, and one whose set-up ran out of memory crashes at the next use instead
// of failing. Thread-safe; throws std::bad_alloc when the set-up fails.
void prepare_sha256();

std::string finish_sha256_hex(Sha256& state);

std::string to_lower_hex(const Sha256Digest& digest);

}  // namespace lumek
