/*
 * Runs a test peer with its standard input and output each on a pipe. The constructor spawns it,
 * send writes one JSON line to it, and next_event returns one parsed line per call, keeping any
 * extra bytes read in pending_ for later calls. The destructor closes the peer's input first, then
 * sends SIGTERM and waits for it, then closes its output.
 */
#include "peer_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace lumek::test {

PeerProcess::PeerProcess(const std::vector<std::string>& argv) {
    // A peer that died must fail the test, not kill the test program.
    ::signal(SIGPIPE, SIG_IGN);
    int to_peer[2];
    int from_peer[2];
    // O_CLOEXEC keeps the pipes' ends out of the peer; the two duplicated onto its standard
    // streams lose that flag through dup2, so the peer holds only those.
    if (pipe2(to_peer, O_CLOEXEC) != 0 || pipe2(from_peer, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_peer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_peer[1], STDOUT_FILENO);

    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_peer[0]);
    close(from_peer[1]);
    input_ = to_peer[1];
    output_ = from_peer[0];
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(spawned));
    }
}

PeerProcess::~PeerProcess() {
    // Closing input first lets a peer that ends on end of input do so; waitpid reaps it so no
    // zombie is left.
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) close(output_);
}

std::optional<nlohmann::json> PeerProcess::next_event(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
            std::string line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            // A malformed line makes parse throw out of next_event.
            return nlohmann::json::parse(line);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The time left is recomputed each pass, so slowly arriving partial lines still stop at
        // the original deadline.
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{output_, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t got = read(output_, chunk, sizeof chunk);
        // A read of 0 means the peer closed its output.
        if (got <= 0) return std::nullopt;
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

bool PeerProcess::send(const nlohmann::json& value) {
    const std::string line = value.dump() + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t n = write(input_, line.data() + sent, line.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        // With SIGPIPE ignored, writing to a peer that has gone fails here instead of ending the
        // program.
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace lumek::test
