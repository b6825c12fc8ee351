/*
 * Turns GTK drag-and-drop on the web view into the page's window events drag-enter, drag-leave and
 * drop, the last carrying the dropped files' local paths. DragTracker holds whether a drag is over
 * the view and whether a leave is pending; the handlers ask it what to report. A leave is put off
 * to an idle callback, so motion or a drop arriving before it runs cancels it instead of reporting
 * a leave and then an enter. DropTarget is shared by the handlers and the idle source, and
 * forget_drag removes a pending source and resets the tracker.
 */
#include "shell/file_drop.hpp"

#include "shell/page_script.hpp"

namespace lumek {

// First motion: tell_enter. After leave(), motion before leave_due(): cancel_leave with no second
// enter. After leave_due(): tell_enter again.
DragTracker::Motion DragTracker::motion() {
    Motion step;
    if (leave_pending_) {
        // Left and came back before the leave was told: one drag, no new enter.
        leave_pending_ = false;
        step.cancel_leave = true;
        over_ = true;
    }
    if (!over_) {
        over_ = true;
        step.tell_enter = true;
    }
    return step;
}

bool DragTracker::leave() {
    // False when no drag is over the view or a leave is already pending, so at most one idle
    // source is ever queued.
    if (!over_ || leave_pending_) return false;
    leave_pending_ = true;
    return true;
}

void DragTracker::leave_due() {
    leave_pending_ = false;
    over_ = false;
}

// Returns whether a pending leave must be cancelled; either way, the next drag starts from
// nothing.
bool DragTracker::drop() {
    const bool cancel = leave_pending_;
    leave_pending_ = false;
    over_ = false;
    return cancel;
}

std::vector<std::string> paths_from_uris(const char* const* uris) {
    std::vector<std::string> paths;
    if (!uris) return paths;
    for (const char* const* uri = uris; *uri; ++uri) {
        // URIs that g_filename_from_uri cannot turn into a local path are skipped; a null list
        // gives no paths.
        if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    return paths;
}

namespace {

void emit_window_event(DropTarget& target, const char* name, const std::vector<std::string>& paths) {
    // Nothing is sent without the event grant or a view; the script's result is not awaited.
    if (!target.events_granted || !target.view) return;
    const std::string script = window_event_script(name, window_event_payload(paths));
    webkit_web_view_evaluate_javascript(target.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void cancel_pending_leave(DropTarget& target) {
    // Only a nonzero id names a queued source.
    if (target.pending_leave) g_source_remove(target.pending_leave);
    target.pending_leave = 0;
}

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    // A drag without a matching target, which is every drag when files are not accepted, is
    // refused with no action; TRUE keeps the view from handling it itself.
    if (gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
        gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
        return TRUE;
    }
    const DragTracker::Motion step = target.tracker.motion();
    if (step.cancel_leave) cancel_pending_leave(target);
    if (step.tell_enter) emit_window_event(target, "drag-enter", {});
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
}

gboolean tell_drag_leave(gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    // The id is cleared before returning G_SOURCE_REMOVE, so a later cancel does not remove this
    // source again.
    target.pending_leave = 0;
    target.tracker.leave_due();
    emit_window_event(target, "drag-leave", {});
    return G_SOURCE_REMOVE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    // The web view's own handling would take the drag as its own.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // Reports nothing now; the idle callback reports the leave unless motion or a drop comes
    // first.
    if (target.tracker.leave()) target.pending_leave = g_idle_add(tell_drag_leave, &target);
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    GdkAtom offered = gtk_drag_dest_find_target(widget, context, nullptr);
    if (offered == GDK_NONE) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    // A drop during a pending leave removes the idle source, so no leave follows the drop. The
    // data arrives later in drag-data-received.
    if (target.tracker.drop()) cancel_pending_leave(target);
    gtk_drag_get_data(widget, context, offered, time);
    return TRUE;
}

void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
    auto& target = *static_cast<DropTarget*>(data);
    // Keeps the view's own handler from taking the dropped data.
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        paths = paths_from_uris(uris);
        g_strfreev(uris);
    }
    // The drop is finished as accepted even when no local paths were found; the page then gets a
    // drop with an empty list.
    gtk_drag_finish(context, TRUE, FALSE, time);
    emit_window_event(target, "drop", paths);
}

}  // namespace

void connect_file_drop(DropTarget& target, bool accept_files) {
    GtkWidget* view = GTK_WIDGET(target.view);
    // The view is the drop target for the whole window: it fills it.
    static const GtkTargetEntry kFileList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    // With accept_files false the list of targets is empty, so motion and drop refuse every drag.
    gtk_drag_dest_set(view, static_cast<GtkDestDefaults>(0), accept_files ? kFileList : nullptr, accept_files ? 1 : 0,
                      GDK_ACTION_COPY);
    // The target's address is the data of every handler and of the idle source, so the target must
    // stay in place while the view can emit these signals.
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &target);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &target);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &target);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &target);
}

void forget_drag(DropTarget& target) {
    cancel_pending_leave(target);
    // A fresh tracker means the next motion reports drag-enter again.
    target.tracker = DragTracker{};
}

}  // namespace lumek
