/*
 * Reads the kernel's memory figures from /proc and sysconf, and its tables as whole texts, anew on
 * every call. A reading that cannot be had falls back to the next source, to UINT64_MAX or to an
 * empty string.
 */
#include "os/system_memory.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace lumek {

namespace {

constexpr std::uint64_t unlimited = UINT64_MAX;

// A file that cannot be opened copies nothing into text, so the result is an empty string.
std::string read_whole(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::uint64_t system_available_memory_bytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    // Each line reads as a key, a number and the rest (" kB"), which getline consumes.
    // MemAvailable is given in KiB, so 1024 gives 1048576 bytes.
    while (meminfo >> key >> kib) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") return kib * 1024;
    }
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    return unlimited;
}

std::uint64_t address_space_room_bytes() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    // The first field of statm is the total program size in pages; when the file cannot be read,
    // pages stays 0 and the whole limit counts as room.
    statm >> pages;
    const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // Past the limit the room is 0 rather than a wrapped difference.
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

std::string self_cgroup_table() { return read_whole("/proc/self/cgroup"); }

std::string self_mount_table() { return read_whole("/proc/self/mountinfo"); }

std::string read_kernel_file(const std::string& path) { return read_whole(path.c_str()); }

}  // namespace lumek
