// The threads that analysis work is spread over. The process has one pool,
// owned by its AnalysisServices, and every job uses it, so jobs running at
// the same time share the processors instead of each starting threads of
// their own.
//
// Work comes as a count of items cut into ranges, or as two tasks to join;
// the calling thread always works on its own work too, so it finishes even
// when every pool thread is busy with other jobs' work, and a pool of one
// thread (the fingerprint module's, which has no threads) simply runs
// everything on the caller.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

namespace lumek {

class ComputePool {
public:
    // A pool in which `threads` threads work on a batch, the caller's included;
    // 0 sizes it by processors_available() (lumek/os/processors.hpp).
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
    // never overlap; which thread runs which range is not promised. Blocks
    // the caller; safe to call from several threads at once. When `work`
    // throws (say, std::bad_alloc for a buffer), the first exception reaches
    // the caller once every range handed out has ended.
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

    // Runs two tasks, perhaps at once, and returns when both have ended. The
    // calling thread runs caller_task, at once. other_task runs on a pool
    // thread that is free or becomes free meanwhile; when none has taken it
    // by the time caller_task ends, the caller runs it then, after
    // caller_task. So other_task never runs on the caller before caller_task
    // has ended. Blocks the caller; safe to call from several threads at once.
    //
    // A task that throws does not stop the other, which still runs to its
    // end; then join_two rethrows caller_task's exception, or other_task's
    // when caller_task ended normally.
    using Task = void (*)(void* context);
    void join_two(Task caller_task, void* caller_context, Task other_task, void* other_context);

    template <class CallerTask, class OtherTask>
    void join_two(CallerTask&& caller_task, OtherTask&& other_task) {
        using First = std::remove_reference_t<CallerTask>;
        using Second = std::remove_reference_t<OtherTask>;
        join_two([](void* context) { (*static_cast<First*>(context))(); }, context_of(caller_task),
                 [](void* context) { (*static_cast<Second*>(context))(); }, context_of(other_task));
    }

private:
    template <class T>
    static void* context_of(T& object) {
        return const_cast<void*>(static_cast<const void*>(std::addressof(object)));
    }

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace lumek
