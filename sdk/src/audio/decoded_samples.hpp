// The growing sequence of decoded samples, held against a memory
// reservation: its capacity, and the mono mix it will become, never take more
// than the reservation covers. Used by both readers while they decode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lumek/util/memory_budget.hpp"

namespace lumek {

// Bytes that decoding `samples` interleaved floats of a `channels`-channel
// stream holds: the floats alone, since the mono mix is made in place over
// them and needs nothing more.
std::uint64_t decoded_bytes(std::uint64_t samples, std::uint32_t channels);

// "not enough memory to decode this file: its samples need X, Y available"
// for a stream known to need `needed_bytes`, or (needed_bytes 0) "... its
// samples need more than the Y available" for one found to outgrow it.
std::string memory_refusal_text(std::uint64_t needed_bytes, std::uint64_t available_bytes);

class DecodedSamples {
public:
    // `memory` must outlive this object; it holds what the samples need and
    // keeps holding it once they are taken.
    DecodedSamples(MemoryReservation& memory, std::uint32_t channels) : memory_(memory), channels_(channels) {}

    // Capacity for at least `count` samples in all; false (nothing changed)
    // when the reservation cannot grow to it.
    bool reserve(std::uint64_t count);

    // Room for `more` samples after those held: the capacity grows by
    // doubling while the reservation allows it, else by just what is needed;
    // false when not even that fits.
    bool make_room(std::uint64_t more);

    std::vector<float>& samples() { return samples_; }

    // The bytes a reservation must hold for `count` samples, and for a
    // sequence growing from `old_capacity` to `count` while both are
    // allocated.
    static std::uint64_t bytes_for(std::uint64_t count, std::uint32_t channels);
    static std::uint64_t bytes_while_growing(std::uint64_t old_capacity, std::uint64_t count, std::uint32_t channels);

private:
    MemoryReservation& memory_;
    std::uint32_t channels_;
    std::vector<float> samples_;
};

}  // namespace lumek
