#include <fftw3.h>

#include <cstring>
#include <new>

#include "fingerprint/fft.hpp"

namespace lumek {
namespace {

fftw_complex* zeroed_values() {
    // fftw_alloc aligns every buffer alike, so the plan made on one runs on all.
    fftw_complex* data = fftw_alloc_complex(Fft4096::kSize);
    if (data == nullptr) throw std::bad_alloc();
    for (std::size_t k = 0; k < Fft4096::kSize; ++k) data[k][0] = data[k][1] = 0.0;
    return data;
}

}  // namespace

// FFTW ends the process when it cannot allocate: it has no way to report it.
// So nothing of it may allocate while jobs hold the memory. Its planner
// allocates, so the process plans once, on first use (the program asks at
// start, before any job), and keeps that plan to its end; every Fft4096
// shares it. An in-place plan of this size allocates too, on every run: it
// passes the values through a buffer made anew each time. So the plan is out
// of place, from a scratch array of the Buffer's back into its values, and a
// run copies the values there first; the codelets and their order are those
// of the in-place plan, so the values come out the same.
fftw_plan process_plan() {
    static const fftw_plan plan = [] {
        // The planner keeps process-wide tables; this mode makes planning
        // safe beside other FFTW users of the process.
        fftw_make_planner_thread_safe();
        fftw_complex* in = fftw_alloc_complex(Fft4096::kSize);
        fftw_complex* out = fftw_alloc_complex(Fft4096::kSize);
        if (in == nullptr || out == nullptr) {
            fftw_free(in);
            fftw_free(out);
            throw std::bad_alloc();
        }
        // FFTW_ESTIMATE picks the algorithm without timing trial runs, so
        // every run on this machine takes the same path and gives the same
        // bits; it leaves the arrays alone. fftw_alloc aligns every array
        // alike, so the plan runs on the Buffers' arrays.
        const fftw_plan made = fftw_plan_dft_1d(static_cast<int>(Fft4096::kSize), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
        fftw_free(in);
        fftw_free(out);
        return made;
    }();
    return plan;
}

struct Fft4096::Buffer::Storage {
    fftw_complex* data = zeroed_values();
    fftw_complex* scratch = zeroed_values();
    ~Storage() {
        fftw_free(data);
        fftw_free(scratch);
    }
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
    fftw_plan plan = process_plan();
};

void Fft4096::prepare() { process_plan(); }

Fft4096::Fft4096() : plan_(std::make_unique<Plan>()) {}

Fft4096::~Fft4096() = default;

Fft4096::Buffer Fft4096::make_buffer() const { return Buffer(std::make_unique<Buffer::Storage>()); }

// The new-array execute: thread-safe, and nothing allocated.
void Fft4096::run(Buffer& buffer) const noexcept {
    Buffer::Storage& arrays = *buffer.storage_;
    std::memcpy(arrays.scratch, arrays.data, kSize * sizeof(fftw_complex));
    fftw_execute_dft(plan_->plan, arrays.scratch, arrays.data);
}

}  // namespace lumek
