// Where an HTTP request goes: an absolute address taken apart for connecting
// and for the request line, the next address of a redirect, and the rule that
// plain http reaches this machine only. Pure functions, no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumek {

// One request's address.
struct HttpTarget {
    std::string address;  // as error texts name it
    bool tls = false;
    std::string host;  // a name, or an address literal without brackets
    bool host_is_name = false;
    std::string port;  // the explicit one, else "443" or "80"
    std::string host_header;
    std::string request_target;  // path ("/" when empty) and query, no fragment

    bool operator==(const HttpTarget&) const = default;
};

// Nothing when the address is not absolute with a host, is not https, or is
// plain http to a host that is not a loopback one. An address whose path does
// not begin with "/" is refused: Boost.URL 1.81 ends the authority after a
// leading IPv4 address ("http://127.0.0.1.example/" would reach 127.0.0.1).
std::optional<HttpTarget> parse_http_target(std::string_view address);

// The target a Location header names, resolved against the address that sent
// it, under the same rules; nothing when it cannot be followed, and nothing
// for plain http after https, whatever the host.
std::optional<HttpTarget> redirect_target(const HttpTarget& from, std::string_view location);

// 301, 302, 303, 307 and 308.
bool is_redirect(unsigned status);

// Whether a redirect turns the request into a GET without body, as browsers
// do: after a 303, and after a 301 or 302 that answered a POST.
bool redirect_drops_body(unsigned status, bool was_post);

// Whether the host of an absolute address is a loopback one, the only hosts
// reached over plain http: 127.0.0.0/8, ::1 and "localhost" (any case, with
// or without the final dot).
bool address_has_loopback_host(std::string_view address);

}  // namespace lumek
