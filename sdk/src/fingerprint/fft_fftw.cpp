#include <fftw3.h>

#include "fingerprint/fft.hpp"

namespace lumek {
namespace {

// FFTW's planner keeps process-wide tables; this mode makes planning from
// several analysis jobs at once safe. Setting it is idempotent, and done once.
void make_planner_thread_safe() {
    static const bool done = (fftw_make_planner_thread_safe(), true);
    (void)done;
}

}  // namespace

struct Fft4096::Plan {
    fftw_complex* data = nullptr;
    fftw_plan plan = nullptr;
};

Fft4096::Fft4096() : plan_(std::make_unique<Plan>()) {
    make_planner_thread_safe();
    plan_->data = fftw_alloc_complex(kSize);
    for (std::size_t k = 0; k < kSize; ++k) plan_->data[k][0] = plan_->data[k][1] = 0.0;
    // FFTW_ESTIMATE picks the algorithm without timing trial runs, so every
    // call on this machine takes the same path and gives the same bits.
    plan_->plan = fftw_plan_dft_1d(static_cast<int>(kSize), plan_->data, plan_->data,
                                   FFTW_FORWARD, FFTW_ESTIMATE);
}

Fft4096::~Fft4096() {
    fftw_destroy_plan(plan_->plan);
    fftw_free(plan_->data);
}

std::span<std::complex<double>, Fft4096::kSize> Fft4096::buffer() noexcept {
    // fftw_complex is double[2], laid out exactly like std::complex<double>.
    return std::span<std::complex<double>, kSize>(
        reinterpret_cast<std::complex<double>*>(plan_->data), kSize);
}

void Fft4096::run() noexcept { fftw_execute(plan_->plan); }

}  // namespace lumek
