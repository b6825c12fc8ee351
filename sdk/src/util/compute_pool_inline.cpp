// The pool of a build without threads: every range and task runs on the
// caller.
#include <exception>

#include "util/compute_pool.hpp"

namespace lumek {

struct ComputePool::State {};

ComputePool::ComputePool(std::size_t) {}
ComputePool::~ComputePool() = default;

std::size_t ComputePool::threads() const noexcept { return 1; }

void ComputePool::for_ranges(std::size_t count, std::size_t block, RangeWork work, void* context) {
    if (block == 0) block = count;
    for (std::size_t first = 0; first < count; first += block)
        work(context, first, count - first < block ? count : first + block);
}

void ComputePool::join_two(Task caller_task, void* caller_context, Task other_task, void* other_context) {
#if __cpp_exceptions
    std::exception_ptr failure;
    try {
        caller_task(caller_context);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        other_task(other_context);
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
#else
    // The fingerprint module's build, where nothing throws.
    caller_task(caller_context);
    other_task(other_context);
#endif
}

}  // namespace lumek
