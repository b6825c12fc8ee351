// A file opened by path for reading, closed when the object goes.
//
// The readers and the file hash all read through this so that they share one
// set of rules: errors come back as os_error_text, a read interrupted by a
// signal is retried, and the file is never locked against other programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "lumek/result.hpp"

namespace lumek {

class InputFile {
public:
    // The error is the file system's own text ("... (os error N)").
    static Result<InputFile> open(const std::string& path);

    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // One read request: up to into.size() bytes, 0 only at the end of the file.
    Result<std::size_t> read_some(std::span<std::uint8_t> into);

    // The length for a regular file (it may still change while we read); none
    // for pipes and devices, whose length is not known ahead.
    std::optional<std::uint64_t> regular_file_size() const;

private:
    explicit InputFile(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace lumek
