/*
 * Fills a CommandSettings from the built_in constants: the registry address, the registry key and
 * the License Manager endpoint. Every other field keeps its declared default.
 */
#include "core/settings.hpp"

#include "core/built_in_settings.hpp"

namespace lumek {

CommandSettings built_in_settings() {
    CommandSettings settings;
    settings.registry.base_address = built_in::kRegistryBase;
    settings.registry.public_key_base64 = built_in::kRegistryPublicKey;
    settings.license_manager.endpoint = built_in::kLicenseManagerEndpoint;
    return settings;
}

}  // namespace lumek
