// How License Manager is reached and how long its answers are waited for.
// The endpoint is the build's (the program's start passes it); the time-outs
// are fixed, and shorter only in tests.
#pragma once

#include <chrono>
#include <string>

namespace lumek {

struct LicenseManagerSettings {
    std::string endpoint;  // a ws:// address with an IP literal host: "ws://127.0.0.1:47101"
    std::chrono::nanoseconds connect_timeout = std::chrono::seconds(3);
    std::chrono::nanoseconds status_reply_timeout = std::chrono::seconds(3);
    std::chrono::nanoseconds attest_reply_timeout = std::chrono::seconds(330);
};

}  // namespace lumek
