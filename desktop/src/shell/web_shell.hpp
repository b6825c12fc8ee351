// The application shell: a GTK window with a WebKitGTK web view that shows the
// embedded page, delivers the page's calls to the invoke handler and hands
// file drags on the window to the page as window events.
//
// Use: create the builder (it makes the run's invoke key and the page-side
// script), give it the invoke handler, build the application from the
// AppContext, run it. The window opens when the event loop starts; closing it
// ends the process with exit code 0.
#pragma once

#include <memory>
#include <string>

#include "lumek/result.hpp"
#include "shell/app_context.hpp"
#include "shell/page_calls.hpp"

namespace lumek {

struct ShellState;

class Shell {
public:
    explicit Shell(std::unique_ptr<ShellState> state);
    Shell(Shell&&) noexcept;
    ~Shell();

    // Runs the event loop on the calling thread until the window is closed,
    // then ends the process with exit code 0 without waiting for commands
    // still running on other threads.
    [[noreturn]] void run() &&;

private:
    std::unique_ptr<ShellState> state_;
};

class ShellBuilder {
public:
    static ShellBuilder create();

    ShellBuilder&& invoke_handler(InvokeHandler handler) &&;

    // The system's large-icon size (sides not positive when unknown).
    IconSize system_large_icon_size() const;

    // Opens the display and prepares the web view's context; the window itself
    // is made when the loop starts. The error carries the shell's description.
    Result<Shell> build(AppContext context) &&;

private:
    ShellBuilder() = default;
    InvokeHandler handler_;
    std::string invoke_key_;
    std::string page_script_;
    std::string key_error_;
};

}  // namespace lumek
