#include "app/run_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <pthread.h>

#include "app/built_in_context.hpp"
#include "app/embedded.hpp"
#include "commands/dispatch.hpp"
#include "core/runtime.hpp"
#include "lumek/analysis/analysis_services.hpp"
#include "lumek/os/processors.hpp"
#include "registry/tls_client_context.hpp"
#include "shell/web_shell.hpp"

namespace lumek {

namespace {

constexpr std::size_t kStartupStack = std::size_t{8} << 20;

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

struct Startup {
    IconSize icon_size;
    std::optional<Result<AppContext>> context;
};

void* build_context_on_thread(void* data) {
    auto* startup = static_cast<Startup*>(data);
    startup->context.emplace(build_app_context(front_end_assets(), window_icon_images(), startup->icon_size));
    return nullptr;
}

}  // namespace

void run_app(CommandSettings settings) {
    // Made once for the whole run and shared by every job. run() never
    // returns (closing the window ends the process), so they outlive every
    // command.
    const AnalysisServices analysis;
    // Every lookup's HTTPS requests share it. The trust store is read once,
    // below, while the start-up thread builds the context, and in any case
    // before the shell exists to deliver a call: never on the runtime's threads.
    std::optional<TlsClientContext> registry_tls;
    // The commands' runtime, one worker per processor as the compute pool.
    // Never destroyed either: the process ends with whatever still runs on
    // it, and nothing waits for its threads.
    Runtime runtime(processors_available());
    ShellBuilder builder = ShellBuilder::create().invoke_handler(
        [settings = std::move(settings), &runtime, &analysis, &registry_tls](Invocation invocation) {
            return dispatch_command(std::move(invocation), runtime, settings, analysis, *registry_tls);
        });

    // The context is built on a thread of its own with a large stack, and
    // waited for once the trust store has been read.
    Startup startup{builder.system_large_icon_size(), std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    int rc = pthread_attr_setstacksize(&attributes, kStartupStack);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attributes, build_context_on_thread, &startup);
    pthread_attr_destroy(&attributes);
    if (rc != 0) stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
    registry_tls.emplace(TlsClientContext::load());
    pthread_join(thread, nullptr);

    if (!startup.context || !*startup.context) {
        stop("failed to build the application context: " +
             (startup.context ? startup.context->error() : std::string("the start-up thread gave nothing")));
    }

    auto shell = std::move(builder).build(std::move(*startup.context).value());
    if (!shell) stop("error while running LUMEK Fingerprint: " + shell.error());
    std::move(shell).value().run();
}

}  // namespace lumek
