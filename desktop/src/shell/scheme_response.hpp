// Answers to the web view's requests on the shell's own schemes (the embedded
// files and the page calls), and the owning pointer for GObjects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glib-object.h>
#include <webkit2/webkit2.h>

namespace lumek {

template <class T>
struct Unref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, Unref<T>>;

using ResponseHeaders = std::vector<std::pair<const char*, std::string>>;

// A response over bytes the caller hands over; the stream owns them, so a
// 1 GiB file goes to the web view without a copy. Every response says
// "Cache-Control: no-store" besides `headers`.
void finish_with_bytes(WebKitURISchemeRequest* request, unsigned status, std::string_view reason,
                       std::string_view content_type, std::vector<std::uint8_t> bytes, const ResponseHeaders& headers);

void finish_with_text(WebKitURISchemeRequest* request, unsigned status, std::string_view reason,
                      std::string_view content_type, std::string_view text, const ResponseHeaders& headers = {});

}  // namespace lumek
