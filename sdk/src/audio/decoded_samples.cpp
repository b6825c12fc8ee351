#include "audio/decoded_samples.hpp"

#include <algorithm>
#include <new>

#include "os/huge_pages.hpp"
#include "audio/memory_limit.hpp"

namespace lumek {

std::uint64_t DecodedSamples::bytes_for(std::uint64_t count, std::uint32_t channels) {
    return decoded_bytes(count, channels);
}

std::uint64_t DecodedSamples::bytes_while_growing(std::uint64_t old_capacity, std::uint64_t count,
                                                  std::uint32_t channels) {
    // The old floats stay until they are copied into the new; the mix that
    // the new ones will need later is not made before then.
    const unsigned __int128 both = (static_cast<unsigned __int128>(old_capacity) + count) * sizeof(float);
    const std::uint64_t copying = both > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(both);
    return std::max(copying, bytes_for(count, channels));
}

bool DecodedSamples::reserve(std::uint64_t count) {
    const std::uint64_t capacity = samples_.capacity();
    if (count <= capacity) return true;
    if (count > samples_.max_size()) return false;
    const std::uint64_t needed = samples_.empty() ? bytes_for(count, channels_)
                                                  : bytes_while_growing(capacity, count, channels_);
    const std::uint64_t before = memory_.bytes();
    if (!memory_.resize(std::max(before, needed))) return false;
    try {
        reserve_on_huge_pages(samples_, static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        // The system had less than it said; the reservation was not wrong
        // for it, so the refusal is the same.
        memory_.resize(before);
        return false;
    }
    memory_.resize(std::max(before, bytes_for(samples_.capacity(), channels_)));
    return true;
}

bool DecodedSamples::make_room(std::uint64_t more) {
    const std::uint64_t needed = samples_.size() + more;
    if (needed < more) return false;
    if (needed <= samples_.capacity()) return true;
    const std::uint64_t doubled = std::max<std::uint64_t>(samples_.capacity() * 2, needed);
    return reserve(doubled) || reserve(needed);
}

}  // namespace lumek
