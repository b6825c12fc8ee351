#include "shell/native_theme.hpp"

#include <gtk/gtk.h>

namespace lumek {

namespace {
// The select's popup is a tree view in a popup window; the context menu a
// GTK menu. Nothing else of the window is a tree view or a menu.
constexpr const char* kNativeParts = R"css(
treeview.view { background-color: #0e0e11; color: #f6f5f3; }
treeview.view:selected, treeview.view:hover { background-color: #1d1d22; color: #f6f5f3; }
menu, .context-menu { background-color: #0e0e11; color: #f6f5f3; border: 1px solid #1d1d22; }
menu menuitem:hover { background-color: #1d1d22; color: #f6f5f3; }
)css";
}  // namespace

void apply_native_theme() {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kNativeParts, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}

}  // namespace lumek
