/*
 * Hands out memory reservations against one shared capacity. MemoryBudget keeps the total reserved
 * under a mutex, and each MemoryReservation records its own bytes and returns them on resize,
 * move-assignment or destruction. The capacity is the callback's reading, taken afresh only while
 * nothing is reserved, so memory the jobs already hold cannot lower what they were promised. Free
 * room is also capped by the current reading.
 */
#include "lumek/util/memory_budget.hpp"

#include <algorithm>
#include <utility>

#include "util/memory_limit.hpp"

namespace lumek {

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
    if (this != &other) {
        // The old reservation goes back to its budget before this one takes over the other's.
        resize(0);
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryReservation::~MemoryReservation() { resize(0); }

bool MemoryReservation::resize(std::uint64_t bytes) {
    if (bytes == bytes_) return true;
    // Without a budget nothing can be granted, so only a request for 0 succeeds.
    if (budget_ == nullptr) return bytes == 0;
    if (bytes < bytes_) {
        budget_->shrink(bytes_ - bytes);
    } else if (!budget_->grow(bytes - bytes_)) {
        return false;
    }
    bytes_ = bytes;
    return true;
}

std::uint64_t MemoryReservation::reachable_bytes() const {
    if (budget_ == nullptr) return bytes_;
    const std::uint64_t free = budget_->free_bytes();
    // Saturates at UINT64_MAX instead of wrapping when the budget reports no bound.
    return bytes_ + std::min(free, UINT64_MAX - bytes_);
}

MemoryBudget::MemoryBudget(std::uint64_t capacity_bytes)
    : usable_bytes_([capacity_bytes] { return capacity_bytes; }) {}

MemoryBudget::MemoryBudget(std::function<std::uint64_t()> usable_bytes) : usable_bytes_(std::move(usable_bytes)) {}

std::function<std::uint64_t()> MemoryBudget::measured() {
    return [] { return usable_memory_bytes(available_memory_bytes()); };
}

std::uint64_t MemoryBudget::free_locked() {
    const std::uint64_t usable_now = usable_bytes_();
    // Only while nothing is reserved does the measure show the room all jobs
    // share; later it is lowered by what they have touched of theirs.
    if (reserved_ == 0 || !capacity_) capacity_ = usable_now;
    // Example: a capacity of 1000 fixed at the first reservation, 400 reserved and a reading of
    // 500 now give min(600, 500) = 500.
    const std::uint64_t left = *capacity_ > reserved_ ? *capacity_ - reserved_ : 0;
    return std::min(left, usable_now);
}

bool MemoryBudget::grow(std::uint64_t more) {
    std::lock_guard lock(mutex_);
    if (more > free_locked()) return false;
    reserved_ += more;
    return true;
}

void MemoryBudget::shrink(std::uint64_t less) {
    std::lock_guard lock(mutex_);
    // Clamped, so releasing more than is reserved leaves 0 instead of a wrapped count.
    reserved_ -= std::min(less, reserved_);
}

std::optional<MemoryReservation> MemoryBudget::reserve(std::uint64_t bytes) {
    if (!grow(bytes)) return std::nullopt;
    // grow has already counted the bytes, so the reservation only records them.
    return MemoryReservation(this, bytes);
}

std::uint64_t MemoryBudget::free_bytes() {
    std::lock_guard lock(mutex_);
    return free_locked();
}

std::uint64_t MemoryBudget::reserved_bytes() {
    std::lock_guard lock(mutex_);
    return reserved_;
}

std::uint64_t MemoryBudget::capacity_bytes() {
    std::lock_guard lock(mutex_);
    // Called for its effect of setting capacity_, which is empty before the first reading.
    free_locked();
    return *capacity_;
}

}  // namespace lumek
