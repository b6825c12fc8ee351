// The invoke handler: turns one page call into one command task.
#pragma once

#include "core/invocation.hpp"
#include "core/settings.hpp"
#include "lumek/analysis/analysis_services.hpp"

namespace lumek {

// Matches the command name byte for byte against "manager", "inspect",
// "read_audio", "lookup" and "register", starts that command as a detached
// task on the shared runtime and returns true at once; the command answers
// the call. Any other name gives false and drops the call unanswered: the
// shell then answers "Command {name} not found" itself. `manager` is given
// only the resolver; the others the whole invocation. Never blocks, keeps
// nothing, may be called from any thread for any number of calls.
// `analysis` is the process's: it must outlive every command started.
bool dispatch_command(Invocation invocation, const CommandSettings& settings, const AnalysisServices& analysis);

// The same, for a handler that is used once and gives up its settings.
bool dispatch_command_once(Invocation invocation, CommandSettings settings, const AnalysisServices& analysis);

}  // namespace lumek
