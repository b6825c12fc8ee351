// A test peer: a small program of ours that a test starts on loopback and
// talks to through its standard streams. The peer writes one JSON object per
// line on its standard output; it ends when its standard input closes, and is
// stopped with SIGTERM when the PeerProcess goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumek::test {

class PeerProcess {
public:
    // argv[0] is looked up on PATH. Throws std::runtime_error if it cannot start.
    explicit PeerProcess(const std::vector<std::string>& argv);
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess();

    // The next line the peer printed, parsed; nullopt if none came in time
    // or the peer ended.
    std::optional<nlohmann::json> next_event(std::chrono::milliseconds wait);

    // Writes `value` as one line to the peer's standard input; false when the
    // peer no longer reads it.
    bool send(const nlohmann::json& value);

private:
    pid_t pid_ = -1;
    int input_ = -1;   // the peer's standard input (ours to write)
    int output_ = -1;  // the peer's standard output (ours to read)
    std::string pending_;
};

}  // namespace lumek::test
