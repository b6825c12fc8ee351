// Our test registry (tests/peers/registry) as a child process on loopback,
// steered over its standard input and output; and the throwaway certificates
// for running it over HTTPS.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peer_process.hpp"
#include "temp_dir.hpp"

namespace lumek::test {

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
        int reply_delay_ms = 0;                   // before every reply
        bool close_after_reply = false;           // drop each connection once a reply is out, unannounced
    };
    RegistryPeer() : RegistryPeer(Options{}) {}
    explicit RegistryPeer(const Options& options);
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
    PeerProcess process_;
    std::string url_;
    std::string public_key_;
};

}  // namespace lumek::test
