// A folder of a test's own under the system's temporary folder, with the
// files, folders and pipes the test makes in it; removed with everything in
// it when the TempDir goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumek::test {

class TempDir {
public:
    // Throws std::runtime_error when the folder cannot be made.
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return root_; }
    std::string path(std::string_view name) const { return (root_ / name).string(); }

    // Each gives the path of what it made. Failures fail the test.
    std::string write(std::string_view name, std::string_view content) const;
    std::string write(std::string_view name, const std::vector<std::uint8_t>& bytes) const;
    // A file of `length` bytes that takes no disk: a hole, then `last` as its
    // final byte.
    std::string sparse(std::string_view name, std::uint64_t length, char last) const;
    std::string folder(std::string_view name) const;
    // A named pipe: whoever reads it waits until feed() writes and closes it.
    std::string pipe(std::string_view name) const;

private:
    std::filesystem::path root_;
};

// Waits (up to a minute) for the pipe's reader to open it, then writes
// `content` and closes it.
void feed(const std::string& pipe, std::string_view content);

}  // namespace lumek::test
