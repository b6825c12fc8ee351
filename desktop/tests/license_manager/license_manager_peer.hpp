// A scripted License Manager for one test.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/invocation.hpp"
#include "license_manager/license_manager_settings.hpp"
#include "peer_process.hpp"
#include "run_to_end.hpp"
#include "unused_endpoint.hpp"

namespace lumek::test {

// Starts the peer with `script` (see tests/peers/license-manager/scripted.mjs)
// and waits until it listens.
class LicenseManagerPeer {
public:
    explicit LicenseManagerPeer(const nlohmann::json& script);

    std::string endpoint() const { return "ws://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    // What the peer saw on its next connection that ended: the handshake
    // request and every frame received. Fails the test if none comes.
    nlohmann::json next_connection(std::chrono::milliseconds wait = std::chrono::seconds(10));

private:
    PeerProcess process_;
    int port_ = 0;
};

// The fixed time-outs, aimed at `endpoint`.
LicenseManagerSettings settings_for(const std::string& endpoint);

// The Answer that a command gave through the resolver it was handed.
struct CapturedAnswer {
    std::optional<Answer> answer;
    InvokeResolver resolver() {
        return InvokeResolver([this](Answer a) { answer = std::move(a); });
    }
};

}  // namespace lumek::test
