// The web view's context menu offers only what edits or copies text: cut,
// copy, paste, delete and select all in a field, copy on selected text.
// Everything else WebKit puts in it goes: back, forward, stop and reload (a
// reload would drop the results and a half-filled form without a word, as
// the reload keys would, which are off too), the link, image and media
// items, spelling, input methods, character insertion and the inspector.
// Where nothing is left, no menu shows at all.
#pragma once

#include <webkit2/webkit2.h>

namespace lumek {

// Takes every item out of `menu` but the editing ones, and the separators
// that would then stand at either end or next to another separator. True
// when an item is left, false for a menu that is now empty.
bool keep_editing_items(WebKitContextMenu* menu);

// Filters every context menu of the view as above. Main thread, once per view.
void connect_context_menu(WebKitWebView* view);

}  // namespace lumek
