// What the file system says of a path before it is opened: its length and
// whether it is a folder. Symbolic links are followed, so a link to a folder
// is a folder and a link that leads nowhere fails.
#pragma once

#include <cstdint>
#include <string>

#include "lumek/result.hpp"

namespace lumek {

struct FileMetadata {
    std::uint64_t bytes = 0;  // as reported; a folder has a length too
    bool directory = false;
};

// The error is the file system's own text ("... (os error N)"); a path with a
// NUL byte fails with EINVAL's before any system call.
Result<FileMetadata> read_file_metadata(const std::string& path);

}  // namespace lumek
