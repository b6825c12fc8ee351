#include "commands/dispatch.hpp"

#include <string_view>

#include "commands/commands.hpp"
#include "core/runtime.hpp"

namespace lumek {

bool dispatch_command(Invocation invocation, const CommandSettings& settings, const AnalysisServices& analysis) {
    // Decided before the invocation moves into its task.
    const std::string_view name = invocation.command;
    if (name == "inspect") {
        spawn(inspect_command(std::move(invocation), analysis));
    } else if (name == "read_audio") {
        spawn(read_audio_command(std::move(invocation), settings.read_audio_limit, analysis));
    } else if (name == "lookup") {
        spawn(lookup_command(std::move(invocation), settings.registry));
    } else if (name == "register") {
        spawn(register_command(std::move(invocation), settings.license_manager));
    } else if (name == "manager") {
        // Whatever arguments came are dropped with the rest of the call.
        spawn(manager_command(std::move(invocation.resolver), settings.license_manager));
    } else {
        std::move(invocation.resolver).decline();
        return false;
    }
    return true;
}

bool dispatch_command_once(Invocation invocation, CommandSettings settings, const AnalysisServices& analysis) {
    return dispatch_command(std::move(invocation), settings, analysis);
}

}  // namespace lumek
