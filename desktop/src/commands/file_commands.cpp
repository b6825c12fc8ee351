// The two commands that read a local file the page names: inspect and
// read_audio. All their file work runs on the blocking pool.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "commands/arguments.hpp"
#include "commands/commands.hpp"
#include "core/runtime.hpp"
#include "lumek/analysis/analysis_job.hpp"
#include "lumek/os/file_metadata.hpp"
#include "lumek/os/huge_pages.hpp"
#include "lumek/os/input_file.hpp"
#include "lumek/os/os_error.hpp"

namespace lumek {
namespace {

constexpr const char* kOverLimitText = "this file is over 1 GB";
constexpr const char* kJoinFailureText = "background task failed";

// The whole file as it is now, in one buffer sized from the length reported
// before. A file that has grown since is still read to its end, but never past
// the limit: a device or pipe without end would otherwise fill the memory.
// The buffer is held against `memory` (the analysis jobs' budget, shared by
// every call at once); what it cannot hold ends the read as the system's
// own out-of-memory error would.
Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path, std::uint64_t reported,
                                                  std::uint64_t limit, MemoryReservation& memory) {
    auto file = InputFile::open(path);
    if (!file) return fail(std::move(file).error());

    std::vector<std::uint8_t> bytes;
    try {
        if (!memory.resize(reported)) return fail(os_error_text(ENOMEM));
        reserve_on_huge_pages(bytes, static_cast<std::size_t>(reported));
        bytes.resize(static_cast<std::size_t>(reported));
    } catch (const std::bad_alloc&) {
        return fail(os_error_text(ENOMEM));
    }
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // Full as announced: ask for a little more before growing, so a
            // file of the reported length is never copied.
            std::array<std::uint8_t, 4096> probe;
            auto extra = file->read_some(probe);
            if (!extra) return fail(std::move(extra).error());
            if (*extra == 0) break;
            if (filled + *extra > limit) return fail(kOverLimitText);
            const std::uint64_t grown =
                std::min<std::uint64_t>(std::max(bytes.size() * 2, filled + probe.size()), limit);
            // The old buffer is held until it is copied into the new one.
            if (!memory.resize(bytes.capacity() + grown)) return fail(os_error_text(ENOMEM));
            try {
                bytes.resize(grown);
            } catch (const std::bad_alloc&) {
                return fail(os_error_text(ENOMEM));
            }
            memory.resize(bytes.capacity());
            std::copy_n(probe.begin(), *extra, bytes.begin() + static_cast<std::ptrdiff_t>(filled));
            filled += *extra;
            continue;
        }
        auto got = file->read_some(std::span(bytes).subspan(filled));
        if (!got) return fail(std::move(got).error());
        if (*got == 0) break;
        filled += *got;
    }
    bytes.resize(filled);
    return bytes;
}

// What a blocking job gave: its own value or error text, or the join
// failure's text, or `join_failure_text` in its place when one is given.
template <class T>
Result<T> job_outcome(Result<Result<T>> joined, const char* join_failure_text = nullptr) {
    if (!joined && join_failure_text) return fail(join_failure_text);
    return std::move(joined).and_then([](Result<T> outcome) { return outcome; });
}

}  // namespace

boost::asio::awaitable<Result<InspectRecord>> inspect_command(InvokeArguments arguments, Runtime& runtime,
                                                              const AnalysisServices& analysis) {
    auto path = read_text_argument(arguments, "inspect", "path");
    if (!path) co_return fail(std::move(path).error());
    auto analyse = [path = std::move(path).value(), services = &analysis]() mutable {
        return inspect_file(std::move(path), *services);
    };
    auto joined = co_await runtime.run_blocking(analyse, kInspectMemoryText);
    co_return job_outcome(std::move(joined));
}

boost::asio::awaitable<Result<FileBytes>> read_audio_command(InvokeArguments arguments, std::uint64_t size_limit,
                                                             Runtime& runtime, const AnalysisServices& analysis) {
    auto path = read_text_argument(arguments, "read_audio", "path");
    if (!path) co_return fail(std::move(path).error());
    auto measure = [path = path.value()] { return read_file_metadata(path); };
    auto measured = co_await runtime.run_blocking(measure);
    auto metadata = job_outcome(std::move(measured), kJoinFailureText);
    if (!metadata) co_return fail(std::move(metadata).error());
    // A folder has a length too; reading it fails below, as it should.
    const std::uint64_t reported = metadata->bytes;
    if (reported > size_limit) co_return fail(kOverLimitText);
    MemoryReservation memory = analysis.memory.empty_reservation();
    auto read_all = [path = std::move(path).value(), reported, size_limit, &memory] {
        return read_whole_file(path, reported, size_limit, memory);
    };
    auto joined = co_await runtime.run_blocking(read_all);
    co_return job_outcome(std::move(joined), kJoinFailureText).transform([&memory](std::vector<std::uint8_t> bytes) {
        return FileBytes{std::move(bytes), std::move(memory)};
    });
}

}  // namespace lumek
