// Placeholder until the License Manager exchange lands.
#include "lib/commands.hpp"

namespace lumek {
boost::asio::awaitable<void> manager_command(InvokeResolver resolver, LicenseManagerSettings) {
    std::move(resolver).resolve_json(R"({"error":"not built yet","running":false})");
    co_return;
}
boost::asio::awaitable<void> register_command(Invocation invocation, LicenseManagerSettings) {
    std::move(invocation.resolver).reject("register is not built yet");
    co_return;
}
}  // namespace lumek
