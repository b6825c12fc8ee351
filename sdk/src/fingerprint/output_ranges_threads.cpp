// Spreads the outputs of one resampling over the processor's threads. Every
// output is computed by exactly one thread from the same inputs, so the
// result is the same bits as on one thread.
#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "fingerprint/resample_parts.hpp"

namespace lumek::detail {
namespace {

// Large enough that handing out a block costs nothing next to computing it,
// small enough that a thread slowed by other work holds up little.
constexpr std::size_t kBlock = 8192;

struct Shared {
    std::size_t count;
    OutputRangeWork work;
    void* context;
    std::atomic<std::size_t> next{0};
};

void drain(Shared& shared) {
    for (;;) {
        const std::size_t first = shared.next.fetch_add(kBlock, std::memory_order_relaxed);
        if (first >= shared.count) return;
        shared.work(shared.context, first, std::min(shared.count, first + kBlock));
    }
}

}  // namespace

void for_output_ranges(std::size_t count, OutputRangeWork work, void* context) {
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    const std::size_t threads =
        std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), blocks);
    if (threads <= 1) {
        if (count > 0) work(context, 0, count);
        return;
    }
    Shared shared{count, work, context};
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back([&shared] { drain(shared); });
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones running share the rest
        }
    }
    drain(shared);
    for (std::thread& helper : helpers) helper.join();
}

}  // namespace lumek::detail
