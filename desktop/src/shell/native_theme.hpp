// What GTK draws for the page (the kind list's open popup, the context menu)
// drawn in the page's look instead of the light system theme: GTK's dark
// variant, with the popup's rows and the menu in the colours of the page's
// fields (#0e0e11), rules (#1d1d22) and text (#f6f5f3), in the page's text
// face (the embedded Archivo, made known to this process only; see
// process_fonts.hpp) at the fields' 13px, and the popup's rows with the text
// inset of the fields (12px), so that the open list's rows start where the
// closed list's text does. The web view's own controls inside the page follow
// the page's colour scheme, not this.
#pragma once

#include "shell/asset_store.hpp"
#include "shell/process_fonts.hpp"

namespace lumek {

// For the whole process; after GTK is initialised, before any window opens.
// The face's files live in what it gives back, which is kept for as long as
// GTK may draw.
[[nodiscard]] ProcessFonts apply_native_theme(const AssetStore& assets);

}  // namespace lumek
