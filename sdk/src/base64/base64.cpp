/*
 * Encodes bytes as standard base64 text with '=' padding, and decodes such text strictly,
 * accepting only the one text the encoder would produce. Both directions share one alphabet. A
 * reverse table built at compile time maps every byte value to its 6-bit index, or to -1 outside
 * the alphabet. Decoding gives nullopt on a bad length, an unknown character, misplaced padding or
 * nonzero leftover bits.
 */
#include "lumek/base64.hpp"

#include <array>

namespace lumek {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every entry starts at -1 and only the 64 alphabet characters get an index, so '=' is refused
// wherever a data character is expected.
constexpr std::array<std::int8_t, 256> make_reverse() {
    std::array<std::int8_t, 256> table{};
    for (auto& entry : table) entry = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr std::array<std::int8_t, 256> kReverse = make_reverse();

}  // namespace

std::string encode_base64(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                    (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back(kAlphabet[group & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte fills the first index and 2 bits of the second, giving two characters plus
    // "=="; two bytes give three characters plus "=".
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.append("==");
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out.push_back(kAlphabet[(group >> 18) & 63]);
        out.push_back(kAlphabet[(group >> 12) & 63]);
        out.push_back(kAlphabet[(group >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        padding = 1;
        // Nonempty text here is at least 4 long, so size - 2 is in range; a third '=' from the end
        // counts as data and is refused below.
        if (text[text.size() - 2] == '=') padding = 2;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t data_chars = last ? 4 - padding : 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            std::int8_t v = 0;
            if (k < data_chars) {
                v = kReverse[static_cast<unsigned char>(c)];
                if (v < 0) return std::nullopt;
            } else if (c != '=') {
                return std::nullopt;
            }
            // Padding positions shift in 0, so the group stays aligned as 24 bits: 2 data
            // characters yield 1 byte, 3 yield 2.
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        if (data_chars >= 3) out.push_back(static_cast<std::uint8_t>(group >> 8));
        if (data_chars == 4) out.push_back(static_cast<std::uint8_t>(group));
        // The unused low bits of the last character must be zero, or two
        // different texts would decode to the same bytes.
        if (data_chars == 2 && (group & 0xFFFF) != 0) return std::nullopt;
        if (data_chars == 3 && (group & 0xFF) != 0) return std::nullopt;
    }
    return out;
}

}  // namespace lumek
