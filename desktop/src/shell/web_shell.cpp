#include "shell/web_shell.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/content_policy.hpp"
#include "shell/ipc_protocol.hpp"
#include "shell/page_script.hpp"
#include "shell/random_tokens.hpp"
#include "shell/served_files.hpp"

namespace lumek {

// Everything the GTK and WebKit callbacks reach. It lives as long as the
// process: the loop never returns to a point where it could be destroyed
// while callbacks are pending.
struct ShellState {
    AppContext context;
    InvokeHandler handler = nullptr;
    std::string invoke_key;
    std::string page_script;
    WebKitWebContext* web_context = nullptr;

    struct Window {
        const WindowSettings* settings = nullptr;
        GtkWidget* toplevel = nullptr;
        WebKitWebView* view = nullptr;
        bool events_granted = false;
        bool drag_over = false;
        guint pending_leave = 0;
        ShellState* shell = nullptr;
    };
    std::vector<std::unique_ptr<Window>> windows;
};

namespace {

constexpr std::size_t kMaxCallBody = 64u << 20;
const std::string kAppPrefix = std::string(kAppOrigin) + "/";

template <class T>
struct Unref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref<T>>;

// A response over bytes the caller hands over; the stream owns them, so a
// 1 GiB file goes to the web view without a copy.
void finish_with_bytes(WebKitURISchemeRequest* request, unsigned status, std::string_view reason,
                       std::string_view content_type, std::vector<std::uint8_t> bytes,
                       const std::vector<std::pair<const char*, std::string>>& headers) {
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    const gsize size = owned->size();
    GBytes* body = g_bytes_new_with_free_func(owned->data(), size,
                                              [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                              owned);
    GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    g_bytes_unref(body);
    GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), status, std::string(reason).c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type).c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page reads the type from the headers, which replace what the
    // response's own content type would have said.
    soup_message_headers_append(soup_headers, "Content-Type", std::string(content_type).c_str());
    soup_message_headers_append(soup_headers, "Cache-Control", "no-store");
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name, value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_with_text(WebKitURISchemeRequest* request, unsigned status, std::string_view reason,
                      std::string_view content_type, std::string_view text,
                      const std::vector<std::pair<const char*, std::string>>& headers = {}) {
    finish_with_bytes(request, status, reason, content_type, std::vector<std::uint8_t>(text.begin(), text.end()),
                      headers);
}

// ---- the embedded files ---------------------------------------------------

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<ShellState*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!g_str_has_prefix(uri, kAppPrefix.c_str())) {
        finish_with_text(request, 404, "Not Found", "text/plain; charset=utf-8", "");
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        finish_with_text(request, 405, "Method Not Allowed", "text/plain; charset=utf-8", "");
        return;
    }
    const std::string key = asset_key_for_path(webkit_uri_scheme_request_get_path(request));
    auto content = shell->context.assets.get(key);
    if (!content) {
        finish_with_text(request, 404, "Not Found", "text/plain; charset=utf-8", "");
        return;
    }
    if (!is_html_key(key)) {
        finish_with_bytes(request, 200, "OK", content_type_for_key(key), std::move(*content), {});
        return;
    }
    auto nonce = make_style_nonce();
    if (!nonce) {
        finish_with_text(request, 500, "Internal Server Error", "text/plain; charset=utf-8", nonce.error());
        return;
    }
    const std::string page = put_style_nonce(
        std::string_view(reinterpret_cast<const char*>(content->data()), content->size()), *nonce);
    const std::vector<std::string_view> hashes = shell->context.assets.script_hashes(key);
    std::string policy = complete_content_security_policy(shell->context.content_security_policy, hashes, *nonce);
    finish_with_text(request, 200, "OK", content_type_for_key(key), page,
                     {{"Content-Security-Policy", std::move(policy)}});
}

// ---- page calls -------------------------------------------------------------

// One page call between its arrival and its answer. Only the main thread
// touches the request; worker threads only hand the answer over.
struct PendingCall {
    GPtr<WebKitURISchemeRequest> request;
    std::string command;
    std::atomic<bool> answer_queued{false};
    bool refused = false;  // set on the main thread when no command took it
};

struct Delivery {
    std::shared_ptr<PendingCall> call;
    Answer answer;
};

const std::vector<std::pair<const char*, std::string>>& ipc_headers() {
    static const std::vector<std::pair<const char*, std::string>> headers = {
        {"Access-Control-Allow-Origin", std::string(kAppOrigin)},
        {"Access-Control-Allow-Headers", std::string(kInvokeKeyHeader) + ", Content-Type"},
        {"Access-Control-Allow-Methods", "POST"},
    };
    return headers;
}

void finish_call(PendingCall& call, Answer answer) {
    if (call.refused) answer = Answer{Answer::Kind::Error, command_not_found_text(call.command), {}};
    const IpcReplyHead head = ipc_reply_head(answer.kind);
    if (answer.kind == Answer::Kind::Bytes) {
        finish_with_bytes(call.request.get(), head.status, head.reason, head.content_type, std::move(answer.bytes),
                          ipc_headers());
    } else {
        finish_with_text(call.request.get(), head.status, head.reason, head.content_type, answer.text, ipc_headers());
    }
}

gboolean deliver_answer(gpointer data) {
    std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
    finish_call(*delivery->call, std::move(delivery->answer));
    return G_SOURCE_REMOVE;
}

Result<std::vector<std::uint8_t>> read_call_body(WebKitURISchemeRequest* request) {
    std::vector<std::uint8_t> body;
    GPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
    if (!stream) return body;
    std::uint8_t buffer[16384];
    for (;;) {
        GError* error = nullptr;
        gssize got = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, &error);
        if (got < 0) {
            std::string text = error ? error->message : "read failed";
            g_clear_error(&error);
            return fail("the call's body could not be read: " + text);
        }
        if (got == 0) return body;
        if (body.size() + static_cast<std::size_t>(got) > kMaxCallBody) return fail("the call's body is too large");
        body.insert(body.end(), buffer, buffer + got);
    }
}

void handle_call(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<ShellState*>(data);
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method && std::strcmp(method, "OPTIONS") == 0) {
        finish_with_text(request, 204, "No Content", "text/plain", "", ipc_headers());
        return;
    }
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* key = headers ? soup_message_headers_get_one(headers, std::string(kInvokeKeyHeader).c_str()) : nullptr;
    bool from_our_page = false;
    for (const auto& window : shell->windows) from_our_page = from_our_page || webkit_uri_scheme_request_get_web_view(request) == window->view;
    if (!from_our_page || !key || !same_secret(shell->invoke_key, key) || !method || std::strcmp(method, "POST") != 0) {
        finish_with_text(request, kRefusedCallHead.status, kRefusedCallHead.reason, kRefusedCallHead.content_type,
                         "refused: the call does not carry this run's invoke key", ipc_headers());
        return;
    }
    auto command = command_from_ipc_path(webkit_uri_scheme_request_get_path(request));
    if (!command) {
        finish_with_text(request, 400, "Bad Request", "text/plain; charset=utf-8", "the call names no command",
                         ipc_headers());
        return;
    }
    auto body = read_call_body(request);
    const char* content_type = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    Result<InvokeArguments> arguments = body ? arguments_from_ipc_body(content_type ? content_type : "", std::move(body).value())
                                             : Result<InvokeArguments>(fail(body.error()));
    if (!arguments) {
        const IpcReplyHead head = ipc_reply_head(Answer::Kind::Error);
        finish_with_text(request, head.status, head.reason, head.content_type, arguments.error(), ipc_headers());
        return;
    }

    auto call = std::make_shared<PendingCall>();
    call->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    call->command = *command;
    // The answer may come from any thread, also from this one while the
    // handler runs (a refused call's resolver may answer as it is dropped): it
    // is always queued to the main loop, never finished on the spot, so that
    // a refusal noted below still decides what the page gets.
    InvokeResolver resolver([call](Answer answer) mutable {
        call->answer_queued = true;
        g_idle_add(deliver_answer, new Delivery{std::move(call), std::move(answer)});
    });
    const bool taken = shell->handler && shell->handler(Invocation{*command, std::move(arguments).value(), std::move(resolver)});
    if (taken) return;
    // Refused: nothing else holds the resolver any more.
    call->refused = true;
    if (!call->answer_queued) finish_call(*call, Answer{});
}

// ---- window events ------------------------------------------------------------

void emit_window_event(ShellState::Window& window, const char* name, const std::vector<std::string>& paths) {
    if (!window.events_granted || !window.view) return;
    const std::string script = window_event_script(name, window_event_payload(paths));
    webkit_web_view_evaluate_javascript(window.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto& window = *static_cast<ShellState::Window*>(data);
    if (gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
        return TRUE;
    }
    if (window.pending_leave) {
        // Left and came back before the leave was told: one drag, no new enter.
        g_source_remove(window.pending_leave);
        window.pending_leave = 0;
        window.drag_over = true;
    }
    if (!window.drag_over) {
        window.drag_over = true;
        emit_window_event(window, "drag-enter", {});
    }
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean tell_drag_leave(gpointer data) {
    auto& window = *static_cast<ShellState::Window*>(data);
    window.pending_leave = 0;
    window.drag_over = false;
    emit_window_event(window, "drag-leave", {});
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto& window = *static_cast<ShellState::Window*>(data);
    // The web view's own handling would take the drag as its own.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK also sends a leave just before a drop; it is told only if no drop
    // follows it.
    if (window.drag_over && !window.pending_leave) window.pending_leave = g_idle_add(tell_drag_leave, &window);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto& window = *static_cast<ShellState::Window*>(data);
    GdkAtom target = gtk_drag_dest_find_target(widget, context, nullptr);
    if (target == GDK_NONE) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    if (window.pending_leave) {
        g_source_remove(window.pending_leave);
        window.pending_leave = 0;
    }
    window.drag_over = false;
    gtk_drag_get_data(widget, context, target, time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
    auto& window = *static_cast<ShellState::Window*>(data);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = uris; *uri; ++uri) {
            if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                paths.emplace_back(path);
                g_free(path);
            }
        }
        g_strfreev(uris);
    }
    gtk_drag_finish(context, TRUE, FALSE, time);
    emit_window_event(window, "drop", paths);
}

// ---- the window ---------------------------------------------------------------

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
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
    return FALSE;
}

void apply_background(GtkWidget* toplevel, WebKitWebView* view, const Colour& colour) {
    GdkRGBA rgba{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0, colour.alpha / 255.0};
    webkit_web_view_set_background_color(view, &rgba);
    char css[96];
    std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.4f); }", colour.red, colour.green,
                  colour.blue, colour.alpha / 255.0);
    GPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(toplevel), GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void set_icon(GtkWidget* toplevel, const RgbaIcon& icon) {
    auto* pixels = new std::vector<std::uint8_t>(icon.rgba);
    GPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        pixels->data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4,
        [](guchar*, gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, pixels));
    gtk_window_set_icon(GTK_WINDOW(toplevel), pixbuf.get());
}

void open_window(ShellState& shell, const WindowSettings& settings) {
    auto window = std::make_unique<ShellState::Window>();
    window->settings = &settings;
    window->shell = &shell;
    window->events_granted = settings.file_drop && g_pattern_match_simple(shell.context.permission_grant.window_pattern.c_str(),
                                                                          settings.label.c_str());

    GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(toplevel), settings.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(toplevel), settings.width, settings.height);
    GdkGeometry geometry{};
    geometry.min_width = settings.min_width;
    geometry.min_height = settings.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(toplevel), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(GTK_WINDOW(toplevel), settings.resizable);
    gtk_window_set_decorated(GTK_WINDOW(toplevel), settings.decorations);
    gtk_window_set_deletable(GTK_WINDOW(toplevel), settings.closable);
    gtk_window_set_keep_above(GTK_WINDOW(toplevel), settings.always_on_top);
    gtk_window_set_accept_focus(GTK_WINDOW(toplevel), TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(toplevel), settings.focus);
    if (shell.context.default_window_icon) set_icon(toplevel, *shell.context.default_window_icon);

    GPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    if (shell.context.global_script_object) {
        const std::string allowed = kAppPrefix + "*";
        const char* allow_list[] = {allowed.c_str(), nullptr};
        WebKitUserScript* script =
            webkit_user_script_new(shell.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(content.get(), script);
        webkit_user_script_unref(script);
    }
    WebKitSettings* web_settings = webkit_settings_new_with_settings(
        "enable-javascript", TRUE, "javascript-can-open-windows-automatically", FALSE,
        "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
        "enable-back-forward-navigation-gestures", FALSE, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                              "user-content-manager", content.get(), "settings", web_settings, nullptr));
    g_object_unref(web_settings);
    window->toplevel = toplevel;
    window->view = view;

    if (settings.background) apply_background(toplevel, view, *settings.background);

    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    // The view is the drop target for the whole window: it fills it. Its own
    // target list is replaced by file lists only, and the handlers below stop
    // the view's built-in handling, which would load a dropped file.
    static const GtkTargetEntry kFileList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_dest_set(GTK_WIDGET(view), static_cast<GtkDestDefaults>(0), settings.file_drop ? kFileList : nullptr,
                      settings.file_drop ? 1 : 0, GDK_ACTION_COPY);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), window.get());
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), window.get());
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), window.get());
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), window.get());

    gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(view));
    g_signal_connect(toplevel, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    const std::string start = kAppPrefix + settings.start_page;
    webkit_web_view_load_uri(view, start.c_str());
    if (settings.maximized) gtk_window_maximize(GTK_WINDOW(toplevel));
    if (settings.fullscreen) gtk_window_fullscreen(GTK_WINDOW(toplevel));
    if (settings.visible) gtk_widget_show_all(toplevel);
    shell.windows.push_back(std::move(window));
}

gboolean open_windows(gpointer data) {
    auto* shell = static_cast<ShellState*>(data);
    for (const WindowSettings& settings : shell->context.windows) {
        if (settings.create_at_start) open_window(*shell, settings);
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
    handler_ = handler;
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
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");

    auto state = std::make_unique<ShellState>(ShellState{std::move(context), handler_, std::move(invoke_key_),
                                                         std::move(page_script_), nullptr, {}});
    state->context.assets.setup();

    const std::string data = data_folder(g_get_user_data_dir(), state->context.identifier);
    const std::string cache = data_folder(g_get_user_cache_dir(), state->context.identifier);
    GPtr<WebKitWebsiteDataManager> manager(WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data.c_str(), "base-cache-directory",
                     cache.c_str(), nullptr)));
    state->web_context = webkit_web_context_new_with_website_data_manager(manager.get());
    if (!state->web_context) return fail("cannot create the web view's context");
    webkit_web_context_register_uri_scheme(state->web_context, std::string(kAppScheme).c_str(), serve_asset,
                                           state.get(), nullptr);
    webkit_web_context_register_uri_scheme(state->web_context, std::string(kIpcScheme).c_str(), handle_call,
                                           state.get(), nullptr);
    return Shell(std::move(state));
}

}  // namespace lumek
