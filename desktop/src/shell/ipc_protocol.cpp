#include "shell/ipc_protocol.hpp"

#include "shell/served_files.hpp"

namespace lumek {

std::optional<std::string> command_from_ipc_path(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::nullopt;
    path.remove_prefix(1);
    // A name never contains "/" unescaped; a path that does names no command.
    // The empty name is a name (one that no command has).
    if (path.find('/') != std::string_view::npos) return std::nullopt;
    return percent_decode(path);
}

IpcReplyHead ipc_reply_head(Answer::Kind kind) {
    switch (kind) {
    case Answer::Kind::Json:
        return {200, "OK", "application/json"};
    case Answer::Kind::Bytes:
        return {200, "OK", "application/octet-stream"};
    case Answer::Kind::Error:
    default:
        return {500, "Command Failed", "text/plain; charset=utf-8"};
    }
}

std::string command_not_found_text(std::string_view command) {
    std::string text = "Command ";
    text += command;
    text += " not found";
    return text;
}

}  // namespace lumek
