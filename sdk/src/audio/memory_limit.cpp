/*
 * Estimates how much memory the process can still take and turns that into a decode budget and a
 * sample limit. The estimate is the least of the kernel's MemAvailable figure, the room under each
 * cgroup v2 memory.max from the process's cgroup up to the root, and the room under the
 * address-space rlimit. A source that cannot be read counts as unlimited, so only the readable
 * ones bound the result.
 */
#include "audio/memory_limit.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

namespace lumek {
namespace {

// Marks a source that sets no bound, so std::min over the three sources passes over it.
constexpr std::uint64_t unlimited = UINT64_MAX;

std::uint64_t meminfo_available() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    std::string unit;
    // Each meminfo line is a key, a number in kB, then a unit that getline discards before the
    // next key is read.
    while (meminfo >> key >> kib) {
        std::getline(meminfo, unit);
        if (key == "MemAvailable:") return kib * 1024;
    }
    // Without a MemAvailable line, free physical pages times the page size is used instead.
    const long pages = ::sysconf(_SC_AVPHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
    return unlimited;
}

std::uint64_t read_number(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    // A missing file, the word max, and text that stoull rejects all mean no limit.
    if (!(in >> word) || word == "max") return unlimited;
    try {
        return std::stoull(word);
    } catch (...) {
        return unlimited;
    }
}

// cgroup v2: every ancestor's memory.max bounds us, less what is in use there.
std::uint64_t cgroup_room() {
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    std::string path;
    while (std::getline(self, line)) {
        // Only the cgroup v2 line starts with 0::; if several do, the last one is kept.
        if (line.rfind("0::", 0) == 0) path = line.substr(3);
    }
    // A path containing .. gives no bound rather than being walked.
    if (path.empty() || path.find("..") != std::string::npos) return unlimited;
    std::uint64_t room = unlimited;
    for (;;) {
        const std::string dir = "/sys/fs/cgroup" + (path == "/" ? std::string() : path);
        const std::uint64_t max = read_number(dir + "/memory.max");
        if (max != unlimited) {
            const std::uint64_t current = read_number(dir + "/memory.current");
            const std::uint64_t used = current == unlimited ? 0 : current;
            // Example: memory.max 1000 MiB with 600 MiB current leaves 400 MiB; an ancestor with
            // only 300 MiB left lowers room to 300. Usage above a limit gives 0.
            room = std::min(room, max > used ? max - used : 0);
        }
        // Each step drops the last path component: /a/b, then /a, then /, where the loop ends.
        if (path == "/" || path.empty()) break;
        const auto slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return room;
}

std::uint64_t address_space_room() {
    rlimit limit{};
    // Without a finite soft limit on address space, this source sets no bound.
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    // The first field of statm is the process's total virtual size in pages.
    const std::uint64_t used = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? limit.rlim_cur - used : 0;
}

std::string in_binary_units(std::uint64_t bytes) {
    char text[32];
    // From 1 GiB upward the text is in GiB with one decimal; below that it is in MiB, so 512 KiB
    // shows as 0.5 MiB.
    if (bytes >= (std::uint64_t{1} << 30)) {
        std::snprintf(text, sizeof text, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    }
    return text;
}

}  // namespace

std::uint64_t available_memory_bytes() {
    return std::min({meminfo_available(), cgroup_room(), address_space_room()});
}

// Dividing before multiplying keeps the product from overflowing: 1000 bytes give 750, and 1003
// bytes also give 750.
std::uint64_t decode_budget_bytes(std::uint64_t available_bytes) { return available_bytes / 4 * 3; }

std::uint64_t max_decodable_samples(std::uint64_t budget_bytes, std::uint32_t) {
    // Four bytes per float, whatever the channel count.
    return budget_bytes / 4;
}

std::uint64_t decoded_bytes(std::uint64_t samples, std::uint32_t) {
    const unsigned __int128 bytes = static_cast<unsigned __int128>(samples) * 4;
    return bytes > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(bytes);
}

std::string memory_refusal_text(std::uint64_t samples, std::uint32_t channels, std::uint64_t budget_bytes) {
    const std::string room = in_binary_units(budget_bytes);
    // Samples 0 stands for a stream of unknown length that was found to exceed the budget.
    if (samples == 0) {
        return "not enough memory to decode this file: its samples need more than the " + room + " available";
    }
    return "not enough memory to decode this file: its samples need " +
           in_binary_units(decoded_bytes(samples, channels)) + ", " + room + " available";
}

}  // namespace lumek
