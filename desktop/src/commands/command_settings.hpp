// Everything the commands are configured with: the registry's and License
// Manager's settings and read_audio's limit. All of it is built in (there is
// no configuration file, variable or option); it is passed down as a value so
// that tests can point a command at their own peers, keys and time-outs.
#pragma once

#include <cstdint>

#include "license_manager/license_manager_settings.hpp"
#include "registry/registry_settings.hpp"

namespace lumek {

struct CommandSettings {
    RegistrySettings registry;
    LicenseManagerSettings license_manager;
    std::uint64_t read_audio_limit = std::uint64_t{1} << 30;  // 1 GiB
};

}  // namespace lumek
