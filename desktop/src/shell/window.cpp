/*
 * Builds each shell window: a GTK toplevel with icons, size hints and an optional background
 * colour, filled by a web view that shares the shell's web context and page script and owns a drop
 * target. The policy handler keeps the view on the app origin. When the view's web process ends, a
 * timed reload of the start page is scheduled, with a pause that PageRecovery works out from how
 * long the page lived. The ShellWindow is handed to signal handlers by its address, so it must
 * stay alive as long as its view can emit signals.
 */
#include "shell/window.hpp"

#include <cstdio>
#include <vector>

#include "shell/context_menu.hpp"
#include "shell/ipc_protocol.hpp"
#include "shell/page_recovery.hpp"
#include "shell/scheme_response.hpp"

namespace lumek {
namespace {

// The trailing slash means an address that only begins with the origin's text but continues with
// other characters fails the prefix test.
const std::string kAppPrefix = std::string(kAppOrigin) + "/";

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    // New-window requests are refused outright; returning TRUE tells WebKit the decision was made
    // here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // The page stays the embedded page: nothing, a dropped file included,
        // takes the view elsewhere.
        if (uri && g_str_has_prefix(uri, kAppPrefix.c_str())) {
            webkit_policy_decision_use(decision);
        } else {
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }
    // Any other decision type returns FALSE, so WebKit applies its default.
    return FALSE;
}

void apply_background(GtkWidget* toplevel, WebKitWebView* view, const Colour& colour) {
    // Channels go from 0–255 to 0–1, so alpha 128 gives about 0.502. The same colour goes to the
    // view and, through CSS at application priority, to the toplevel.
    GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.4f); }", colour.red, colour.green,
                  colour.blue, colour.alpha / 255.0);
    GPtr<GtkCssProvider> provider(gtk_css_provider_new());
    // The style context keeps its own reference to the provider, so the GPtr may drop ours when
    // the function returns.
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(toplevel), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

GPtr<GdkPixbuf> pixbuf_of(const RgbaIcon& icon) {
    // The pixels are copied onto the heap and owned by the pixbuf, whose destroy callback deletes
    // the vector; the icon may therefore go away first. A row is width*4 bytes of 8-bit RGBA, so
    // 128 bytes for a 32-wide icon.
    auto* pixels = new std::vector<std::uint8_t>(icon.rgba);
    return GPtr<GdkPixbuf>(gdk_pixbuf_new_from_data(
        pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
        [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, pixels));
}

// The desktop picks from every size the one it draws (a panel's 16 or 24, a
// switcher's 64 or more), so it never has to scale up a single small one.
void set_icons(GtkWidget* toplevel, const AppContext& context) {
    const RgbaIcon* default_icon = context.default_window_icon ? &*context.default_window_icon : nullptr;
    // The default icon comes first, followed by each size that is not already listed.
    const std::vector<const RgbaIcon*> icons = window_icon_list(default_icon, context.window_icons);
    if (icons.empty()) return;
    // The vector owns the pixbufs while the GList only borrows them; gtk_window_set_icon_list
    // takes its own references, so both can be released on return.
    std::vector<GPtr<GdkPixbuf>> pixbufs;
    GList* list = nullptr;
    for (const RgbaIcon* icon : icons) {
        pixbufs.push_back(pixbuf_of(*icon));
        list = g_list_append(list, pixbufs.back().get());
    }
    gtk_window_set_icon_list(GTK_WINDOW(toplevel), list);
    g_list_free(list);
}

void load_start_page(ShellWindow& window) {
    const std::string start = kAppPrefix + window.settings->start_page;
    // The load time is recorded so that a later process end can tell how long the page lived.
    window.loaded_at_us = g_get_monotonic_time();
    webkit_web_view_load_uri(window.drop.view, start.c_str());
}

gboolean reload_start_page(gpointer data) {
    auto& window = *static_cast<ShellWindow*>(data);
    // Cleared first, so that if this load's process also ends, the termination handler sees no
    // reload waiting and schedules another; returning G_SOURCE_REMOVE also ends this timer.
    window.pending_reload = 0;
    load_start_page(window);
    return G_SOURCE_REMOVE;
}

// A crash, the system's memory limit: without a reload the window would stay
// black for good.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto& window = *static_cast<ShellWindow*>(data);
    // A reload already waiting covers this end too, so a repeated report does not stack a second
    // timer.
    if (window.pending_reload) return;
    forget_drag(window.drop);
    // Monotonic microseconds become milliseconds: a page loaded 2,500,000 µs ago lived 2500 ms.
    // That time and the previous pause give the next pause, which is kept for the next end.
    const auto lived = std::chrono::milliseconds((g_get_monotonic_time() - window.loaded_at_us) / 1000);
    window.reload_pause = PageRecovery::pause_before_reload(lived, window.reload_pause);
    window.pending_reload =
        g_timeout_add(static_cast<guint>(window.reload_pause.count()), reload_start_page, &window);
}

}  // namespace

std::unique_ptr<ShellWindow> open_window(const WindowContext& shell, const WindowSettings& settings) {
    auto window = std::make_unique<ShellWindow>();
    window->settings = &settings;
    // Drop events reach the page only when the settings enable drops and the label matches the
    // grant's glob pattern; "main*" grants both "main" and "main-2".
    window->drop.events_granted =
        settings.file_drop &&
        g_pattern_match_simple(shell.context->permission_grant.window_pattern.c_str(), settings.label.c_str());

    GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(toplevel), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(toplevel), settings.width, settings.height);
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    // Only the minimum size is given as a hint; with GDK_HINT_MIN_SIZE alone, GTK ignores the
    // other zeroed geometry fields.
    gtk_window_set_geometry_hints(GTK_WINDOW(toplevel), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(toplevel), settings.resizable);
    gtk_window_set_decorated(GTK_WINDOW(toplevel), settings.decorations);
    gtk_window_set_deletable(GTK_WINDOW(toplevel), settings.closable);
    gtk_window_set_keep_above(GTK_WINDOW(toplevel), settings.always_on_top);
    gtk_window_set_accept_focus(GTK_WINDOW(toplevel), TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(toplevel), settings.focus);
    set_icons(toplevel, *shell.context);

    GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    // The page script is added only when the context asks for the global script object. It runs at
    // document start, in the top frame only, on addresses that match the app prefix followed by
    // "*".
    if (shell.context->global_script_object) {
        const std::string allowed = kAppPrefix + "*";
        const char* allow_list[] = {allowed.c_str(), nullptr};
        WebKitUserScript* script =
            webkit_user_script_new(shell.page_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        // The content manager keeps its own reference, so ours is released here.
        webkit_user_script_unref(script);
    }
    // JavaScript is on, but there is no automatic window opening, no file-URL access and no back
    // or forward swipe gestures.
    WebKitSettings* web_settings = webkit_settings_new_with_settings(
        "enable-javascript", TRUE, "javascript-can-open-windows-automatically", FALSE,
        "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                              "user-content-manager", content.get(), "settings", web_settings, nullptr));
    // The view holds the settings now, so the reference from webkit_settings_new_with_settings can
    // go.
    g_object_unref(web_settings);
    window->toplevel = toplevel;
    window->drop.view = view;

    if (settings.background) apply_background(toplevel, view, *settings.background);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    // The ShellWindow's address stays fixed because it lives behind the unique_ptr that
    // open_window returns.
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), window.get());
    connect_file_drop(window->drop, settings.file_drop);
    connect_context_menu(view);

    gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(view));
    // Each window connects destroy to gtk_main_quit, so closing any one window ends the main loop.
    g_signal_connect(toplevel, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // Loading starts before the window is maximised, made full screen or shown; the window is only
    // shown when settings.visible is set.
    load_start_page(*window);
    if (settings.maximized) gtk_window_maximize(GTK_WINDOW(toplevel));
    if (settings.fullscreen) gtk_window_fullscreen(GTK_WINDOW(toplevel));
    if (settings.visible) gtk_widget_show_all(toplevel);
    return window;
}


}  // namespace lumek
