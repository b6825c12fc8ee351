// Placeholder until the registry client lands.
#include "lib/commands.hpp"

namespace lumek {
boost::asio::awaitable<void> lookup_command(Invocation invocation, RegistrySettings) {
    std::move(invocation.resolver).reject("lookup is not built yet");
    co_return;
}
}  // namespace lumek
