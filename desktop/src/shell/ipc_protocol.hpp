// How a page call travels between the page-side script and the shell.
//
// The page POSTs to ipc://localhost/<command name, percent-encoded> with the
// run's invoke key in a request header and the arguments as the body: a JSON
// text, or raw bytes when the content type is application/octet-stream. The
// reply's status and content type say which answer form it is, so the bytes
// of read_audio travel as they are, never inside JSON or base64:
//   200 application/json          the JSON value
//   200 application/octet-stream  raw bytes
//   500 text/plain                an error text (also "Command {name} not found")
//   403 text/plain                a call without the right key, never dispatched
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/invocation.hpp"

namespace lumek {

inline constexpr std::string_view kAppScheme = "lumek";
inline constexpr std::string_view kAppOrigin = "lumek://localhost";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";
inline constexpr std::string_view kInvokeKeyHeader = "X-Lumek-Invoke-Key";

// The command name from the request path ("/read_audio" gives "read_audio"),
// percent escapes decoded; nothing when the path names no command.
std::optional<std::string> command_from_ipc_path(std::string_view path);

struct IpcReplyHead {
    unsigned status;
    std::string_view reason;
    std::string_view content_type;
};

IpcReplyHead ipc_reply_head(Answer::Kind kind);
inline constexpr IpcReplyHead kRefusedCallHead{403, "Forbidden", "text/plain; charset=utf-8"};

// The shell's own answer when no command takes the call.
std::string command_not_found_text(std::string_view command);

}  // namespace lumek
