// The compute pool: every item of a batch handled exactly once, whatever the
// threads, the block and the other batches running at the same time; its size
// taken from the processors this process may run on.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <new>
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
