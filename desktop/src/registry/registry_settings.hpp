// Where the registry is and the key its registrations are signed with. The
// program's start passes the values its build was configured with; tests
// point a lookup at a registry of their own.
#pragma once

#include <string>

namespace lumek {

struct RegistrySettings {
    std::string base_address;       // absolute http(s) address, no trailing slash
    std::string public_key_base64;  // the registry's Ed25519 key, 44 characters
};

}  // namespace lumek
