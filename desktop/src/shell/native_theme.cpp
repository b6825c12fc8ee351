#include "shell/native_theme.hpp"

#include <gtk/gtk.h>

namespace lumek {

namespace {
// The select's popup is a tree view in a popup window; the context menu a
// GTK menu. Nothing else of the window is a tree view or a menu. The face
// falls back as the page's text face does. GTK's own cell adds 4px to the
// view's padding (half its column separator and the text's own pad), which
// makes the fields' 12px.
constexpr const char* kNativeParts = R"css(
treeview.view, menu, .context-menu {
  font-family: "Archivo", "Helvetica Neue", Arial, sans-serif;
  font-size: 13px;
  font-weight: 400;
}
treeview.view { background-color: #0e0e11; color: #f6f5f3; padding: 0 8px; }
treeview.view:selected, treeview.view:hover { background-color: #1d1d22; color: #f6f5f3; }
menu, .context-menu { background-color: #0e0e11; color: #f6f5f3; border: 1px solid #1d1d22; }
menu menuitem:hover { background-color: #1d1d22; color: #f6f5f3; }
)css";

constexpr const char* kTextFace = "Archivo";
}  // namespace

ProcessFonts apply_native_theme(const AssetStore& assets) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    ProcessFonts fonts = ProcessFonts::add(assets, kTextFace);
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen) return fonts;
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kNativeParts, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    return fonts;
}

}  // namespace lumek
