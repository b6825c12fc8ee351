/*
 * Counts the processors this process may run on: its affinity mask first, else the online count,
 * and at least 1 in every case.
 */
#include "lumek/os/processors.hpp"

#include <sched.h>
#include <unistd.h>

namespace lumek {

std::size_t processors_available() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The affinity mask reflects any restriction placed on the process, which the online count
    // does not.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

}  // namespace lumek
