// The parts of the ISCC audio code (compute_iscc_audio_code, in
// lumek/fingerprint/fingerprint.hpp): the similarity hash over the words'
// digests and the division of the words into parts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lumek/fingerprint/fingerprint.hpp"

namespace lumek {

// A word's 4 bytes, most significant first.
using Digest = std::array<std::uint8_t, 4>;

// Bit i of the result is set when at least half of the digests have it set.
// Takes a non-empty sequence.
Digest simhash_digests(std::span<const Digest> digests);

// k consecutive parts covering the items in order; the first n mod k parts
// hold one item more than the others. Takes k >= 1.
std::vector<std::span<const Digest>> divide_into_parts(std::span<const Digest> items,
                                                       std::size_t k);

std::vector<std::uint8_t> join_parts(std::span<const Digest> parts);

}  // namespace lumek
