/*
 * Rewrites bytes as valid UTF-8 in one left-to-right pass: each well-formed sequence is copied as
 * it is, and each maximal ill-formed prefix is replaced by one kReplacement, with the walk
 * resuming just after that prefix.
 */
#include "analysis/utf8_lossy.hpp"

#include <cstdint>

namespace lumek {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at bytes[at], or 0 with
// `consumed` set to the length of the maximal ill-formed prefix to replace.
std::size_t well_formed_length(std::string_view bytes, std::size_t at, std::size_t& consumed) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[at + k]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    // Four leads narrow the second byte's range, ruling out overlong forms (E0, F0), surrogates
    // (ED) and code points past U+10FFFF (F4).
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        consumed = 1;
        return 0;
    }
    std::size_t k = 1;
    for (; k < length && at + k < bytes.size(); ++k) {
        const std::uint8_t next = byte(k);
        const bool fits = k == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!fits) break;
    }
    if (k == length) return length;
    // consumed is the lead plus the bytes that fit: E2 82 at the input's end gives 2, so one
    // replacement; E0 80 gives 1, and 80 is then replaced on its own.
    consumed = k;
    return 0;
}

}  // namespace

std::string to_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = well_formed_length(bytes, at, consumed);
        if (length > 0) {
            out.append(bytes.substr(at, length));
            at += length;
        } else {
            out.append(kReplacement);
            at += consumed;
        }
    }
    return out;
}

}  // namespace lumek
