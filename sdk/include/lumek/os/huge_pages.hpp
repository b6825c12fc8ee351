// Whole streams of samples run to hundreds of megabytes; backing them with
// huge pages where the system offers them (transparent huge pages in
// "madvise" mode) saves one page fault per 4 KiB, which is most of the time
// of filling such a buffer on a virtual machine.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace lumek {

// Advice only: the memory stays ours and valid whatever the kernel decides.
inline void advise_huge_pages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Hands the whole pages of [data + used, data + capacity) back to the system:
// they read as zeros when touched again. For a buffer that shrank in place
// and keeps its allocation; the allocation stays ours and valid.
inline void release_pages_after(void* data, std::size_t used, std::size_t capacity) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + used + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + capacity) & ~(page - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

template <class Vector>
void reserve_on_huge_pages(Vector& v, std::size_t count) {
    v.reserve(count);
    advise_huge_pages(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

}  // namespace lumek
