// Files, folders and pipes that a test makes for itself and removes after.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

namespace lumek::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumek-commands-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    std::string path(std::string_view name) const { return (path_ / name).string(); }

    std::string write(std::string_view name, std::string_view content) const {
        const std::string target = path(name);
        std::ofstream(target, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
        return target;
    }

    // A file of `length` bytes that takes no disk: a hole, then `last` as its
    // final byte.
    std::string sparse(std::string_view name, std::uint64_t length, char last) const {
        const std::string target = path(name);
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
        EXPECT_EQ(::pwrite(fd, &last, 1, static_cast<off_t>(length - 1)), 1);
        ::close(fd);
        return target;
    }

    std::string folder(std::string_view name) const {
        const std::string target = path(name);
        std::filesystem::create_directory(target);
        return target;
    }

    // A named pipe: whoever reads it waits until feed() writes and closes it.
    std::string pipe(std::string_view name) const {
        const std::string target = path(name);
        EXPECT_EQ(::mkfifo(target.c_str(), 0600), 0);
        return target;
    }

private:
    std::filesystem::path path_;
};

// Waits for the pipe's reader to open it, then writes `content` and closes it.
inline void feed(const std::string& pipe, std::string_view content) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int fd = -1;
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
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
}

}  // namespace lumek::testing
