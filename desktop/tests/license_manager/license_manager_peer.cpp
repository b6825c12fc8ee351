/*
 * Runs a scripted License Manager peer as a child process and reads its first event to learn its
 * port. It then returns each later event as the record of one ended connection. `settings_for`
 * builds default settings aimed at an endpoint.
 */
#include "license_manager_peer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <stdexcept>

namespace lumek::test {

LicenseManagerPeer::LicenseManagerPeer(const nlohmann::json& script)
    : process_({LUMEK_NODE, LUMEK_LICENSE_MANAGER_PEER, "--script", script.dump()}) {
    // The first event must be "listening" with a port. Without one, or if 20 seconds pass first,
    // construction throws and no peer object exists.
    const auto listening = process_.next_event(std::chrono::seconds(20));
    if (!listening || listening->value("event", "") != "listening")
        throw std::runtime_error("the License Manager peer did not start listening");
    port_ = listening->at("port").get<int>();
}

nlohmann::json LicenseManagerPeer::next_connection(std::chrono::milliseconds wait) {
    const auto event = process_.next_event(wait);
    if (!event) {
        // This records a non-fatal gtest failure and returns JSON null, so the calling test
        // continues and any later field lookups see null.
        ADD_FAILURE() << "the peer reported no ended connection";
        return nullptr;
    }
    return *event;
}

LicenseManagerSettings settings_for(const std::string& endpoint) {
    LicenseManagerSettings settings;
    settings.endpoint = endpoint;
    return settings;
}

}  // namespace lumek::test
