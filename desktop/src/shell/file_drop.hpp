// File drags over a window, told to the page as the window events
// "drag-enter", "drag-leave" and "drop" (with the dropped paths), and never
// loaded by the web view.
//
// DragTracker is the bookkeeping, free of GTK: GTK sends a leave also just
// before every drop, and a leave when the pointer crosses into a child and
// back. A leave is therefore told only once the main loop has gone idle with
// no motion or drop after it; a motion in between continues the same drag
// without a second enter.
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace lumek {

class DragTracker {
public:
    struct Motion {
        bool cancel_leave = false;  // the leave scheduled earlier is not to be told
        bool tell_enter = false;
    };
    // A drag that carries a file list moves over the window.
    Motion motion();
    // The drag left: true when a leave is to be scheduled for when the loop is
    // idle (and leave_due() called then).
    bool leave();
    // The scheduled leave's time came: tell "drag-leave".
    void leave_due();
    // A drop: true when the scheduled leave is to be cancelled.
    bool drop();

    bool over() const { return over_; }

private:
    bool over_ = false;
    bool leave_pending_ = false;
};

// The local paths of a text/uri-list, in order; addresses that do not name a
// local file are left out.
std::vector<std::string> paths_from_uris(const char* const* uris);

// What the drop handlers of one window reach. It lives as long as the window.
struct DropTarget {
    WebKitWebView* view = nullptr;
    bool events_granted = false;  // the window's label is in the permission grant
    DragTracker tracker;
    guint pending_leave = 0;  // the idle source of a scheduled leave
};

// Makes the view the window's drop target for file lists only (none when
// `accept_files` is false) and replaces the view's own drop handling, which
// would load a dropped file.
void connect_file_drop(DropTarget& target, bool accept_files);

// The page that was told of a drag is gone (its process ended): the drag is
// forgotten without a leave, and the next motion starts a new one.
void forget_drag(DropTarget& target);

}  // namespace lumek
