// The pool's threads wait on one queue of batches, oldest first. A batch is
// cut into ranges as threads come for them; its caller takes ranges too and
// then waits for the ones that others are still running. Ranges are large
// (thousands of outputs, dozens of frames), so one lock for all of it costs
// nothing next to the work.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "lumek/os/processors.hpp"
#include "util/compute_pool.hpp"

namespace lumek {

namespace {

struct Batch {
    Batch(std::size_t count, std::size_t block, ComputePool::RangeWork work, void* context)
        : count(count), block(block), work(work), context(context) {}

    std::size_t count;
    std::size_t block;
    ComputePool::RangeWork work;
    void* context;
    std::size_t next = 0;     // first item not yet handed out
    std::size_t running = 0;  // ranges handed out and not finished
    std::condition_variable finished;
    std::exception_ptr failure;  // the first range's exception, for the caller
};

}  // namespace

struct ComputePool::State {
    std::mutex mutex;
    std::condition_variable work_ready;
    std::deque<Batch*> queue;
    bool stopping = false;
    std::vector<std::thread> workers;

    // With the lock held: the next range of `batch`, taking the batch off the
    // queue once it has handed out its last range.
    std::pair<std::size_t, std::size_t> take(Batch& batch) {
        const std::size_t first = batch.next;
        const std::size_t last = std::min(batch.count, first + batch.block);
        batch.next = last;
        ++batch.running;
        if (last == batch.count) queue.erase(std::find(queue.begin(), queue.end(), &batch));
        return {first, last};
    }

    // With the lock held on entry and exit.
    void run(std::unique_lock<std::mutex>& lock, Batch& batch) {
        const auto [first, last] = take(batch);
        lock.unlock();
        std::exception_ptr failure;
        try {
            batch.work(batch.context, first, last);
        } catch (...) {
            failure = std::current_exception();  // a buffer that could not be had
        }
        lock.lock();
        if (failure && !batch.failure) batch.failure = failure;
        if (--batch.running == 0 && batch.next == batch.count) batch.finished.notify_all();
    }

    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            work_ready.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping) return;
            run(lock, *queue.front());
        }
    }
};

ComputePool::ComputePool(std::size_t threads) : state_(std::make_unique<State>()) {
    if (threads == 0) threads = processors_available();
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            state_->workers.emplace_back([state = state_.get()] { state->serve(); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running share the work
        }
    }
}

ComputePool::~ComputePool() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->work_ready.notify_all();
    for (std::thread& worker : state_->workers) worker.join();
}

std::size_t ComputePool::threads() const noexcept { return state_->workers.size() + 1; }

void ComputePool::for_ranges(std::size_t count, std::size_t block, RangeWork work, void* context) {
    if (count == 0) return;
    if (block == 0) block = count;
    if (state_->workers.empty() || count <= block) {
        for (std::size_t first = 0; first < count; first += block)
            work(context, first, std::min(count, first + block));
        return;
    }
    Batch batch(count, block, work, context);
    std::unique_lock lock(state_->mutex);
    state_->queue.push_back(&batch);
    state_->work_ready.notify_all();
    while (batch.next < batch.count) state_->run(lock, batch);
    batch.finished.wait(lock, [&] { return batch.running == 0; });
    if (batch.failure) std::rethrow_exception(batch.failure);
}

void ComputePool::join_two(Task caller_task, void* caller_context, Task other_task, void* other_context) {
    // other_task is a batch of one item on the queue, from where a free
    // thread takes it, or the caller when none has by the time its own task
    // has ended.
    struct Other {
        Task task;
        void* context;
    } other{other_task, other_context};
    Batch batch(1, 1, [](void* context, std::size_t, std::size_t) {
        const auto* other = static_cast<const Other*>(context);
        other->task(other->context);
    }, &other);
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(&batch);
    }
    state_->work_ready.notify_one();
    std::exception_ptr failure;
    try {
        caller_task(caller_context);
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock lock(state_->mutex);
    if (batch.next < batch.count) state_->run(lock, batch);
    batch.finished.wait(lock, [&] { return batch.running == 0; });
    if (!failure) failure = batch.failure;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace lumek
