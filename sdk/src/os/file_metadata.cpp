/*
 * Reads a path's size and whether it is a folder with stat, turning each failure into the system's
 * error text.
 */
#include "lumek/os/file_metadata.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "lumek/os/os_error.hpp"

namespace lumek {

Result<FileMetadata> read_file_metadata(const std::string& path) {
    // An embedded NUL would cut c_str short and name another file, so such a path is refused as
    // EINVAL.
    if (has_nul(path)) return fail(os_error_text(EINVAL));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(os_error_text(errno));
    return FileMetadata{static_cast<std::uint64_t>(info.st_size), S_ISDIR(info.st_mode)};
}

}  // namespace lumek
