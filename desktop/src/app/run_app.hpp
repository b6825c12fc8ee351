// The program's main function.
#pragma once

#include "commands/command_settings.hpp"

namespace lumek {

// Builds the application and hands the main thread to the shell's event loop;
// every page call is dispatched with `settings`. Never returns: closing the
// window ends the process with exit code 0; a failure to start writes one
// line to standard error and ends it with 101.
[[noreturn]] void run_app(CommandSettings settings);

}  // namespace lumek
