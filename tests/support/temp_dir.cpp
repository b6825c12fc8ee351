/*
 * Makes a folder with a unique name under the system's temporary folder and removes it with its
 * contents in the destructor. The helpers create a file, a sparse file, a folder or a named pipe
 * in it by name and return its full path; feed is the writing side for those pipes.
 */
#include "temp_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace lumek::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumek-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the pattern is a mutable string.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::write(std::string_view name, std::string_view content) const {
    const std::string target = path(name);
    std::ofstream out(target, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // A failed write fails the test, but the path is still returned.
    if (!out) ADD_FAILURE() << "cannot write " << target;
    return target;
}

std::string TempDir::write(std::string_view name, const std::vector<std::uint8_t>& bytes) const {
    return write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TempDir::sparse(std::string_view name, std::uint64_t length, char last) const {
    const std::string target = path(name);
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    // ftruncate extends the empty file with a hole and the pwrite at length - 1 places the last
    // byte, so only that block takes disk.
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
    EXPECT_EQ(::pwrite(fd, &last, 1, static_cast<off_t>(length - 1)), 1);
    ::close(fd);
    return target;
}

std::string TempDir::folder(std::string_view name) const {
    const std::string target = path(name);
    std::filesystem::create_directory(target);
    return target;
}

std::string TempDir::pipe(std::string_view name) const {
    const std::string target = path(name);
    EXPECT_EQ(::mkfifo(target.c_str(), 0600), 0);
    return target;
}

void feed(const std::string& pipe, std::string_view content) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
    // Opening a FIFO for writing with O_NONBLOCK fails with ENXIO while no reader has it open, so
    // this retries every 2 ms for up to 60 s instead of blocking for good.
    while ((fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
        if (errno != ENXIO || std::chrono::steady_clock::now() > give_up) {
            ADD_FAILURE() << "no reader opened " << pipe;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    for (std::size_t done = 0; done < content.size();) {
        const ::ssize_t wrote = ::write(fd, content.data() + done, content.size() - done);
        // On a write error it stops; the reader sees the content cut short.
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
}

}  // namespace lumek::test
