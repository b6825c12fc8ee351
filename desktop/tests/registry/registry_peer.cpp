/*
 * Runs the external programs the registry tests need. run_program starts a program directly,
 * silences its output and reports whether it exited with code 0. TestCertificates uses run_program
 * to drive the openssl command line, which writes an authority and two certificates signed by it
 * into a given folder. RegistryPeer starts the peer through PeerProcess, with arguments built from
 * its Options, and reads the first event for the url and public key. After that it trades one JSON
 * control line for one answer, and throws if the peer stays silent, ends or refuses.
 */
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

// Passed to posix_spawn so the child inherits this process's environment unchanged.
extern char** environ;

namespace lumek::test {

namespace {

// The pointers point into the strings of argv, so argv must stay alive and unchanged until
// posix_spawn has used them; {"a","b"} gives three pointers, the last one null as exec-style calls
// require.
std::vector<char*> argv_pointers(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// A signal arriving during the wait makes waitpid fail with EINTR, so the wait is simply retried;
// the raw status is returned for the WIF macros.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

// posix_spawn does not search PATH, so argv[0] must be a usable path; stdin is inherited while
// stdout and stderr go to /dev/null to keep tool chatter out of test output. A failed spawn, a
// nonzero exit and death by a signal all give false.
bool run_program(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto args = argv_pointers(argv);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The file actions are only read during the spawn itself, so they can be released before
    // waiting.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    const int status = wait_for(pid);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// File names are fixed, so two instances built on the same folder overwrite each other; any
// failing openssl step throws runtime_error naming that step.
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
    // A self-signed authority with an unencrypted (-nodes) P-256 key, valid for two days, marked
    // as a CA that may only sign certificates.
    check(run_program({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", ca_key.string(), "-out", ca.string(), "-days", "2", "-subj", "/CN=LUMEK test authority",
                       "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"}),
          "authority");
    // Writes an extension file, makes a key and a signing request, then has the authority sign it;
    // stem names the .csr and .ext files and the subject CN, and -CAcreateserial leaves a serial
    // file next to the authority.
    auto issue = [&](const std::filesystem::path& cert, const std::filesystem::path& key, const std::string& names,
                     const std::string& stem) {
        const auto request = folder / (stem + ".csr");
        const auto extensions = folder / (stem + ".ext");
        // The ofstream is a temporary, so it is flushed and closed at the end of this statement,
        // before openssl reads the file.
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

namespace {

// Flags are added only for options that differ from the defaults, e.g. a TLS pair with
// reply_delay_ms 250 gives: node, peer, --tls-cert C --tls-key K --reply-delay-ms 250; tls_key is
// passed only when tls_cert is set.
std::vector<std::string> peer_command(const RegistryPeer::Options& options) {
    std::vector<std::string> argv = {LUMEK_NODE, LUMEK_REGISTRY_PEER};
    if (!options.tls_cert.empty())
        argv.insert(argv.end(), {"--tls-cert", options.tls_cert.string(), "--tls-key", options.tls_key.string()});
    if (!options.seed_base64.empty()) argv.insert(argv.end(), {"--seed", options.seed_base64});
    if (options.reply_delay_ms > 0) argv.insert(argv.end(), {"--reply-delay-ms", std::to_string(options.reply_delay_ms)});
    if (options.close_after_reply) argv.push_back("--close-after-reply");
    return argv;
}

// The peer answers at once; the bound only keeps a broken one from hanging
// the test.
constexpr std::chrono::seconds kAnswerWait{60};

}  // namespace

// Blocks until the first event, which must be the ready event; a missing url or public_key field
// throws from json::at.
RegistryPeer::RegistryPeer(const Options& options) : process_(peer_command(options)) {
    const auto ready = process_.next_event(kAnswerWait);
    if (!ready) throw std::runtime_error("the test registry did not start");
    url_ = ready->at("url");
    public_key_ = ready->at("public_key");
}

// Strict lockstep: every command is followed by reading exactly one answer, so nothing else may
// read events from process_ in between. An answer without "ok": true throws, e.g.
// {"ok":false,"error":"x"} gives "test registry: x", and an answer with no error text has its
// whole JSON quoted instead.
nlohmann::json RegistryPeer::control(const nlohmann::json& command) {
    if (!process_.send(command)) throw std::runtime_error("the test registry does not listen");
    auto answer = process_.next_event(kAnswerWait);
    if (!answer) throw std::runtime_error("the test registry ended");
    if (!answer->value("ok", false)) throw std::runtime_error("test registry: " + answer->value("error", answer->dump()));
    return *answer;
}

nlohmann::json RegistryPeer::register_attestation(const nlohmann::json& registration) {
    // json::at throws if the peer's answer lacks "attestation".
    return control({{"op", "register"}, {"registration", registration}}).at("attestation");
}

// The answer is dropped; only its "ok" matters, and control checks that.
void RegistryPeer::script(const nlohmann::json& replies) { control({{"op", "script"}, {"replies", replies}}); }

nlohmann::json RegistryPeer::requests() { return control({{"op", "requests"}}).at("requests"); }

}  // namespace lumek::test
