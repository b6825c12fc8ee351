// How a failed system call reads for the user: the system's own message for
// the error code, then " (os error N)", e.g. "No such file or directory (os
// error 2)". Every text that reports a file-system failure is built here, so
// they all read alike.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace lumek {

inline std::string os_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r may return a static text instead of filling buffer.
    const char* message = ::strerror_r(code, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(code) + ")";
}

// The system would silently cut a path at its first NUL byte and name another
// file, so such a path is refused before it reaches any system call, with
// the text of EINVAL.
inline bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace lumek
