#include "license_manager_peer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <stdexcept>

namespace lumek::testing {

LicenseManagerPeer::LicenseManagerPeer(const nlohmann::json& script)
    : process_({LUMEK_NODE, LUMEK_LICENSE_MANAGER_PEER, "--script", script.dump()}) {
    const auto listening = process_.next_event(std::chrono::seconds(20));
    if (!listening || listening->value("event", "") != "listening")
        throw std::runtime_error("the License Manager peer did not start listening");
    port_ = listening->at("port").get<int>();
}

nlohmann::json LicenseManagerPeer::next_connection(std::chrono::milliseconds wait) {
    const auto event = process_.next_event(wait);
    if (!event) {
        ADD_FAILURE() << "the peer reported no ended connection";
        return nullptr;
    }
    return *event;
}

std::string unused_endpoint() {
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor(context, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = acceptor.local_endpoint().port();
    acceptor.close();
    return "ws://127.0.0.1:" + std::to_string(port);
}

LicenseManagerSettings settings_for(const std::string& endpoint) {
    LicenseManagerSettings settings = built_in_settings().license_manager;
    settings.endpoint = endpoint;
    return settings;
}

}  // namespace lumek::testing
