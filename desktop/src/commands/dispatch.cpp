#include "commands/dispatch.hpp"

#include <new>
#include <string_view>

#include "commands/answer.hpp"
#include "commands/commands.hpp"

namespace lumek {
namespace {

bool spawn_command(std::string_view name, InvokeArguments& arguments, InvokeResolver& resolver, Runtime& runtime,
                   const CommandSettings& settings, const AnalysisServices& analysis,
                   const TlsClientContext& registry_tls) {
    if (name == "inspect") {
        runtime.spawn(answer_once(inspect_command(std::move(arguments), runtime, analysis), std::move(resolver),
                                  kInspectMemoryText));
    } else if (name == "read_audio") {
        runtime.spawn(answer_once(
            read_audio_command(std::move(arguments), settings.read_audio_limit, runtime, analysis),
            std::move(resolver)));
    } else if (name == "lookup") {
        runtime.spawn(
            answer_once(lookup_command(std::move(arguments), settings.registry, registry_tls), std::move(resolver)));
    } else if (name == "register") {
        runtime.spawn(
            answer_once(register_command(std::move(arguments), settings.license_manager), std::move(resolver)));
    } else if (name == "manager") {
        // Whatever arguments came are dropped with the rest of the call.
        runtime.spawn(answer_once(manager_command(settings.license_manager), std::move(resolver)));
    } else {
        std::move(resolver).decline();
        return false;
    }
    return true;
}

}  // namespace

bool dispatch_command(Invocation invocation, Runtime& runtime, const CommandSettings& settings,
                      const AnalysisServices& analysis, const TlsClientContext& registry_tls) {
    // Decided before the arguments and the resolver move into the task.
    const std::string_view name = invocation.command;
    try {
        return spawn_command(name, invocation.arguments, invocation.resolver, runtime, settings, analysis,
                             registry_tls);
    } catch (const std::bad_alloc&) {
        // The task's frames could not be made. A resolver already moved into
        // a frame that failed has answered as it went; else it answers here,
        // from the room it made before.
        const std::string_view text = name == "inspect" ? std::string_view(kInspectMemoryText) : kUnansweredText;
        if (!invocation.resolver.answered()) std::move(invocation.resolver).reject_prepared(text);
        return true;
    }
}

}  // namespace lumek
