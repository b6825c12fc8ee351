/*
 * Parses absolute addresses with Boost.URL and applies the rule that plain http reaches only
 * loopback hosts. parse_address does the shared parse and path check, and is_loopback classifies
 * the host. parse_http_target builds an HttpTarget from both. redirect_target resolves a Location
 * against the sending target's address and passes the result back through parse_http_target, so
 * redirects obey the same scheme and loopback rules as first requests. Nothing is kept between
 * calls.
 */
#include "registry/http_address.hpp"

#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

namespace lumek {
namespace {

namespace urls = boost::urls;

std::optional<urls::url_view> parse_address(std::string_view address) {
    const auto parsed = urls::parse_uri(address);
    // Without an authority there is no host to connect to, so addresses such as "urn:x" or
    // "mailto:a@b" are refused here.
    if (!parsed || !parsed->has_authority()) return std::nullopt;
    const auto path = parsed->encoded_path();
    // An empty path passes; parse_http_target later sends it as "/".
    if (!path.empty() && path.front() != '/') return std::nullopt;
    return *parsed;
}

bool is_loopback(const urls::url_view& url) {
    switch (url.host_type()) {
        case urls::host_type::ipv4:
            return url.host_ipv4_address().to_bytes()[0] == 127;
        case urls::host_type::ipv6:
            return url.host_ipv6_address().is_loopback();
        case urls::host_type::name: {
            std::string name = url.host_name();
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            // Only one final dot is dropped: "LocalHost." becomes "localhost", but "localhost.."
            // keeps a dot and is refused.
            if (!name.empty() && name.back() == '.') name.pop_back();
            return name == "localhost";
        }
        default:
            return false;
    }
}

}  // namespace

std::optional<HttpTarget> parse_http_target(std::string_view address) {
    const auto parsed = parse_address(address);
    if (!parsed) return std::nullopt;
    const urls::url_view url = *parsed;

    HttpTarget target;
    target.address = std::string(address);
    if (url.scheme_id() == urls::scheme::https) {
        target.tls = true;
    } else if (url.scheme_id() != urls::scheme::http || !is_loopback(url)) {
        // Plain http would let anyone on the way read and change the replies;
        // it is used only to reach this machine.
        return std::nullopt;
    }
    switch (url.host_type()) {
        case urls::host_type::name:
            target.host = url.host_name();
            target.host_is_name = true;
            break;
        case urls::host_type::ipv4:
        case urls::host_type::ipv6:
            // For IPv6 this gives the literal without brackets, as the resolver takes it. The Host
            // header below keeps the brackets through encoded_host, e.g. "[::1]".
            target.host = url.host_address();
            break;
        default:
            return std::nullopt;
    }
    if (target.host.empty()) return std::nullopt;
    const bool explicit_port = url.has_port() && !url.port().empty();
    target.port = explicit_port ? std::string(url.port()) : (target.tls ? "443" : "80");
    target.host_header = std::string(url.encoded_host());
    if (explicit_port) target.host_header += ":" + target.port;
    target.request_target = url.encoded_path().empty() ? "/" : std::string(url.encoded_path());
    if (url.has_query()) target.request_target += "?" + std::string(url.encoded_query());
    return target;
}

std::optional<HttpTarget> redirect_target(const HttpTarget& from, std::string_view location) {
    const auto base = parse_address(from.address);
    const auto reference = urls::parse_uri_reference(location);
    if (!base || !reference) return std::nullopt;
    urls::url next;
    if (!urls::resolve(*base, *reference, next)) return std::nullopt;
    // Removing the fragment keeps it out of the stored address, which error texts name and the
    // next redirect resolves against.
    next.remove_fragment();
    auto target = parse_http_target(next.buffer());
    // Whatever listens on plain http could answer in the TLS server's name.
    if (target && from.tls && !target->tls) return std::nullopt;
    return target;
}

bool is_redirect(unsigned status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool redirect_drops_body(unsigned status, bool was_post) {
    // 307 and 308 always keep method and body, and a 301 or 302 after a GET has no body to drop.
    return status == 303 || (was_post && (status == 301 || status == 302));
}

bool address_has_loopback_host(std::string_view address) {
    const auto parsed = parse_address(address);
    return parsed && is_loopback(*parsed);
}

}  // namespace lumek
