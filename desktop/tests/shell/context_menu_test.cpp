/*
 * Tests keep_editing_items on real WebKit context menus. fill builds a menu from a list of actions
 * the way WebKit offers them. keep_editing_items then prunes that menu in place. actions_of reads
 * the remaining items back as actions, so each case compares what was offered with what was kept.
 * The returned flag is also checked: it must be true exactly when some item remains.
 */
#include "shell/context_menu.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace lumek {
namespace {

// NO_ACTION stands for a separator both ways: fill turns it into a separator and actions_of turns
// separators back into it.
constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// Each Menu owns one top-level menu and drops its reference when it goes out of scope, so each
// case starts empty.
struct Menu {
    WebKitContextMenu* menu = webkit_context_menu_new();
    ~Menu() { g_object_unref(menu); }
};

WebKitContextMenuItem* custom_item(const char* label) {
    // The GAction is unreffed as soon as the item is made; the item reports no ordinary stock
    // action, as WebKit's own extra items do.
    GSimpleAction* action = g_simple_action_new("custom", nullptr);
    WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(G_ACTION(action), label, nullptr);
    g_object_unref(action);
    return item;
}

// A menu as WebKit hands it to the signal: its items made from stock actions,
// with separators where kSeparator stands and an item of WebKit's own that
// has no stock action (such as "Copy Link with Highlight") for CUSTOM.
void fill(WebKitContextMenu* menu, const std::vector<WebKitContextMenuAction>& actions) {
    for (auto action : actions) {
        // The nested conditional picks the item constructor: separator, custom item, or stock
        // action.
        webkit_context_menu_append(menu, action == kSeparator                         ? webkit_context_menu_item_new_separator()
                                         : action == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM ? custom_item("Custom")
                                                                 : webkit_context_menu_item_new_from_stock_action(action));
    }
}

std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
    std::vector<WebKitContextMenuAction> actions;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        // Separators are tested first, so they read as kSeparator whatever stock action they
        // report.
        actions.push_back(webkit_context_menu_item_is_separator(item) ? kSeparator
                                                                      : webkit_context_menu_item_get_stock_action(item));
    }
    return actions;
}

struct Case {
    std::string name;
    std::vector<WebKitContextMenuAction> offered;
    std::vector<WebKitContextMenuAction> kept;
};

TEST(ContextMenu, KeepsOnlyTheEditingItems) {
    // Separators follow the kept items: leading and trailing ones go and runs collapse. In the
    // fifth case, dropping RELOAD leaves COPY, three separators, SELECT_ALL and a separator; this
    // becomes COPY, one separator, SELECT_ALL. In the spelling case the separators left in front
    // of CUT go too.
    const std::vector<Case> cases = {
        {"the page itself: navigation only, so no menu",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
         {}},
        {"a text field",
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
          WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
          WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS},
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"selected text on the page (\"Copy Link with Highlight\" comes as a custom item)",
         {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_CUSTOM, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY}},
        {"a misspelt word: the guesses and their separator go",
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT},
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT}},
        {"separators that only fenced dropped items close up into one",
         {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
        {"a link, an image, media and the inspector: nothing to edit, so no menu",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD,
          WEBKIT_CONTEXT_MENU_ACTION_MEDIA_PLAY, WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN, kSeparator,
          WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         {}},
        {"an empty menu stays empty", {}, {}},
    };
    // A fresh Menu in each iteration keeps items from one case out of the next.
    for (const Case& c : cases) {
        Menu menu;
        fill(menu.menu, c.offered);
        const bool shown = keep_editing_items(menu.menu);
        EXPECT_EQ(actions_of(menu.menu), c.kept) << c.name;
        // The flag says whether the menu is still worth showing, so it must be false exactly when
        // nothing was kept.
        EXPECT_EQ(shown, !c.kept.empty()) << c.name;
    }
}

TEST(ContextMenu, ASubmenuGoesEvenWithAnEditingItemInside) {
    Menu menu;
    WebKitContextMenu* submenu = webkit_context_menu_new();
    fill(submenu, {WEBKIT_CONTEXT_MENU_ACTION_COPY});
    // The submenu goes in as the one item of the top menu; the check is that the whole item is
    // dropped rather than flattened, leaving zero items.
    webkit_context_menu_append(menu.menu, webkit_context_menu_item_new_with_submenu("More", submenu));
    EXPECT_FALSE(keep_editing_items(menu.menu));
    EXPECT_EQ(webkit_context_menu_get_n_items(menu.menu), 0u);
}

}  // namespace
}  // namespace lumek
