// The compute pool: every item of a batch handled exactly once, whatever the
// threads, the block and the other batches running at the same time; two
// joined tasks run where the pool says; its size taken from the processors
// this process may run on.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lumek/os/processors.hpp"
#include "util/compute_pool.hpp"

namespace lumek {
namespace {

// Counts how often each item was handed out, and on how many threads.
struct Coverage {
    explicit Coverage(std::size_t count) : seen(count) {}
    std::vector<std::atomic<int>> seen;
    std::atomic<std::size_t> wrong_range{0};
    std::size_t block = 0;

    void operator()(std::size_t first, std::size_t last) {
        if (first >= last || last > seen.size() || (block != 0 && last - first > block)) ++wrong_range;
        for (std::size_t i = first; i < last; ++i) ++seen[i];
        // Long enough that other threads take ranges meanwhile.
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }

    bool each_once() const {
        for (const auto& s : seen)
            if (s != 1) return false;
        return wrong_range == 0;
    }
};

TEST(ComputePool, EveryItemOnceInRangesOfAtMostTheBlock) {
    struct Case {
        std::size_t threads, count, block;
    };
    const Case cases[] = {
        {1, 0, 8},  {1, 100, 7},   {4, 0, 8},      {4, 1, 8},     {4, 1000, 7},
        {8, 20000, 64}, {3, 10, 0}, {2, 64, 64},   {5, 65, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.count) + " items, block " +
                     std::to_string(c.block));
        ComputePool pool(c.threads);
        Coverage coverage(c.count);
        coverage.block = c.block;
        pool.for_ranges(c.count, c.block, coverage);
        EXPECT_TRUE(coverage.each_once());
    }
}

TEST(ComputePool, ConcurrentCallersShareOnePoolAndEachGetsItsOwnItems) {
    ComputePool pool(3);
    constexpr std::size_t kCallers = 6;
    std::vector<std::unique_ptr<Coverage>> coverages;
    for (std::size_t c = 0; c < kCallers; ++c) coverages.push_back(std::make_unique<Coverage>(500 + 37 * c));
    std::vector<std::thread> callers;
    for (std::size_t c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int round = 0; round < 3; ++round) {
                Coverage mine(coverages[c]->seen.size());
                pool.for_ranges(mine.seen.size(), 5, mine);
                if (!mine.each_once()) ++coverages[c]->wrong_range;
            }
            pool.for_ranges(coverages[c]->seen.size(), 5, *coverages[c]);
        });
    }
    for (std::thread& t : callers) t.join();
    for (std::size_t c = 0; c < kCallers; ++c) EXPECT_TRUE(coverages[c]->each_once()) << "caller " << c;
}

TEST(ComputePool, ARangesExceptionReachesTheCallerAndThePoolGoesOn) {
    for (const std::size_t threads : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ComputePool pool(threads);
        std::atomic<std::size_t> ran{0};
        auto failing = [&](std::size_t first, std::size_t) {
            ++ran;
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            if (first == 37) throw std::bad_alloc();
        };
        EXPECT_THROW(pool.for_ranges(100, 1, failing), std::bad_alloc);
        EXPECT_GE(ran.load(), 38u);  // every range up to the failing one at least
        Coverage coverage(1000);
        pool.for_ranges(1000, 3, coverage);
        EXPECT_TRUE(coverage.each_once());
    }
}

// What the two tasks of a join did: on which thread each ran, and the order
// in which they began and ended.
struct JoinTrace {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::thread::id first_on, second_on;

    void note(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        changed.notify_all();
    }
    // Whether `event` happened within the time given.
    bool wait_for(const std::string& event, std::chrono::seconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] {
            for (const std::string& e : events)
                if (e == event) return true;
            return false;
        });
    }
};

TEST(ComputePool, JoinTwoRunsTheFirstOnTheCallerAndTheSecondOnAFreeThread) {
    for (const std::size_t threads : {2u, 4u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ComputePool pool(threads);
        JoinTrace trace;
        bool second_ran_meanwhile = false;
        pool.join_two(
            [&] {
                trace.first_on = std::this_thread::get_id();
                // Only another thread can run the second while this one waits.
                second_ran_meanwhile = trace.wait_for("second ended", std::chrono::seconds(30));
            },
            [&] {
                trace.second_on = std::this_thread::get_id();
                trace.note("second ended");
            });
        EXPECT_EQ(trace.first_on, std::this_thread::get_id());
        EXPECT_NE(trace.second_on, std::this_thread::get_id());
        EXPECT_TRUE(second_ran_meanwhile);
    }
}

TEST(ComputePool, JoinTwoRunsTheSecondOnTheCallerAfterTheFirstWhenNoThreadIsFree) {
    // A pool without threads of its own, and one whose one thread is held by
    // another caller's batch for the whole join.
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "its one thread busy" : "no thread");
        ComputePool pool(busy ? 2 : 1);
        std::mutex hold;
        std::unique_lock held(hold);
        std::atomic<int> holding{0};
        std::thread other_caller;
        if (busy) {
            other_caller = std::thread([&] {
                auto wait_for_release = [&](std::size_t, std::size_t) {
                    ++holding;
                    std::lock_guard released(hold);
                };
                pool.for_ranges(2, 1, wait_for_release);
            });
            // Both of its ranges have begun: the other caller runs one, the
            // pool's thread the other.
            while (holding < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        JoinTrace trace;
        pool.join_two(
            [&] {
                trace.first_on = std::this_thread::get_id();
                trace.note("first began");
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                trace.note("first ended");
            },
            [&] {
                trace.second_on = std::this_thread::get_id();
                trace.note("second began");
            });
        held.unlock();
        if (other_caller.joinable()) other_caller.join();
        EXPECT_EQ(trace.first_on, std::this_thread::get_id());
        EXPECT_EQ(trace.second_on, std::this_thread::get_id());
        EXPECT_EQ(trace.events, (std::vector<std::string>{"first began", "first ended", "second began"}));
    }
}

TEST(ComputePool, JoinTwoRunsBothToTheirEndAndRethrowsTheCallersExceptionFirst) {
    // Each task waits its delay, then ends or throws. A task still running
    // when the other has thrown runs to its end; the caller's exception wins
    // even when the other's came first.
    struct Case {
        bool first_throws, second_throws;
        int first_delay_ms, second_delay_ms;
        std::string caught;
    };
    const Case cases[] = {
        {false, false, 0, 5, ""},
        {true, false, 0, 5, "first"},
        {false, true, 5, 0, "second"},
        {true, true, 5, 0, "first"},
    };
    for (const std::size_t threads : {1u, 3u}) {
        ComputePool pool(threads);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(threads) + " threads, caught \"" + c.caught + "\"");
            const auto task = [](bool throws, int delay_ms, const char* name, std::atomic<int>& count) {
                std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
                ++count;
                if (throws) throw std::runtime_error(name);
            };
            std::atomic<int> ended{0};
            std::string caught;
            try {
                pool.join_two([&] { task(c.first_throws, c.first_delay_ms, "first", ended); },
                              [&] { task(c.second_throws, c.second_delay_ms, "second", ended); });
            } catch (const std::runtime_error& failure) {
                caught = failure.what();
            }
            EXPECT_EQ(ended.load(), 2);
            EXPECT_EQ(caught, c.caught);
        }
        Coverage coverage(1000);
        pool.for_ranges(1000, 3, coverage);
        EXPECT_TRUE(coverage.each_once());
    }
}

TEST(ComputePool, SizedFromTheProcessorsThisProcessMayRunOn) {
    EXPECT_EQ(ComputePool(3).threads(), 3u);
    EXPECT_EQ(ComputePool(1).threads(), 1u);
    EXPECT_GE(processors_available(), 1u);
    EXPECT_EQ(ComputePool().threads(), processors_available());

    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(processors_available(), static_cast<std::size_t>(CPU_COUNT(&all)));
    // A thread narrowed to one and to two processors (when there are two)
    // sizes its pools so, whatever the machine has.
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
    for (std::size_t wanted = 1; wanted <= cpus.size(); ++wanted) {
        std::size_t seen = 0, pool_threads = 0;
        std::thread narrowed([&] {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (std::size_t k = 0; k < wanted; ++k) CPU_SET(cpus[k], &some);
            if (::sched_setaffinity(0, sizeof some, &some) != 0) return;
            seen = processors_available();
            pool_threads = ComputePool().threads();
        });
        narrowed.join();
        EXPECT_EQ(seen, wanted);
        EXPECT_EQ(pool_threads, wanted);
    }
}

}  // namespace
}  // namespace lumek
