// How much memory this process can still take, so that an overlong file is
// refused with a text instead of taking the machine down.
//
// Jobs do not judge this each for itself: they reserve from the process's one
// MemoryBudget (lumek/util/memory_budget.hpp), whose capacity comes from
// here. The readings themselves are the system's (os/system_memory.hpp);
// what is here is the arithmetic over them and the reading of the kernel's
// cgroup and mount tables, which is text work alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumek {

// The smallest of: the system's available memory (MemAvailable), the room
// left under every cgroup memory limit above this process (v1 and v2), and
// the room left under its address-space limit.
std::uint64_t available_memory_bytes();

// What the analysis jobs may reserve of what is available: three quarters;
// the last quarter stays for what they do not reserve (the readers' and the
// fingerprint's small buffers, thread stacks, the rest of the program).
std::uint64_t usable_memory_bytes(std::uint64_t available_bytes);

// A cgroup folder whose memory limit bounds this process.
struct CgroupMemoryFolder {
    std::string path;
    int version = 2;  // 1: memory.limit_in_bytes and memory.usage_in_bytes; 2: memory.max and memory.current
};

// From the texts of /proc/self/cgroup and /proc/self/mountinfo: the folders
// of this process's memory cgroups, innermost first and up to each
// hierarchy's mounted root, for v2 and for a v1 memory controller alike.
std::vector<CgroupMemoryFolder> cgroup_memory_folders(std::string_view self_cgroup, std::string_view mountinfo);

// The least room under the folders' limits: the limit less the memory in use
// that the kernel cannot simply drop (inactive file pages count as free). No
// limit anywhere: UINT64_MAX.
std::uint64_t cgroup_memory_room(const std::vector<CgroupMemoryFolder>& folders);

// "1.5 GiB" or "12.0 MiB": an amount of memory as the refusal texts show it.
std::string in_binary_units(std::uint64_t bytes);

}  // namespace lumek
