// What GTK draws for the page (the kind list's open popup, the context menu)
// drawn in the page's palette instead of the light system theme: GTK's dark
// variant, with the popup's rows and the menu in the colours of the page's
// fields (#0e0e11), rules (#1d1d22) and text (#f6f5f3). The web view's own
// controls inside the page follow the page's colour scheme, not this.
#pragma once

namespace lumek {

// For the whole process; after GTK is initialised, before any window opens.
void apply_native_theme();

}  // namespace lumek
