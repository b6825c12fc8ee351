/*
 * Gives the kernel hints about memory ranges: it asks for huge pages inside a buffer, or lets the
 * kernel reclaim the pages of a buffer that lie past its used part.
 */
#include "lumek/os/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace lumek {

void advise_huge_pages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    // Only whole 2 MiB pages inside the range are advised, because begin rounds up and end rounds
    // down; data at 0x100000 with 0x500000 bytes advises 0x200000 to 0x600000.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void release_pages_after(void* data, std::size_t used, std::size_t capacity) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The page holding the last used byte is kept; only pages wholly past it are released.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + used + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + capacity) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace lumek
