/*
 * Serves the embedded front end through WebKit's custom URI scheme. A request must carry the app
 * origin's prefix and a GET or HEAD method (or none); its path becomes an asset key looked up in
 * the context's asset store. Files other than HTML go out as their decompressed bytes with their
 * content type. An HTML page gets a fresh style nonce written into its style tags and a
 * Content-Security-Policy header built from the context's policy, the page's script hashes and
 * that nonce. The AppContext given at registration is the handler's only state, and it is only
 * read.
 */
#include "shell/asset_scheme.hpp"

#include <cstring>
#include <string>
#include <vector>

#include "shell/content_policy.hpp"
#include "shell/ipc_protocol.hpp"
#include "shell/random_tokens.hpp"
#include "shell/scheme_response.hpp"
#include "shell/served_files.hpp"

namespace lumek {
namespace {

// The trailing slash keeps a URI whose host merely begins with the origin's text from passing the
// prefix check.
const std::string kAppPrefix = std::string(kAppOrigin) + "/";

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto& context = *static_cast<const AppContext*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!g_str_has_prefix(uri, kAppPrefix.c_str())) {
        finish_with_text(request, 404, "Not Found", "text/plain; charset=utf-8", "");
        return;
    }
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // A request that reports no method is let through as a read.
    if (method && std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0) {
        finish_with_text(request, 405, "Method Not Allowed", "text/plain; charset=utf-8", "");
        return;
    }
    const std::string key = asset_key_for_path(webkit_uri_scheme_request_get_path(request));
    auto content = context.assets.get(key);
    // Both a missing key and a stream that fails to decompress end here as 404.
    if (!content) {
        finish_with_text(request, 404, "Not Found", "text/plain; charset=utf-8", "");
        return;
    }
    if (!is_html_key(key)) {
        finish_with_bytes(request, 200, "OK", content_type_for_key(key), std::move(*content), {});
        return;
    }
    // Each HTML response gets its own nonce; when none can be made, the page is not served, and
    // the nonce's error text becomes the 500 body.
    auto nonce = make_style_nonce();
    if (!nonce) {
        finish_with_text(request, 500, "Internal Server Error", "text/plain; charset=utf-8", nonce.error());
        return;
    }
    const std::string page = put_style_nonce(
        std::string_view(reinterpret_cast<const char*>(content->data()), content->size()), *nonce);
    // The global hashes come first, then those of this page only.
    const std::vector<std::string_view> hashes = context.assets.script_hashes(key);
    std::string policy = complete_content_security_policy(context.content_security_policy, hashes, *nonce);
    finish_with_text(request, 200, "OK", content_type_for_key(key), page,
                     {{"Content-Security-Policy", std::move(policy)}});
}

}  // namespace

void register_asset_scheme(WebKitWebContext* web_context, const AppContext& context) {
    // The context travels as the untyped user data and is only read in serve_asset; with no
    // destroy callback, nothing releases it.
    webkit_web_context_register_uri_scheme(web_context, std::string(kAppScheme).c_str(), serve_asset,
                                           const_cast<AppContext*>(&context), nullptr);
}

}  // namespace lumek
