// The program's main function.
#pragma once

namespace lumek {

// Builds the application and hands the main thread to the shell's event loop.
// Never returns: closing the window ends the process with exit code 0; a
// failure to start writes one line to standard error and ends it with 101.
[[noreturn]] void run_app();

}  // namespace lumek
