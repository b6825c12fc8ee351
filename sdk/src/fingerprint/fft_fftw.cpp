#include <fftw3.h>

#include <new>

#include "fingerprint/fft.hpp"

namespace lumek {
namespace {

// FFTW's planner keeps process-wide tables; this mode makes planning from
// several analysis jobs at once safe. Setting it is idempotent, and done once.
void make_planner_thread_safe() {
    static const bool done = (fftw_make_planner_thread_safe(), true);
    (void)done;
}

fftw_complex* zeroed_values() {
    // fftw_alloc aligns every buffer alike, so the plan made on one runs on all.
    fftw_complex* data = fftw_alloc_complex(Fft4096::kSize);
    if (data == nullptr) throw std::bad_alloc();
    for (std::size_t k = 0; k < Fft4096::kSize; ++k) data[k][0] = data[k][1] = 0.0;
    return data;
}

}  // namespace

struct Fft4096::Buffer::Storage {
    fftw_complex* data = zeroed_values();
    ~Storage() { fftw_free(data); }
};

Fft4096::Buffer::Buffer(std::unique_ptr<Storage> storage) : storage_(std::move(storage)) {}
Fft4096::Buffer::Buffer(Buffer&&) noexcept = default;
Fft4096::Buffer& Fft4096::Buffer::operator=(Buffer&&) noexcept = default;
Fft4096::Buffer::~Buffer() = default;

std::span<std::complex<double>, Fft4096::kSize> Fft4096::Buffer::values() noexcept {
    // fftw_complex is double[2], laid out exactly like std::complex<double>.
    return std::span<std::complex<double>, kSize>(reinterpret_cast<std::complex<double>*>(storage_->data), kSize);
}

struct Fft4096::Plan {
    fftw_plan plan = nullptr;
};

Fft4096::Fft4096() : plan_(std::make_unique<Plan>()) {
    make_planner_thread_safe();
    // FFTW_ESTIMATE picks the algorithm without timing trial runs, so every
    // call on this machine takes the same path and gives the same bits. It
    // plans on a buffer made for the purpose and leaves its values alone.
    Buffer planned = make_buffer();
    plan_->plan = fftw_plan_dft_1d(static_cast<int>(kSize), planned.storage_->data, planned.storage_->data,
                                   FFTW_FORWARD, FFTW_ESTIMATE);
}

Fft4096::~Fft4096() { fftw_destroy_plan(plan_->plan); }

Fft4096::Buffer Fft4096::make_buffer() const { return Buffer(std::make_unique<Buffer::Storage>()); }

// The new-array execute: thread-safe, in place like the plan.
void Fft4096::run(Buffer& buffer) const noexcept {
    fftw_execute_dft(plan_->plan, buffer.storage_->data, buffer.storage_->data);
}

}  // namespace lumek
