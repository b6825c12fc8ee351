/*
 * A drag-and-drop source for the end-to-end tests: it drags files onto an X
 * window through the XDND protocol (version 5), as a file manager would.
 *
 *   xdnd-drop [--leave] WINDOW X Y PATH...
 *
 * WINDOW is the target's X window id (decimal or 0x hex), X and Y a point in
 * that window. Without --leave the files are dropped; with it the drag enters,
 * moves to the point and leaves again without dropping. Exits 0 when the
 * target accepted and finished the drop (or, with --leave, took the leave),
 * non-zero with a message otherwise.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static Display *dpy;
static Atom a_aware, a_enter, a_position, a_status, a_leave, a_drop, a_finished;
static Atom a_selection, a_copy, a_uri_list;

static double now_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

/* Waits up to `seconds` for the next event; returns 0 on a time-out. */
static int next_event(XEvent *ev, double seconds) {
    double deadline = now_seconds() + seconds;
    for (;;) {
        if (XPending(dpy)) {
            XNextEvent(dpy, ev);
            return 1;
        }
        double left = deadline - now_seconds();
        if (left <= 0) return 0;
        int fd = ConnectionNumber(dpy);
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        struct timeval tv = {(time_t)left, (suseconds_t)((left - (time_t)left) * 1e6)};
        select(fd + 1, &fds, NULL, NULL, &tv);
    }
}

static void send_message(Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.display = dpy;
    ev.xclient.window = target;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    ev.xclient.data.l[2] = l2;
    ev.xclient.data.l[3] = l3;
    ev.xclient.data.l[4] = l4;
    XSendEvent(dpy, target, False, NoEventMask, &ev);
    XFlush(dpy);
}

/* A server timestamp: the selection ownership and the drop must carry real
 * times or the target's conversion request is refused as stale. */
static Time server_time(Window w) {
    XSelectInput(dpy, w, PropertyChangeMask);
    unsigned char none = 0;
    XChangeProperty(dpy, w, XA_WM_NAME, XA_STRING, 8, PropModeAppend, &none, 0);
    XEvent ev;
    for (;;) {
        XWindowEvent(dpy, w, PropertyChangeMask, &ev);
        if (ev.type == PropertyNotify) return ev.xproperty.time;
    }
}

static char *file_uri(const char *path) {
    static const char keep[] = "-_.~/";
    size_t n = strlen(path);
    char *out = malloc(7 + n * 3 + 1);
    strcpy(out, "file://");
    char *p = out + 7;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)path[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr(keep, c)) {
            *p++ = (char)c;
        } else {
            p += sprintf(p, "%%%02X", c);
        }
    }
    *p = 0;
    return out;
}

int main(int argc, char **argv) {
    int leave_only = 0;
    int arg = 1;
    if (arg < argc && strcmp(argv[arg], "--leave") == 0) {
        leave_only = 1;
        ++arg;
    }
    if (argc - arg < 4) {
        fprintf(stderr, "usage: xdnd-drop [--leave] WINDOW X Y PATH...\n");
        return 2;
    }
    Window target = (Window)strtoul(argv[arg], NULL, 0);
    int x = atoi(argv[arg + 1]);
    int y = atoi(argv[arg + 2]);
    char **paths = argv + arg + 3;
    int path_count = argc - arg - 3;

    dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "xdnd-drop: cannot open the display\n");
        return 1;
    }
    a_aware = XInternAtom(dpy, "XdndAware", False);
    a_enter = XInternAtom(dpy, "XdndEnter", False);
    a_position = XInternAtom(dpy, "XdndPosition", False);
    a_status = XInternAtom(dpy, "XdndStatus", False);
    a_leave = XInternAtom(dpy, "XdndLeave", False);
    a_drop = XInternAtom(dpy, "XdndDrop", False);
    a_finished = XInternAtom(dpy, "XdndFinished", False);
    a_selection = XInternAtom(dpy, "XdndSelection", False);
    a_copy = XInternAtom(dpy, "XdndActionCopy", False);
    a_uri_list = XInternAtom(dpy, "text/uri-list", False);

    Atom type;
    int format;
    unsigned long count, after;
    unsigned char *data = NULL;
    if (XGetWindowProperty(dpy, target, a_aware, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success ||
        count == 0) {
        fprintf(stderr, "xdnd-drop: window 0x%lx does not take drops (no XdndAware)\n", target);
        return 1;
    }
    long version = *(long *)data;
    XFree(data);
    if (version > 5) version = 5;

    Window source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    Time t = server_time(source);
    XSetSelectionOwner(dpy, a_selection, source, t);

    /* The uri list: one CRLF-terminated line per file. */
    size_t list_len = 0;
    char *list = calloc(1, 1);
    for (int i = 0; i < path_count; ++i) {
        char *uri = file_uri(paths[i]);
        size_t len = strlen(uri);
        list = realloc(list, list_len + len + 3);
        memcpy(list + list_len, uri, len);
        memcpy(list + list_len + len, "\r\n", 3);
        list_len += len + 2;
        free(uri);
    }

    int status = 1;
    int root_x = 0, root_y = 0;
    Window child;
    XTranslateCoordinates(dpy, target, DefaultRootWindow(dpy), x, y, &root_x, &root_y, &child);

    send_message(target, a_enter, (long)source, version << 24, (long)a_uri_list, None, None);
    send_message(target, a_position, (long)source, 0, (root_x << 16) | root_y, (long)t, (long)a_copy);

    int accepted = 0;
    XEvent ev;
    while (next_event(&ev, 5.0)) {
        if (ev.type == ClientMessage && ev.xclient.message_type == a_status) {
            accepted = ev.xclient.data.l[1] & 1;
            break;
        }
    }
    if (leave_only) {
        send_message(target, a_leave, (long)source, 0, 0, 0, 0);
        XSync(dpy, False);
        status = 0;
        goto done;
    }
    if (!accepted) {
        send_message(target, a_leave, (long)source, 0, 0, 0, 0);
        fprintf(stderr, "xdnd-drop: the window did not accept the drag\n");
        goto done;
    }
    send_message(target, a_drop, (long)source, 0, (long)t, 0, 0);

    while (next_event(&ev, 10.0)) {
        if (ev.type == SelectionRequest) {
            XSelectionRequestEvent *req = &ev.xselectionrequest;
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = dpy;
            reply.xselection.requestor = req->requestor;
            reply.xselection.selection = req->selection;
            reply.xselection.target = req->target;
            reply.xselection.time = req->time;
            reply.xselection.property = None;
            if (req->target == a_uri_list && req->property != None) {
                XChangeProperty(dpy, req->requestor, req->property, a_uri_list, 8, PropModeReplace,
                                (unsigned char *)list, (int)list_len);
                reply.xselection.property = req->property;
            }
            XSendEvent(dpy, req->requestor, False, NoEventMask, &reply);
            XFlush(dpy);
        } else if (ev.type == ClientMessage && ev.xclient.message_type == a_finished) {
            status = 0;
            goto done;
        }
    }
    fprintf(stderr, "xdnd-drop: the window did not finish the drop\n");
done:
    /* Freed on every path so that a leak-checking build of the tests stays quiet. */
    free(list);
    XCloseDisplay(dpy);
    return status;
}
