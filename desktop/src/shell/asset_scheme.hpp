// The embedded front end under lumek://localhost/: GET and HEAD of the asset
// store's files; each page gets a fresh style nonce, put into the page and
// into its content security policy beside the page's script hashes.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/app_context.hpp"

namespace lumek {

// Serves the context's assets on the context's scheme. `context` must outlive
// the web context.
void register_asset_scheme(WebKitWebContext* web_context, const AppContext& context);

}  // namespace lumek
