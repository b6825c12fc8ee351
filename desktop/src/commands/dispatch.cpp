#include "commands/dispatch.hpp"

#include <string_view>

#include "commands/answer.hpp"
#include "commands/commands.hpp"

namespace lumek {

bool dispatch_command(Invocation invocation, Runtime& runtime, const CommandSettings& settings,
                      const AnalysisServices& analysis, const TlsClientContext& registry_tls) {
    // Decided before the arguments and the resolver move into the task.
    const std::string_view name = invocation.command;
    InvokeArguments& arguments = invocation.arguments;
    InvokeResolver& resolver = invocation.resolver;
    if (name == "inspect") {
        runtime.spawn(answer_once(inspect_command(std::move(arguments), runtime, analysis), std::move(resolver)));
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

}  // namespace lumek
