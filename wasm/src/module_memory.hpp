// The module's own linear memory as its callers see it: addresses are plain
// 32-bit offsets, blocks are handed out and taken back by exact size, and a
// caller error stops the call with a trap (the module has no other way to
// report one).
#pragma once

#include <cstdint>

namespace lumek::wasm {

// The address of every empty block; nothing may be read or written there.
inline constexpr std::uint32_t kEmptyBlock = 1;

// Stops the current call; the engine reports it to the caller as an exception.
[[noreturn]] inline void trap() { __builtin_trap(); }

// A block of at least size bytes, aligned to 8; kEmptyBlock for size 0.
// Traps for sizes of 2^31 and more, and when the memory cannot grow.
std::uint32_t allocate_block(std::uint32_t size);

// Gives back a block of allocate_block; size must be the size it was asked
// for, or the call traps. Size 0 does nothing.
void release_block(std::uint32_t address, std::uint32_t size);

// Traps unless count items of item_size bytes from address lie wholly inside
// the memory as it is now (an address range may not wrap around).
void require_in_memory(std::uint32_t address, std::uint32_t count, std::uint32_t item_size);

template <typename T>
const T* pointer_to(std::uint32_t address) {
    return reinterpret_cast<const T*>(static_cast<std::uintptr_t>(address));
}

template <typename T>
std::uint32_t address_of(const T* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace lumek::wasm
