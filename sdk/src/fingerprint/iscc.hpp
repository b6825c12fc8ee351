// The ISCC audio Content-Code of a fingerprint: "ISCC:" and 16 base32
// characters over a 2-byte header and two 32-bit similarity hashes (all
// words, first quarter of the words).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace lumek {

// A word's 4 bytes, most significant first.
using Digest = std::array<std::uint8_t, 4>;

// Always 21 characters; no words give "ISCC:EIAQAAAAAAAAAAAA".
std::string compute_iscc_audio_code(std::span<const std::int32_t> words);

// Bit i of the result is set when at least half of the digests have it set.
// Takes a non-empty sequence.
Digest simhash_digests(std::span<const Digest> digests);

// k consecutive parts covering the items in order; the first n mod k parts
// hold one item more than the others. Takes k >= 1.
std::vector<std::span<const Digest>> divide_into_parts(std::span<const Digest> items,
                                                       std::size_t k);

std::vector<std::uint8_t> join_parts(std::span<const Digest> parts);

}  // namespace lumek
