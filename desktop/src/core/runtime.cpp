#include "core/runtime.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>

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

class BlockingPool {
public:
    void submit(std::unique_ptr<blocking_detail::Job> job) {
        std::unique_lock lock(mutex_);
        queue_.push_back(std::move(job));
        if (queue_.size() <= idle_ || threads_ >= kMaxBlockingThreads) {
            wake_.notify_one();
            return;
        }
        ++threads_;
        try {
            std::thread([this] { serve(); }).detach();
        } catch (const std::system_error&) {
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

    std::uint64_t next_id() { return ++last_id_; }

private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool got_job = wake_.wait_for(lock, kBlockingKeepAlive, [this] { return !queue_.empty(); });
            --idle_;
            if (!got_job) {
                --threads_;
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
    std::deque<std::unique_ptr<blocking_detail::Job>> queue_;
    std::size_t threads_ = 0;
    std::size_t idle_ = 0;
    std::atomic<std::uint64_t> last_id_{0};
};

struct Runtime {
    boost::asio::thread_pool workers{std::max(1u, std::thread::hardware_concurrency())};
    BlockingPool blocking;
};

// Made on first use and deliberately never destroyed: at exit, running tasks
// and blocking jobs are not waited for, and nothing touches a torn-down pool.
Runtime& runtime() {
    static Runtime* const instance = new Runtime();
    return *instance;
}

}  // namespace

boost::asio::any_io_executor runtime_executor() { return runtime().workers.get_executor(); }

void spawn(boost::asio::awaitable<void> task) {
    try {
        boost::asio::co_spawn(runtime_executor(), std::move(task), boost::asio::detached);
    } catch (const std::exception&) {
        // No runtime could be made (no thread would start): the task is
        // dropped, and with it any resolver it held answers the call.
    }
}

namespace blocking_detail {

void submit(std::unique_ptr<Job> job) { runtime().blocking.submit(std::move(job)); }

std::uint64_t next_task_id() { return runtime().blocking.next_id(); }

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
