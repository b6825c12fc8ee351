// One window of the shell: a GTK toplevel filled by a web view that shows the
// embedded page, stays on it (navigation elsewhere and new windows are
// refused), carries the page-side script and takes file drops.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_context.hpp"
#include "shell/file_drop.hpp"

namespace lumek {

struct ShellWindow {
    const WindowSettings* settings = nullptr;
    GtkWidget* toplevel = nullptr;
    DropTarget drop;  // its view is the window's web view
    // The start page's last (re)load, the pause that preceded it, and the
    // reload waiting after the page's process ended (see page_recovery.hpp).
    gint64 loaded_at_us = 0;
    std::chrono::milliseconds reload_pause{0};
    guint pending_reload = 0;
};

// What every window of one shell shares; all of it outlives the windows.
struct WindowContext {
    const AppContext* context = nullptr;
    const std::string* page_script = nullptr;
    WebKitWebContext* web_context = nullptr;
};

// Makes the window, starts loading its start page and shows it (when the
// settings say so). When the page's process ends, the start page is loaded
// again. Closing the window ends the main loop.
std::unique_ptr<ShellWindow> open_window(const WindowContext& shell, const WindowSettings& settings);

}  // namespace lumek
