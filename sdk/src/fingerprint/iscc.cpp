/*
 * Turns fingerprint words into an ISCC audio code. Each 32-bit word becomes a big-endian digest. A
 * bitwise majority hash over all digests and one over the first quarter of them form an eight-byte
 * body after the two header bytes. The ten bytes are then base32-encoded behind "ISCC:".
 */
#include "fingerprint/iscc.hpp"

#include <string_view>

namespace lumek {
namespace {

// ISCC main type Content (2), subtype audio (2); version 0, length code 1
// (a 64-bit body).
constexpr std::uint8_t kHeaderType = 0x22;
constexpr std::uint8_t kHeaderLength = 0x01;

constexpr std::string_view kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Inverse of value_of: the word's bits, most significant byte first.
Digest digest_of(std::int32_t word) {
    const auto bits = static_cast<std::uint32_t>(word);
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

std::uint32_t value_of(const Digest& digest) {
    return (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) |
           (std::uint32_t{digest[2]} << 8) | std::uint32_t{digest[3]};
}

// RFC 4648 base32 without padding, most significant bits first.
std::string encode_base32(std::span<const std::uint8_t> bytes) {
    std::string out;
    std::uint32_t buffer = 0;
    unsigned held = 0;
    // Bits enter at the bottom of the buffer and leave five at a time from position `held`. The
    // stale bits above are never read, because of the mask with 31.
    for (std::uint8_t byte : bytes) {
        buffer = (buffer << 8) | byte;
        held += 8;
        while (held >= 5) {
            held -= 5;
            out.push_back(kBase32[(buffer >> held) & 31]);
        }
    }
    // Leftover bits are padded with zeros on the right. Ten bytes are 80 bits, exactly 16
    // characters, so the audio code never reaches this line.
    if (held > 0) out.push_back(kBase32[(buffer << (5 - held)) & 31]);
    return out;
}

}  // namespace

Digest simhash_digests(std::span<const Digest> digests) {
    std::array<std::size_t, 32> counts{};
    for (const Digest& digest : digests) {
        const std::uint32_t value = value_of(digest);
        for (unsigned bit = 0; bit < 32; ++bit) counts[bit] += (value >> bit) & 1;
    }
    // A tie counts as set: with 4 digests, a bit set in 2 of them is kept.
    const double threshold = static_cast<double>(digests.size()) * 0.5;
    std::uint32_t result = 0;
    for (unsigned bit = 0; bit < 32; ++bit)
        if (static_cast<double>(counts[bit]) >= threshold) result |= std::uint32_t{1} << bit;
    return digest_of(static_cast<std::int32_t>(result));
}

std::vector<std::span<const Digest>> divide_into_parts(std::span<const Digest> items,
                                                       std::size_t k) {
    std::vector<std::span<const Digest>> parts;
    parts.reserve(k);
    // Example: 10 items, k = 4 gives q = 2 and r = 2, so the parts hold 3, 3, 2 and 2 items.
    const std::size_t q = items.size() / k, r = items.size() % k;
    std::size_t start = 0;
    for (std::size_t p = 0; p < k; ++p) {
        const std::size_t length = p < r ? q + 1 : q;
        parts.push_back(items.subspan(start, length));
        start += length;
    }
    return parts;
}

std::vector<std::uint8_t> join_parts(std::span<const Digest> parts) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(parts.size() * 4);
    for (const Digest& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

std::string compute_iscc_audio_code(std::span<const std::int32_t> words) {
    std::vector<std::uint8_t> code = {kHeaderType, kHeaderLength};
    if (words.empty()) {
        // With no words, the body is eight zero bytes.
        code.resize(code.size() + 8, 0);
    } else {
        std::vector<Digest> digests;
        digests.reserve(words.size());
        for (std::int32_t word : words) digests.push_back(digest_of(word));
        const Digest all = simhash_digests(digests);
        // With fewer than four words, such as 3, q = 0 and r = 3, so the first part holds a single
        // digest.
        const std::span<const Digest> first_quarter = divide_into_parts(digests, 4).front();
        const Digest quarter = first_quarter.empty() ? Digest{} : simhash_digests(first_quarter);
        const std::array<Digest, 2> body = {all, quarter};
        const std::vector<std::uint8_t> joined = join_parts(body);
        code.insert(code.end(), joined.begin(), joined.end());
    }
    return "ISCC:" + encode_base32(code);
}

}  // namespace lumek
