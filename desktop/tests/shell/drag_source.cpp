// A window that files can be dragged from, for the drag-and-drop test: it
// offers the paths given on its command line as a file list (text/uri-list),
// the way a file manager does. It stands at 600,100 (200 x 200) and prints
// "drag ended" when a drag from it is over.
//   drag-source PATH...
#include <cstdio>
#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace {

struct Source {
    std::vector<std::string> uris;
};

void give_uris(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
    auto* source = static_cast<Source*>(data);
    std::vector<gchar*> list;
    for (std::string& uri : source->uris) list.push_back(uri.data());
    list.push_back(nullptr);
    gtk_selection_data_set_uris(selection, list.data());
}

void ended(GtkWidget*, GdkDragContext*, gpointer) {
    std::printf("drag ended\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Source source;
    for (int i = 1; i < argc; ++i) {
        gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
        if (!uri) {
            std::fprintf(stderr, "drag-source: %s is not an absolute path\n", argv[i]);
            return 2;
        }
        source.uris.emplace_back(uri);
        g_free(uri);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), 600, 100);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    static const GtkTargetEntry kFileList[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, kFileList, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(give_uris), &source);
    g_signal_connect(box, "drag-end", G_CALLBACK(ended), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
