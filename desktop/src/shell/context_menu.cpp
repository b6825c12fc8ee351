/*
 * Trims WebKit's context menus down to the editing actions. connect_context_menu hooks the view's
 * context-menu signal; the handler calls keep_editing_items, which walks the items once, collects
 * those to drop and removes them afterwards. The handler then returns TRUE to suppress a menu that
 * is left empty.
 */
#include "shell/context_menu.hpp"

#include <vector>

namespace lumek {
namespace {

// Only these stock actions are kept; every other item, including ones without a stock action, is
// dropped.
bool is_editing(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return true;
        default:
            return false;
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // TRUE: handled here, so WebKit shows nothing.
    return keep_editing_items(menu) ? FALSE : TRUE;
}

}  // namespace

bool keep_editing_items(WebKitContextMenu* menu) {
    // The menu owns its list; take the items out after walking it.
    std::vector<WebKitContextMenuItem*> items;
    // The pointers are copied first because removing items changes the list being walked.
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next)
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(node->data));

    std::vector<WebKitContextMenuItem*> dropped;
    WebKitContextMenuItem* separator = nullptr;  // held back until an item follows it
    bool kept_any = false;
    for (WebKitContextMenuItem* item : items) {
        if (webkit_context_menu_item_is_separator(item)) {
            // For Sep, Copy, Sep, Sep, Reload, Paste, Sep the result is Copy, Sep, Paste: a
            // leading separator and a repeated one are dropped, and a held one is kept only once
            // an editing item follows.
            if (separator || !kept_any) {
                dropped.push_back(item);
            } else {
                separator = item;
            }
        } else if (is_editing(webkit_context_menu_item_get_stock_action(item))) {
            separator = nullptr;
            kept_any = true;
        } else {
            dropped.push_back(item);
        }
    }
    // A separator still held at the end would trail the menu.
    if (separator) dropped.push_back(separator);
    for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
    return kept_any;
}

void connect_context_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace lumek
