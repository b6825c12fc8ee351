// Starts many inspect calls at once through the dispatcher, on a runtime and
// analysis services made as the program makes them, in a process whose
// address space is limited, and prints one line per call in the order the
// calls were made: "record", or "error " and the call's error text.
//
//   lumek-exhausted-memory-probe <limit MiB> <calls> <file>...
//
// The calls take the files in turn. The services and the runtime are made
// before the limit is set, as the program makes them at its start; what the
// calls need from then on (blocking threads, their stacks and malloc arenas,
// the jobs' buffers, the answers) must fit under the limit or be refused.
//
// Exit code 0 when every call answered, 2 on bad use, 3 when the limit cannot
// be set (a build with AddressSanitizer, which needs the address space that
// the limit would take away). A process that aborts is the fault looked for.
#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_settings.hpp"
#include "commands/dispatch.hpp"
#include "core/invocation.hpp"
#include "core/runtime.hpp"
#include "lumek/analysis/analysis_services.hpp"
#include "lumek/os/processors.hpp"
#include "registry/tls_client_context.hpp"
#include "sanitizers.hpp"


namespace {

// Every call's answer, in the order the calls were made; its slots are all
// made before the limit is set, so that catching an answer allocates nothing
// but what the answer itself brought.
class Answers {
public:
    explicit Answers(std::size_t calls) : answers_(calls), answered_(calls, false) {}

    lumek::InvokeResolver resolver(std::size_t call) {
        return lumek::InvokeResolver([this, call](lumek::Answer answer) {
            std::lock_guard lock(mutex_);
            if (answered_[call]) return;
            answers_[call] = std::move(answer);
            answered_[call] = true;
            ++count_;
            if (count_ == answers_.size()) all_in_.notify_all();
        });
    }

    const std::vector<lumek::Answer>& wait() {
        std::unique_lock lock(mutex_);
        all_in_.wait(lock, [this] { return count_ == answers_.size(); });
        return answers_;
    }

private:
    std::mutex mutex_;
    std::condition_variable all_in_;
    std::vector<lumek::Answer> answers_;
    std::vector<bool> answered_;
    std::size_t count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef LUMEK_TEST_SANITIZED
    (void)argc;
    (void)argv;
    // Their shadow memory alone is mapped far beyond these limits.
    std::puts("the sanitizers need more address space than the limit leaves");
    return 3;
#else
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <limit MiB> <calls> <file>...\n", argv[0]);
        return 2;
    }
    const std::uint64_t limit_bytes = std::strtoull(argv[1], nullptr, 10) << 20;
    const std::size_t calls = std::strtoull(argv[2], nullptr, 10);
    const std::vector<std::string> files(argv + 3, argv + argc);

    const lumek::AnalysisServices analysis;
    lumek::Runtime runtime(lumek::processors_available());
    const lumek::CommandSettings settings{};
    // Loaded before the limit, as the program loads it at start-up.
    const lumek::TlsClientContext registry_tls = lumek::TlsClientContext::load();
    Answers answers(calls);
    std::vector<lumek::Invocation> invocations;
    invocations.reserve(calls);
    for (std::size_t call = 0; call < calls; ++call) {
        invocations.push_back(lumek::Invocation{
            "inspect", nlohmann::json{{"path", files[call % files.size()]}}, answers.resolver(call)});
    }

    const rlimit limit{limit_bytes, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) {
        std::perror("setrlimit");
        return 3;
    }
    for (lumek::Invocation& invocation : invocations) {
        lumek::dispatch_command(std::move(invocation), runtime, settings, analysis, registry_tls);
    }
    const std::vector<lumek::Answer>& got = answers.wait();

    // Lifted again so that writing the lines cannot fail for want of memory.
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_AS, &unlimited);
    for (const lumek::Answer& answer : got) {
        if (answer.kind == lumek::Answer::Kind::Json) {
            std::puts("record");
        } else {
            std::printf("%s %s\n", answer.kind == lumek::Answer::Kind::Error ? "error" : "bytes", answer.text.c_str());
        }
    }
    std::fflush(stdout);
    // The runtime and the services stay: ending the process is what the
    // program does too, without waiting for anything.
    std::_Exit(0);
#endif
}
