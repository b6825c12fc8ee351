// The growing sequence of decoded samples, held against a memory
// reservation: its capacity, and the mono mix it will become, never take more
// than the reservation covers. Used by both readers while they decode.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/memory_budget.hpp"

namespace lumek {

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
