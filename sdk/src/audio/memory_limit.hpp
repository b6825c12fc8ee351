// How many decoded samples this process may hold before it would run out of
// memory, so that an overlong file is refused with a text instead of taking
// the machine down.
//
// The budget for one decode is three quarters of the memory the process can
// still take; the last quarter stays for the fingerprint's working copies and
// the rest of the program. Within it must fit the interleaved floats (4 bytes
// per sample); the mono mix is made in place over them and needs nothing more.
#pragma once

#include <cstdint>
#include <string>

namespace lumek {

// The smallest of: the system's available memory (MemAvailable), the room
// left under this process's cgroup memory limits, and the room left under
// its address-space limit.
std::uint64_t available_memory_bytes();

// What one decode may use, given what is available.
std::uint64_t decode_budget_bytes(std::uint64_t available_bytes);

// The most samples of a `channels`-channel stream (0 counted as 1) whose
// floats, and so their mono mix, fit in budget_bytes.
std::uint64_t max_decodable_samples(std::uint64_t budget_bytes, std::uint32_t channels);

// Bytes that decoding `samples` interleaved floats and mixing them holds.
std::uint64_t decoded_bytes(std::uint64_t samples, std::uint32_t channels);

// "not enough memory to decode this file: ..." for a stream known to hold
// `samples` samples, or (samples 0) one found to hold more than the budget.
std::string memory_refusal_text(std::uint64_t samples, std::uint32_t channels, std::uint64_t budget_bytes);

}  // namespace lumek
