// The page-side script the shell injects into the page before the page's own
// script. It defines the one global script object, window.__LUMEK__:
//
//   invoke(command, args) -> Promise
//     resolves with the answer's JSON value, or with an ArrayBuffer holding
//     the raw bytes of a bytes answer (read_audio); rejects with the error
//     text as a plain string. args is an object (sent as JSON) or an
//     ArrayBuffer / typed array (sent as raw bytes); it defaults to {}.
//   listen(eventName, handler) -> function that removes the handler
//     for the window events "drag-enter", "drag-leave" and "drop"; each
//     handler gets { paths: [ "...", ... ] } (drop: the dropped paths as
//     text; drag-enter and drag-leave: an empty list).
//
// The invoke key lives only inside the script's closure.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lumek {

std::string render_page_script(std::string_view invoke_key);

// The payload of a window event, {"paths":[...]}, as JSON. A path that is not
// valid UTF-8 (Linux allows any bytes) has its bad bytes replaced by U+FFFD:
// the page receives text, and a script value cannot hold raw bytes.
std::string window_event_payload(std::span<const std::string> paths);

// The script text that hands one window event to the page's listeners.
std::string window_event_script(std::string_view event_name, std::string_view payload_json);

}  // namespace lumek
