// The threads that analysis work is spread over. The program makes one pool
// when it starts and every job uses it, so jobs running at the same time share
// the processors instead of each starting threads of its own.
//
// Work comes as a count of items cut into ranges; the calling thread always
// works on its own batch too, so a batch finishes even when every pool thread
// is busy with other jobs' batches, and a pool of one thread (the fingerprint
// module's, which has no threads) simply runs everything on the caller.
#pragma once

#include <cstddef>
#include <memory>

namespace lumek {

class ComputePool {
public:
    // A pool in which `threads` threads work on a batch, the caller's included;
    // 0 sizes it from the processors this process may run on.
    explicit ComputePool(std::size_t threads = 0);
    ~ComputePool();
    ComputePool(const ComputePool&) = delete;
    ComputePool& operator=(const ComputePool&) = delete;

    // Threads that can work on one batch at once, the caller's included (at
    // least 1; fewer than asked for when the system refused some).
    std::size_t threads() const noexcept;

    // Calls work(context, first, last) on consecutive ranges of at most
    // `block` items that together cover 0 .. count, perhaps several at once
    // on different threads, and returns when every range is done. Ranges
    // never overlap. Blocks the caller; safe to call from several threads at
    // once. When `work` throws (say, std::bad_alloc for a buffer), the first
    // exception reaches the caller once every range handed out has ended.
    using RangeWork = void (*)(void* context, std::size_t first, std::size_t last);
    void for_ranges(std::size_t count, std::size_t block, RangeWork work, void* context);

    template <class Work>
    void for_ranges(std::size_t count, std::size_t block, Work& work) {
        for_ranges(count, block,
                   [](void* context, std::size_t first, std::size_t last) {
                       (*static_cast<Work*>(context))(first, last);
                   },
                   &work);
    }

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The processors this process may run on (its CPU affinity mask), at least 1.
std::size_t processors_available();

}  // namespace lumek
