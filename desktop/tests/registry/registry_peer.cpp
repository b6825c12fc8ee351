#include "registry_peer.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace lumek::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumek-registry-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

bool run_program(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto args = argv_pointers(argv);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    const int status = wait_for(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TestCertificates::TestCertificates(const std::filesystem::path& folder) {
    ca = folder / "ca.pem";
    const auto ca_key = folder / "ca.key";
    server_cert = folder / "server.pem";
    server_key = folder / "server.key";
    wrong_name_cert = folder / "wrong-name.pem";
    wrong_name_key = folder / "wrong-name.key";
    const std::string openssl = LUMEK_OPENSSL;
    auto check = [](bool ok, const char* step) {
        if (!ok) throw std::runtime_error(std::string("openssl failed: ") + step);
    };
    check(run_program({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", ca_key.string(), "-out", ca.string(), "-days", "2", "-subj", "/CN=LUMEK test authority",
                       "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"}),
          "authority");
    auto issue = [&](const std::filesystem::path& cert, const std::filesystem::path& key, const std::string& names,
                     const std::string& stem) {
        const auto request = folder / (stem + ".csr");
        const auto extensions = folder / (stem + ".ext");
        std::ofstream(extensions) << "subjectAltName=" << names << "\nbasicConstraints=CA:FALSE\n"
                                  << "extendedKeyUsage=serverAuth\n";
        check(run_program({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", key.string(), "-out", request.string(), "-subj", "/CN=" + stem}),
              "server request");
        check(run_program({openssl, "x509", "-req", "-in", request.string(), "-CA", ca.string(), "-CAkey",
                           ca_key.string(), "-CAcreateserial", "-out", cert.string(), "-days", "2", "-extfile",
                           extensions.string()}),
              "server certificate");
    };
    issue(server_cert, server_key, "DNS:localhost,IP:127.0.0.1", "server");
    issue(wrong_name_cert, wrong_name_key, "DNS:registry.other.example", "wrong-name");
}

RegistryPeer::RegistryPeer(const Options& options) {
    // A peer that died must fail the test, not kill the test program.
    ::signal(SIGPIPE, SIG_IGN);
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {LUMEK_NODE, LUMEK_REGISTRY_PEER};
    if (!options.tls_cert.empty())
        argv.insert(argv.end(), {"--tls-cert", options.tls_cert.string(), "--tls-key", options.tls_key.string()});
    if (!options.seed_base64.empty()) argv.insert(argv.end(), {"--seed", options.seed_base64});

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    auto args = argv_pointers(argv);
    const int spawned = ::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    to_peer_ = in_pipe[1];
    from_peer_ = out_pipe[0];
    if (spawned != 0) throw std::runtime_error("could not start the test registry");

    const auto ready = nlohmann::json::parse(read_line());
    url_ = ready.at("url");
    public_key_ = ready.at("public_key");
}

RegistryPeer::~RegistryPeer() {
    if (to_peer_ >= 0) ::close(to_peer_);  // the peer ends when its input closes
    if (from_peer_ >= 0) ::close(from_peer_);
    if (pid_ > 0) wait_for(pid_);
}

std::string RegistryPeer::read_line() {
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        char buffer[4096];
        const ssize_t got = ::read(from_peer_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw std::runtime_error("the test registry ended");
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

nlohmann::json RegistryPeer::control(const nlohmann::json& command) {
    const std::string line = command.dump() + "\n";
    for (std::size_t sent = 0; sent < line.size();) {
        const ssize_t n = ::write(to_peer_, line.data() + sent, line.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the test registry does not listen");
        sent += static_cast<std::size_t>(n);
    }
    auto answer = nlohmann::json::parse(read_line());
    if (!answer.value("ok", false)) throw std::runtime_error("test registry: " + answer.value("error", answer.dump()));
    return answer;
}

nlohmann::json RegistryPeer::register_attestation(const nlohmann::json& registration) {
    return control({{"op", "register"}, {"registration", registration}}).at("attestation");
}

void RegistryPeer::script(const nlohmann::json& replies) { control({{"op", "script"}, {"replies", replies}}); }

nlohmann::json RegistryPeer::requests() { return control({{"op", "requests"}}).at("requests"); }

}  // namespace lumek::testing
