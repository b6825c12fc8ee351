// The pool of a build without threads: every range runs on the caller.
#include "fingerprint/compute_pool.hpp"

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

std::size_t processors_available() { return 1; }

}  // namespace lumek
