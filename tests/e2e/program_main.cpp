// The program as the end-to-end test runs it: the same start-up, with the
// addresses of the test services its launcher started and the test
// registry's key. The program users run reads no arguments.
//
//   lumek-fingerprint-e2e <registry base address> <License Manager endpoint>
#include <cstdio>

#include "app/run_app.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <registry base address> <License Manager endpoint>\n", argv[0]);
        return 2;
    }
    lumek::CommandSettings settings;
    settings.registry = {argv[1], LUMEK_E2E_REGISTRY_PUBLIC_KEY};
    settings.license_manager.endpoint = argv[2];
    lumek::run_app(std::move(settings));
}
