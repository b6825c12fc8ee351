// A scripted License Manager for one test, and the glue that runs a License
// Manager call to its end on a private io_context.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "lib/invocation.hpp"
#include "lib/settings.hpp"
#include "peer_process.hpp"

namespace lumek::testing {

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

// An endpoint on which nothing listens (a port just bound and released).
std::string unused_endpoint();

// Settings as built in, aimed at `endpoint`.
LicenseManagerSettings settings_for(const std::string& endpoint);

template <class T>
T run_to_end(boost::asio::awaitable<T> task) {
    boost::asio::io_context context;
    std::optional<T> result;
    boost::asio::co_spawn(
        context, [&]() -> boost::asio::awaitable<void> { result.emplace(co_await std::move(task)); },
        [](std::exception_ptr failure) {
            if (failure) std::rethrow_exception(failure);
        });
    context.run();
    return std::move(*result);
}

inline void run_to_end(boost::asio::awaitable<void> task) {
    boost::asio::io_context context;
    boost::asio::co_spawn(context, std::move(task), [](std::exception_ptr failure) {
        if (failure) std::rethrow_exception(failure);
    });
    context.run();
}

// The Answer that a command gave through the resolver it was handed.
struct CapturedAnswer {
    std::optional<Answer> answer;
    InvokeResolver resolver() {
        return InvokeResolver([this](Answer a) { answer = std::move(a); });
    }
};

}  // namespace lumek::testing
