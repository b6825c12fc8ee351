// The program's settings. All of them are built in (there is no configuration
// file, variable or option); they are passed down as values so that tests can
// point a command at their own peers, keys and shorter time-outs.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace lumek {

struct RegistrySettings {
    std::string base_address;        // absolute http(s) address, no trailing slash
    std::string public_key_base64;   // the registry's Ed25519 key, 44 characters
};

struct LicenseManagerSettings {
    std::string endpoint;  // "ws://127.0.0.1:47101"
    std::chrono::nanoseconds connect_timeout = std::chrono::seconds(3);
    std::chrono::nanoseconds status_reply_timeout = std::chrono::seconds(3);
    std::chrono::nanoseconds attest_reply_timeout = std::chrono::seconds(330);
};

struct CommandSettings {
    RegistrySettings registry;
    LicenseManagerSettings license_manager;
    std::uint64_t read_audio_limit = std::uint64_t{1} << 30;  // 1 GiB
};

// The values this build was configured with.
CommandSettings built_in_settings();

}  // namespace lumek
