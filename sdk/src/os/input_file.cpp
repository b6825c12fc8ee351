/*
 * Wraps a read-only file descriptor that a move hands over and the destructor closes. open and
 * read_some retry on EINTR and turn any other failure into the system's error text.
 */
#include "lumek/os/input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "lumek/os/os_error.hpp"

namespace lumek {

Result<InputFile> InputFile::open(const std::string& path) {
    if (has_nul(path)) return fail(os_error_text(EINVAL));
    int fd;
    do {
        // O_CLOEXEC keeps the descriptor out of programs started through exec.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(os_error_text(errno));
    return InputFile(fd);
}

// The source is left at -1, so its destructor closes nothing.
InputFile::InputFile(InputFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> InputFile::read_some(std::span<std::uint8_t> into) {
    for (;;) {
        // A result of 0 means end of file and is passed on as it is.
        const ssize_t got = ::read(fd_, into.data(), into.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return fail(os_error_text(errno));
    }
}

std::optional<std::uint64_t> InputFile::regular_file_size() const {
    struct stat info {};
    // Pipes, devices and folders have no size to report, so they give nullopt, as a failing fstat
    // does.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace lumek
