#include "shell/web_shell.hpp"

#include <cstdio>
#include <unistd.h>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/asset_scheme.hpp"
#include "shell/native_theme.hpp"
#include "shell/page_script.hpp"
#include "shell/random_tokens.hpp"
#include "shell/scheme_response.hpp"
#include "shell/window.hpp"

namespace lumek {

// Everything the GTK and WebKit callbacks reach. It lives as long as the
// process: the loop never returns to a point where it could be destroyed
// while callbacks are pending.
struct ShellState {
    AppContext context;
    PageCallEndpoint calls;
    std::string page_script;
    WebKitWebContext* web_context = nullptr;
    std::vector<std::unique_ptr<ShellWindow>> windows;
    ProcessFonts fonts;  // the text face GTK draws the page's popups in
};

namespace {

gboolean open_windows(gpointer data) {
    auto* shell = static_cast<ShellState*>(data);
    const WindowContext shared{&shell->context, &shell->page_script, shell->web_context};
    for (const WindowSettings& settings : shell->context.windows) {
        if (settings.create_at_start) shell->windows.push_back(open_window(shared, settings));
    }
    return G_SOURCE_REMOVE;
}

std::string data_folder(const char* base, const std::string& identifier) {
    gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
    std::string folder(path);
    g_free(path);
    return folder;
}

}  // namespace

Shell::Shell(std::unique_ptr<ShellState> state) : state_(std::move(state)) {}
Shell::Shell(Shell&&) noexcept = default;
Shell::~Shell() = default;

void Shell::run() && {
    g_idle_add(open_windows, state_.get());
    gtk_main();
    // The window is closed. Commands may still be running on the runtime's
    // threads; the process ends without waiting for them or unwinding
    // anything they might still use.
    std::fflush(nullptr);
    _exit(0);
}

ShellBuilder ShellBuilder::create() {
    ShellBuilder builder;
    if (auto key = make_invoke_key()) {
        builder.invoke_key_ = std::move(key).value();
        builder.page_script_ = render_page_script(builder.invoke_key_);
    } else {
        builder.key_error_ = key.error();
    }
    return builder;
}

ShellBuilder&& ShellBuilder::invoke_handler(InvokeHandler handler) && {
    handler_ = std::move(handler);
    return std::move(*this);
}

IconSize ShellBuilder::system_large_icon_size() const {
    // GTK's size for icons of dragged things is its large-icon size (32 by
    // default); GTK reads it from a table of its own, no display needed.
    IconSize size;
    if (!gtk_icon_size_lookup(GTK_ICON_SIZE_DND, &size.width, &size.height)) return IconSize{};
    return size;
}

Result<Shell> ShellBuilder::build(AppContext context) && {
    if (!key_error_.empty()) return fail("cannot make the invoke key: " + key_error_);
    // The desktop finds the window's entry and icon by the application
    // identifier, which names the window's class.
    g_set_prgname(context.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    gdk_set_program_class(context.identifier.c_str());
    ProcessFonts fonts = apply_native_theme(context.assets);

    auto state = std::make_unique<ShellState>(
        ShellState{std::move(context), {}, std::move(page_script_), nullptr, {}, std::move(fonts)});
    state->calls.invoke_key = std::move(invoke_key_);
    state->calls.handler = std::move(handler_);
    state->calls.is_our_view = [shell = state.get()](WebKitWebView* view) {
        for (const auto& window : shell->windows)
            if (window->drop.view == view) return true;
        return false;
    };
    state->context.assets.setup();

    const std::string data = data_folder(g_get_user_data_dir(), state->context.identifier);
    const std::string cache = data_folder(g_get_user_cache_dir(), state->context.identifier);
    GPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
                     cache.c_str(), nullptr)));
    state->web_context = webkit_web_context_new_with_website_data_manager(manager.get());
    if (!state->web_context) return fail("cannot create the web view's context");
    register_asset_scheme(state->web_context, state->context);
    register_page_call_scheme(state->web_context, state->calls);
    return Shell(std::move(state));
}

}  // namespace lumek
