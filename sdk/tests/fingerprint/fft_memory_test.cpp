// The frames' transform when the process has no memory left: other jobs may
// hold all of it while one fingerprint runs, and the transform must then go
// on (it needs nothing more once its buffers exist) instead of ending the
// process, whatever its library does when an allocation fails.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "fingerprint/fft.hpp"
#include "sanitizers.hpp"

namespace lumek {
namespace {

void fill(Fft4096::Buffer& buffer) {
    auto values = buffer.values();
    for (std::size_t m = 0; m < values.size(); ++m)
        values[m] = {static_cast<double>((m * 7919) % 65536) - 32768.0, 0.0};
}

// Touches this much stack now, so that the deepest calls below find their
// pages mapped once no new mapping is allowed.
__attribute__((noinline)) void touch_stack() {
    volatile char pages[512 * 1024];
    for (std::size_t i = 0; i < sizeof pages; i += 4096) pages[i] = 1;
}

// In the child: limits the address space to what is mapped now, takes every
// byte malloc can still give but a few, then transforms with a buffer made
// before, makes a second Fft4096 and asks for a buffer more. Exit code 0 when every transform gave
// the bits it gives with memory to spare; the process ending any other way
// is the fault.
void transform_with_no_memory_left() {
    Fft4096 fft;
    Fft4096::Buffer buffer = fft.make_buffer(), expected = fft.make_buffer();
    fill(expected);
    fft.run(expected);
    std::vector<void*> held;
    held.reserve(1 << 20);
    touch_stack();

    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) std::_Exit(3);
    std::fclose(statm);
    const rlimit limit{pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)), RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    for (const std::size_t size : {1u << 20, 1u << 16, 1u << 12, 1u << 8, 16u}) {
        while (held.size() < held.capacity()) {
            void* p = std::malloc(size);
            if (p == nullptr) break;
            held.push_back(p);
        }
    }
    // A few bytes back: room for a small object, not for a planner's tables
    // or a transform's copy of its values.
    std::free(held.back());
    held.pop_back();

    const auto same = [&expected](Fft4096::Buffer& got) {
        return std::memcmp(got.values().data(), expected.values().data(), sizeof(std::complex<double>) * Fft4096::kSize) == 0;
    };
    for (int run = 0; run < 8; ++run) {
        fill(buffer);
        fft.run(buffer);
        if (!same(buffer)) std::_Exit(1);
    }
    const Fft4096 second;
    fill(buffer);
    second.run(buffer);
    if (!same(buffer)) std::_Exit(1);
    // A buffer more is refused as an exception the job turns into words.
    try {
        const Fft4096::Buffer more = fft.make_buffer();
    } catch (const std::bad_alloc&) {
    }
    std::_Exit(0);
}

TEST(FftMemory, TransformsAndPlansWithNoMemoryLeft) {
#ifdef LUMEK_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(transform_with_no_memory_left(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace lumek
