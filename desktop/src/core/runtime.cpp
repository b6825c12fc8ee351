#include "core/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "core/json_text.hpp"

namespace lumek {
namespace {

// File jobs block for as long as the disk (or a pipe that nobody writes)
// makes them, and a decode can take seconds; a fixed handful of threads would
// make a quick metadata read wait behind a long decode. So the pool starts a
// thread whenever a job arrives and no thread is free, up to this many at once;
// past that, jobs wait their turn. The page overlaps only a few calls; the cap
// is there so that a burst cannot make threads (each with its stack, each job
// possibly holding a whole decoded file) without bound.
constexpr std::size_t kMaxBlockingThreads = 64;

// An idle thread lingers this long for the next job before it ends.
constexpr std::chrono::seconds kBlockingKeepAlive{10};

class BlockingPool : public std::enable_shared_from_this<BlockingPool> {
public:
    void submit(std::unique_ptr<blocking_detail::Job> job) {
        std::unique_lock lock(mutex_);
        if (ending_) {
            lock.unlock();
            job->abandon();
            return;
        }
        try {
            queue_.push_back(std::move(job));
        } catch (const std::bad_alloc&) {
            // No room in the queue: the job is told it will not run.
            lock.unlock();
            job->abandon();
            return;
        }
        if (queue_.size() <= idle_ || threads_ >= kMaxBlockingThreads) {
            wake_.notify_one();
            return;
        }
        ++threads_;
        try {
            // Each thread holds the pool, which so outlives the last of them.
            std::thread([pool = shared_from_this()] { pool->serve(); }).detach();
        } catch (...) {
            // No thread (std::system_error), or no memory for its start.
            --threads_;
            // A running thread will get to the job in time; with none, nobody will.
            if (threads_ > 0) {
                wake_.notify_one();
            } else {
                std::unique_ptr<blocking_detail::Job> orphan = std::move(queue_.back());
                queue_.pop_back();
                lock.unlock();
                orphan->abandon();
            }
        }
    }

    // Refuses every job from now on, abandons those that have not started and
    // waits until the running ones have ended and every thread is gone: after
    // this, no job completes into the workers' executor any more.
    void end() {
        std::deque<std::unique_ptr<blocking_detail::Job>> unstarted;
        {
            std::unique_lock lock(mutex_);
            ending_ = true;
            unstarted.swap(queue_);
            wake_.notify_all();
            all_gone_.wait(lock, [this] { return threads_ == 0; });
        }
        for (auto& job : unstarted) job->abandon();
    }

    std::uint64_t next_id() { return ++last_id_; }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait_for(lock, kBlockingKeepAlive, [this] { return ending_ || !queue_.empty(); });
            --idle_;
            // Idle for the whole keep-alive, or the pool is ending.
            if (queue_.empty()) {
                if (--threads_ == 0) all_gone_.notify_all();
                return;
            }
            std::unique_ptr<blocking_detail::Job> job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            job->run();
            job.reset();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable all_gone_;
    std::deque<std::unique_ptr<blocking_detail::Job>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    bool ending_ = false;
    std::atomic<std::uint64_t> last_id_{0};
};

}  // namespace

struct Runtime::State {
    boost::asio::io_context io;
    // Keeps the workers in io.run() while no task is there to run.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_serving{io.get_executor()};
    std::shared_ptr<BlockingPool> blocking = std::make_shared<BlockingPool>();
    std::vector<std::thread> workers;
};

Runtime::Runtime(std::size_t workers) : state_(std::make_unique<State>()) {
    workers = std::max<std::size_t>(workers, 1);
    state_->workers.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            state_->workers.emplace_back([io = &state_->io] {
                // A task that throws out of its handler (asio's own
                // allocations when memory has run out) ends that task, not
                // the worker: run goes on with the others.
                for (;;) {
                    try {
                        io->run();
                        return;
                    } catch (...) {
                    }
                }
            });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running share the work
        }
    }
}

Runtime::~Runtime() {
    // The workers first, so that no task starts a job or answers while the
    // rest is taken down; then the jobs, which complete into the stopped
    // executor; the tasks left are destroyed with the executor, last.
    state_->io.stop();
    for (std::thread& worker : state_->workers) worker.join();
    state_->blocking->end();
}

std::size_t Runtime::workers() const noexcept { return state_->workers.size(); }

boost::asio::any_io_executor Runtime::executor() const { return state_->io.get_executor(); }

void Runtime::spawn(boost::asio::awaitable<void> task) {
    // Without a worker the task would wait for ever: it is dropped, and with
    // it any resolver it holds answers the call.
    if (state_->workers.empty()) return;
    try {
        boost::asio::co_spawn(state_->io, std::move(task), boost::asio::detached);
    } catch (const std::exception&) {
        // Not even the task's start could be allocated: dropped the same way.
    }
}

void Runtime::submit(std::unique_ptr<blocking_detail::Job> job) { state_->blocking->submit(std::move(job)); }

std::uint64_t Runtime::next_task_id() { return state_->blocking->next_id(); }

namespace blocking_detail {

void pause_before_posting_again() noexcept { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

std::string cancelled_text(std::uint64_t id) { return "task " + std::to_string(id) + " was cancelled"; }

std::string panicked_text(std::uint64_t id, const std::exception_ptr& failure) {
    std::string text = "task " + std::to_string(id) + " panicked";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        text += " with message " + json_string_literal(e.what());
    } catch (...) {
    }
    return text;
}

}  // namespace blocking_detail
}  // namespace lumek
