// Our test registry (tests/peers/registry) as a child process on loopback,
// steered over its standard input and output; and the throwaway certificates
// for running it over HTTPS.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumek::testing {

// A folder of its own under the system's temporary folder, removed with it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs a program with these arguments (no shell) and waits; true on exit code 0.
bool run_program(const std::vector<std::string>& argv);

// A certificate authority and two server certificates it signed: one for
// 127.0.0.1 and localhost, one for another name only.
struct TestCertificates {
    explicit TestCertificates(const std::filesystem::path& folder);
    std::filesystem::path ca;
    std::filesystem::path server_cert, server_key;
    std::filesystem::path wrong_name_cert, wrong_name_key;
};

class RegistryPeer {
public:
    struct Options {
        std::filesystem::path tls_cert, tls_key;  // empty: plain http
        std::string seed_base64;                  // empty: a fresh key
    };
    RegistryPeer() : RegistryPeer(Options{}) {}
    explicit RegistryPeer(const Options& options);
    ~RegistryPeer();
    RegistryPeer(const RegistryPeer&) = delete;
    RegistryPeer& operator=(const RegistryPeer&) = delete;

    const std::string& url() const { return url_; }  // "http://127.0.0.1:PORT"
    const std::string& public_key() const { return public_key_; }

    // One control line and its answer; throws when the peer refuses it.
    nlohmann::json control(const nlohmann::json& command);

    nlohmann::json register_attestation(const nlohmann::json& registration);
    void script(const nlohmann::json& replies);
    nlohmann::json requests();

private:
    std::string read_line();

    pid_t pid_ = -1;
    int to_peer_ = -1;
    int from_peer_ = -1;
    std::string pending_;
    std::string url_;
    std::string public_key_;
};

}  // namespace lumek::testing
