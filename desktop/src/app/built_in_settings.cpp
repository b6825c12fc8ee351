/*
 * Fills the registry's base address and public key and License Manager's endpoint from build
 * constants, and leaves every other setting at its default.
 */
#include "app/built_in_settings.hpp"

#include "app/configured_services.hpp"

namespace lumek {

CommandSettings built_in_settings() {
    CommandSettings settings;
    settings.registry.base_address = configured::kRegistryBase;
    settings.registry.public_key_base64 = configured::kRegistryPublicKey;
    settings.license_manager.endpoint = configured::kLicenseManagerEndpoint;
    return settings;
}

}  // namespace lumek
