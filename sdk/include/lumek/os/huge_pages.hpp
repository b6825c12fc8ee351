// Whole streams of samples run to hundreds of megabytes; backing them with
// huge pages where the system offers them (transparent huge pages in
// "madvise" mode) saves one page fault per 4 KiB, which is most of the time
// of filling such a buffer on a virtual machine.
#pragma once

#include <cstddef>

namespace lumek {

// Advice only: the memory stays ours and valid whatever the kernel decides.
void advise_huge_pages(const void* data, std::size_t bytes);

// Hands the whole pages of [data + used, data + capacity) back to the system:
// they read as zeros when touched again. For a buffer that shrank in place
// and keeps its allocation; the allocation stays ours and valid.
void release_pages_after(void* data, std::size_t used, std::size_t capacity);

template <class Vector>
void reserve_on_huge_pages(Vector& v, std::size_t count) {
    v.reserve(count);
    advise_huge_pages(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

}  // namespace lumek
