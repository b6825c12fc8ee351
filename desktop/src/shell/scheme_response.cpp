/*
 * Turns a byte vector or text into a finished WebKit scheme response. The vector is wrapped in a
 * GBytes that owns it and read through a memory input stream, and the response is given a status,
 * a content type and headers before the request is finished. finish_with_text copies the text into
 * a vector and goes through the same path.
 */
#include "shell/scheme_response.hpp"

namespace lumek {

void finish_with_bytes(WebKitURISchemeRequest* request, unsigned status, std::string_view reason,
                       std::string_view content_type, std::vector<std::uint8_t> bytes, const ResponseHeaders& headers) {
    // The vector moves onto the heap so GBytes can point at its data without copying it; the free
    // function deletes the vector once the last reference to the bytes is gone.
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    const gsize size = owned->size();
    GBytes* body = g_bytes_new_with_free_func(owned->data(), size,
                                              [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); },
                                              owned);
    GPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(body));
    // The stream holds its own reference to the bytes, so ours can go now.
    g_bytes_unref(body);
    GPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    // The views are copied into std::string for c_str(), because a string_view need not end in a
    // null byte.
    webkit_uri_scheme_response_set_status(response.get(), status, std::string(reason).c_str());
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type).c_str());
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page reads the type from the headers, which replace what the
    // response's own content type would have said.
    soup_message_headers_append(soup_headers, "Content-Type", std::string(content_type).c_str());
    soup_message_headers_append(soup_headers, "Cache-Control", "no-store");
    // The caller's headers come after Content-Type and Cache-Control; a name given twice is
    // appended again rather than replacing the first.
    for (const auto& [name, value] : headers) soup_message_headers_append(soup_headers, name, value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), soup_headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_with_text(WebKitURISchemeRequest* request, unsigned status, std::string_view reason,
                      std::string_view content_type, std::string_view text, const ResponseHeaders& headers) {
    finish_with_bytes(request, status, reason, content_type, std::vector<std::uint8_t>(text.begin(), text.end()),
                      headers);
}

}  // namespace lumek
