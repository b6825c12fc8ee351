/*
 * Sizes decoded float samples in bytes and grows a DecodedSamples buffer only once its memory
 * reservation covers the growth. make_room picks a target capacity, and reserve works out the
 * bytes needed, grows the reservation, allocates on huge pages, then settles the reservation on
 * the capacity actually obtained. A failed allocation puts the reservation back to what it held
 * before.
 */
#include "audio/decoded_samples.hpp"

#include <algorithm>
#include <new>

#include "lumek/os/huge_pages.hpp"
#include "util/memory_limit.hpp"

namespace lumek {

std::uint64_t decoded_bytes(std::uint64_t samples, std::uint32_t) {
    // Four bytes per float, whatever the channel count; the 128-bit product cannot wrap, so a huge
    // count clamps to UINT64_MAX instead of coming out small.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(samples) * 4;
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}

std::string memory_refusal_text(std::uint64_t needed_bytes, std::uint64_t available_bytes) {
    const std::string room = in_binary_units(available_bytes);
    // A needed size of 0 stands for a stream whose total was unknown and that outgrew the room
    // while being read.
    if (needed_bytes == 0) {
        return "not enough memory to decode this file: its samples need more than the " + room + " available";
    }
    return "not enough memory to decode this file: its samples need " + in_binary_units(needed_bytes) + ", " +
           room + " available";
}

std::uint64_t DecodedSamples::bytes_for(std::uint64_t count, std::uint32_t channels) {
    return decoded_bytes(count, channels);
}

std::uint64_t DecodedSamples::bytes_while_growing(std::uint64_t old_capacity, std::uint64_t count,
                                                  std::uint32_t channels) {
    // The old floats stay until they are copied into the new; the mix that
    // the new ones will need later is not made before then.
    const unsigned __int128 both = (static_cast<unsigned __int128>(old_capacity) + count) * sizeof(float);
    const std::uint64_t copying = both > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(both);
    // Example: growing from 1000 to 2000 samples holds (1000 + 2000) * 4 = 12000 bytes during the
    // copy, more than the 8000 kept afterwards.
    return std::max(copying, bytes_for(count, channels));
}

bool DecodedSamples::reserve(std::uint64_t count) {
    const std::uint64_t capacity = samples_.capacity();
    if (count <= capacity) return true;
    if (count > samples_.max_size()) return false;
    // An empty vector has nothing to copy, so only the new capacity counts.
    const std::uint64_t needed = samples_.empty() ? bytes_for(count, channels_)
                                                  : bytes_while_growing(capacity, count, channels_);
    const std::uint64_t before = memory_.bytes();
    // The reservation grows before the allocation and never shrinks here.
    if (!memory_.resize(std::max(before, needed))) return false;
    try {
        reserve_on_huge_pages(samples_, static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        // The system had less than it said; the reservation was not wrong
        // for it, so the refusal is the same.
        memory_.resize(before);
        return false;
    }
    // The vector may have allocated more than count, so the reservation is settled on the capacity
    // it really got, never below its earlier size.
    memory_.resize(std::max(before, bytes_for(samples_.capacity(), channels_)));
    return true;
}

bool DecodedSamples::make_room(std::uint64_t more) {
    const std::uint64_t needed = samples_.size() + more;
    // An unsigned sum smaller than one of its operands has wrapped around.
    if (needed < more) return false;
    if (needed <= samples_.capacity()) return true;
    // Example: size 900, capacity 1000, more 300 gives needed 1200 and doubled 2000; if 2000 is
    // refused, 1200 is tried.
    const std::uint64_t doubled = std::max<std::uint64_t>(samples_.capacity() * 2, needed);
    return reserve(doubled) || reserve(needed);
}

}  // namespace lumek
