// What the system says of the memory this process may still take. Each
// reading is made anew when asked, on the calling thread, and gives
// UINT64_MAX ("no bound known") where the system tells nothing.
#pragma once

#include <cstdint>
#include <string>

namespace lumek {

// MemAvailable of /proc/meminfo; without that line, the free physical pages
// the system reports.
std::uint64_t system_available_memory_bytes();

// What the address-space limit (RLIMIT_AS) leaves beyond the process's
// current size; UINT64_MAX when there is no limit.
std::uint64_t address_space_room_bytes();

// The kernel's tables of this process's control groups (/proc/self/cgroup)
// and of its mounts (/proc/self/mountinfo), as text; "" when unreadable.
std::string self_cgroup_table();
std::string self_mount_table();

// A small file of the kernel's own file systems (a cgroup's memory.max, its
// memory.stat, ...), as text; "" when it cannot be read.
std::string read_kernel_file(const std::string& path);

}  // namespace lumek
