// The page's content security policy: the program's four directives, and the
// shell's completion of them each time it serves a page.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace lumek {

// "default-src 'self'; style-src 'self' 'unsafe-inline';
//  script-src 'self' 'wasm-unsafe-eval'; connect-src 'self' ipc: <ipc origin>"
std::string base_content_security_policy(std::string_view ipc_origin);

// The policy sent with a page: the page's script hashes added to script-src
// and 'nonce-<style nonce>' to style-src. A directive the policy lacks is
// added with default-src's sources, so the addition never narrows what the
// policy already allowed.
std::string complete_content_security_policy(std::string_view policy,
                                             std::span<const std::string_view> script_hashes,
                                             std::string_view style_nonce);

// The page with the style nonce placeholder (nonce="LUMEK_STYLE_NONCE") of its
// <style> start tags given the served nonce. Nothing else is touched: the
// inline script's text, which the policy admits by its hash, stays byte for
// byte as built.
std::string put_style_nonce(std::string_view page, std::string_view style_nonce);

inline constexpr std::string_view kStyleNoncePlaceholder = "LUMEK_STYLE_NONCE";

}  // namespace lumek
