#include "lumek/util/memory_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace lumek {
namespace {

TEST(MemoryBudget, GrantsWhatIsFreeAndTakesItBackWithTheReservation) {
    MemoryBudget budget(1000);
    auto first = budget.reserve(600);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(budget.free_bytes(), 400u);
    EXPECT_FALSE(budget.reserve(401).has_value());
    {
        auto second = budget.reserve(400);
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(budget.free_bytes(), 0u);
        EXPECT_EQ(second->reachable_bytes(), 400u);
    }
    EXPECT_EQ(budget.free_bytes(), 400u);

    // Growing needs the difference free; shrinking always works.
    EXPECT_FALSE(first->resize(1001));
    EXPECT_EQ(first->bytes(), 600u);
    EXPECT_TRUE(first->resize(1000));
    EXPECT_TRUE(first->resize(10));
    EXPECT_EQ(budget.reserved_bytes(), 10u);

    // A moved reservation is held once, by its new owner.
    MemoryReservation moved = std::move(*first);
    EXPECT_EQ(budget.reserved_bytes(), 10u);
    first.reset();
    EXPECT_EQ(budget.reserved_bytes(), 10u);
    moved = budget.empty_reservation();
    EXPECT_EQ(budget.reserved_bytes(), 0u);
    EXPECT_TRUE(moved.resize(1000));
    EXPECT_FALSE(MemoryReservation().resize(1));
}

// Jobs that each check the memory available at the same moment all see the
// same room: only a budget that counts what the others hold keeps them
// within it.
TEST(MemoryBudget, JobsStartingTogetherShareOneMeasureOfTheRoom) {
    std::uint64_t usable = 1000;
    int measures = 0;
    MemoryBudget budget([&] {
        ++measures;
        return usable;
    });
    auto a = budget.reserve(600);
    auto b = budget.reserve(600);  // the measure still says 1000
    auto c = budget.reserve(400);
    EXPECT_TRUE(a.has_value());
    EXPECT_FALSE(b.has_value());
    EXPECT_TRUE(c.has_value());
    EXPECT_GT(measures, 0);

    // Memory taken meanwhile by others counts at once.
    c.reset();
    usable = 500;
    EXPECT_EQ(budget.free_bytes(), 400u);  // 1000 - 600
    usable = 300;
    EXPECT_EQ(budget.free_bytes(), 300u);
    EXPECT_EQ(budget.capacity_bytes(), 1000u);

    // Once nothing is held, the next measure is the new capacity.
    a.reset();
    usable = 2000;
    EXPECT_EQ(budget.capacity_bytes(), 2000u);
    EXPECT_TRUE(budget.reserve(2000).has_value());
}

TEST(MemoryBudget, ManyThreadsNeverHoldMoreThanTheCapacity) {
    constexpr std::uint64_t capacity = 10000;
    MemoryBudget budget(capacity);
    std::atomic<std::uint64_t> held{0};
    std::atomic<bool> over{false};
    std::atomic<int> granted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::uint64_t want = 1000 + static_cast<std::uint64_t>((t * 7919 + i * 104729) % 3000);
                MemoryReservation r = budget.empty_reservation();
                if (!r.resize(want)) continue;
                ++granted;
                if (held.fetch_add(want) + want > capacity) over = true;
                // Counted down before the budget gets it back, so that the
                // count never runs ahead of what the budget holds.
                held.fetch_sub(want - want / 2);
                EXPECT_TRUE(r.resize(want / 2));
                held.fetch_sub(r.bytes());
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(over.load());
    EXPECT_GT(granted.load(), 0);
    EXPECT_EQ(budget.reserved_bytes(), 0u);
}

}  // namespace
}  // namespace lumek
