// Where one fingerprint best lines up inside another, found by voting on the
// offsets of words that share their top 12 bits and measuring the few
// best-voted offsets bit by bit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace lumek::wasm {

// Laid out as the caller reads it: three doubles in this order.
struct CompareResult {
    // Word j of b lines up with word offset_frames + j of a.
    double offset_frames = 0.0;
    double mean_differing_bits = 0.0;
    double overlap_frames = 0.0;
};
static_assert(sizeof(CompareResult) == 24);

// Nothing when either sequence is empty or no top-12-bit key of b occurs in a.
// Otherwise the best of the eight most-voted offsets (more votes first, then
// the larger offset): the one with the strictly lowest mean of differing bits,
// the earlier one on a tie.
std::optional<CompareResult> compare_words(std::span<const std::uint32_t> a,
                                           std::span<const std::uint32_t> b);

}  // namespace lumek::wasm
