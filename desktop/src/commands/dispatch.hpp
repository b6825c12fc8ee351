// The invoke handler: turns one page call into one command task.
#pragma once

#include "commands/command_settings.hpp"
#include "core/invocation.hpp"
#include "core/runtime.hpp"
#include "lumek/analysis/analysis_services.hpp"
#include "registry/tls_client_context.hpp"

namespace lumek {

// Matches the command name byte for byte against "manager", "inspect",
// "read_audio", "lookup" and "register", starts that command as a detached
// task on `runtime` and returns true at once; the task answers the call once
// with the command's outcome (commands/answer.hpp). Any other name gives
// false and drops the call unanswered: the shell then answers "Command
// {name} not found" itself. `manager` is given no arguments; the others the
// call's. Never blocks, keeps nothing, may be called from any thread for any
// number of calls. `runtime`, `analysis` and `registry_tls` are the
// process's: the first two must outlive every command started; `lookup`
// keeps a share of the third.
bool dispatch_command(Invocation invocation, Runtime& runtime, const CommandSettings& settings,
                      const AnalysisServices& analysis, const TlsClientContext& registry_tls);

}  // namespace lumek
