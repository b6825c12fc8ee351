// The forward, unnormalised complex FFT of length 4096 in double precision
// that the fingerprint runs once per frame, in place on one buffer.
//
// Natively this is FFTW, planned once per process (in its thread-safe planner
// mode) and never allocating once planned: FFTW ends the process when it
// cannot allocate, so prepare() makes the plan before any job holds memory.
// The portable build has a radix-4 transform of its own. Which
// one is compiled is a build choice; both give the same transform up to the
// last bits. One plan serves every thread: each transforms a Buffer of its
// own, made by make_buffer(), with run(buffer), at the same time as others.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace lumek {

class Fft4096 {
public:
    static constexpr std::size_t kSize = 4096;

    // The values one transform runs on, in place, aligned as the plan needs.
    class Buffer {
    public:
        Buffer(Buffer&&) noexcept;
        Buffer& operator=(Buffer&&) noexcept;
        ~Buffer();
        std::span<std::complex<double>, kSize> values() noexcept;

    private:
        friend class Fft4096;
        struct Storage;
        explicit Buffer(std::unique_ptr<Storage> storage);
        std::unique_ptr<Storage> storage_;
    };

    // Makes the process's plan now if it is not made yet (natively; the
    // portable transform plans per Fft4096 and may throw std::bad_alloc
    // there). Without it, the first Fft4096 makes it.
    static void prepare();

    Fft4096();
    ~Fft4096();
    Fft4096(const Fft4096&) = delete;
    Fft4096& operator=(const Fft4096&) = delete;

    Buffer make_buffer() const;

    // X[j] = sum over m of x[m] * exp(-2 pi i j m / 4096), in place. Safe on
    // different buffers from several threads at once.
    void run(Buffer& buffer) const noexcept;

    // A buffer of the plan's own, made when first asked for, for a caller
    // with one frame at a time: fill it, then run().
    std::span<std::complex<double>, kSize> buffer() {
        if (!own_) own_ = std::make_unique<Buffer>(make_buffer());
        return own_->values();
    }
    void run() noexcept { run(*own_); }

private:
    struct Plan;
    std::unique_ptr<Plan> plan_;
    std::unique_ptr<Buffer> own_;
};

}  // namespace lumek
