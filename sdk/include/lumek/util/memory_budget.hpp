// One budget of memory for all the analysis jobs of a process, so that jobs
// running at once cannot each pass a check against the same free memory and
// then together exhaust it.
//
// A job reserves what it is about to allocate before allocating it, grows or
// shrinks its reservation as its needs change, and gives it back when the
// reservation object goes. A reservation that does not fit is refused at
// once (never waited for: a job waiting while holding memory could wait for
// another that waits for it), and the job answers with its "not enough
// memory" text.
//
// What can be reserved is the budget's capacity less what the live
// reservations hold. A budget made with a fixed capacity (tests) keeps it. The
// process's budget (`measured`, which AnalysisServices holds) takes as
// capacity the usable memory (three quarters of what the process can still
// take) measured when the first reservation after an idle moment is made;
// while reservations are held it also never grants more than is usable at
// that moment, so that memory taken meanwhile by other programs counts.
//
// Thread-safe: any number of jobs may reserve, resize and release at once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace lumek {

class MemoryBudget;

// Bytes held from a budget; released when the object is destroyed. An empty
// reservation (0 bytes) can be grown later. Not shared between threads.
class MemoryReservation {
public:
    MemoryReservation() = default;
    MemoryReservation(MemoryReservation&& other) noexcept;
    MemoryReservation& operator=(MemoryReservation&& other) noexcept;
    ~MemoryReservation();

    std::uint64_t bytes() const { return bytes_; }

    // Holds exactly `bytes` from now on: less always succeeds, more only when
    // the budget has the difference free; false (nothing changed) otherwise.
    bool resize(std::uint64_t bytes);

    // What this reservation could grow to now: its bytes plus the budget's
    // free bytes.
    std::uint64_t reachable_bytes() const;

private:
    friend class MemoryBudget;
    MemoryReservation(MemoryBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}

    MemoryBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

class MemoryBudget {
public:
    // A budget whose capacity is always `capacity_bytes`.
    explicit MemoryBudget(std::uint64_t capacity_bytes);

    // A budget whose capacity comes from `usable_bytes`, asked as described
    // above; usable_bytes is called with the budget's lock held.
    explicit MemoryBudget(std::function<std::uint64_t()> usable_bytes);

    // The process's budget, from the memory this process can still take.
    static std::function<std::uint64_t()> measured();

    MemoryBudget(const MemoryBudget&) = delete;
    MemoryBudget& operator=(const MemoryBudget&) = delete;
    // Every reservation must be gone before its budget.
    ~MemoryBudget() = default;

    // `bytes` reserved, or none when they are not free now.
    std::optional<MemoryReservation> reserve(std::uint64_t bytes);

    // A reservation of 0 bytes, to be grown with resize.
    MemoryReservation empty_reservation() { return MemoryReservation(this, 0); }

    // What one more reservation could get now.
    std::uint64_t free_bytes();

    // What the live reservations hold.
    std::uint64_t reserved_bytes();

    // What all reservations together may hold (measured now when none is
    // held): a need above it could never be met, however long one waited.
    std::uint64_t capacity_bytes();

private:
    friend class MemoryReservation;
    // Under the lock: the bytes a reservation may still take.
    std::uint64_t free_locked();
    bool grow(std::uint64_t more);
    void shrink(std::uint64_t less);

    std::mutex mutex_;
    std::function<std::uint64_t()> usable_bytes_;
    std::optional<std::uint64_t> capacity_;
    std::uint64_t reserved_ = 0;
};

}  // namespace lumek
