/*
 * Parses text of the form major.minor.patch[-pre-release][+build] into a SemanticVersion. Every
 * failure message quotes the whole input. The build part is cut off at the first '+', then the
 * pre-release at the first '-' of what remains. The three numbers are read next, and the
 * identifier lists are checked only after the numbers succeed.
 */
#include "app/version.hpp"

#include <charconv>

namespace lumek {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view text) {
    for (char c : text) {
        if (!is_digit(c)) return false;
    }
    // The emptiness check means an empty number or identifier never counts as all digits.
    return !text.empty();
}

Result<std::uint64_t> read_number(std::string_view part, std::string_view text, const char* what) {
    if (!all_digits(part)) return fail("invalid version \"" + std::string(text) + "\": the " + what + " number is missing or not a number");
    // A lone "0" is accepted, but "01" is rejected.
    if (part.size() > 1 && part[0] == '0') return fail("invalid version \"" + std::string(text) + "\": the " + what + " number has a leading zero");
    std::uint64_t value = 0;
    // from_chars reports result_out_of_range above 18446744073709551615, and that case is turned
    // into the "too large" message.
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size()) {
        return fail("invalid version \"" + std::string(text) + "\": the " + what + " number is too large");
    }
    return value;
}

Result<std::vector<std::string>> read_identifiers(std::string_view part, std::string_view text, bool pre_release) {
    std::vector<std::string> identifiers;
    const char* what = pre_release ? "pre-release" : "build";
    while (true) {
        // Splits on dots one identifier at a time. An empty piece, as in "1.0.0-a..b" or a
        // trailing dot, fails on the next check.
        std::size_t dot = part.find('.');
        std::string_view id = part.substr(0, dot);
        if (id.empty()) return fail("invalid version \"" + std::string(text) + "\": an empty " + what + " identifier");
        for (char c : id) {
            if (!is_identifier_char(c)) return fail("invalid version \"" + std::string(text) + "\": a " + what + " identifier holds an unexpected character");
        }
        // Leading zeros are refused only in numeric pre-release identifiers, so build "+007"
        // passes while "-007" fails.
        if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') {
            return fail("invalid version \"" + std::string(text) + "\": a numeric pre-release identifier has a leading zero");
        }
        identifiers.emplace_back(id);
        if (dot == std::string_view::npos) return identifiers;
        part.remove_prefix(dot + 1);
    }
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    std::string_view rest = text;
    std::string_view build_part, pre_part;
    bool has_build = false, has_pre = false;
    // The '+' is split first, so a '-' inside the build part stays there. For "1.2.3-rc.1+exp-7",
    // build is "exp-7", pre-release is "rc.1" and the rest is "1.2.3".
    if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        build_part = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        has_build = true;
    }
    if (std::size_t minus = rest.find('-'); minus != std::string_view::npos) {
        pre_part = rest.substr(minus + 1);
        rest = rest.substr(0, minus);
        has_pre = true;
    }

    SemanticVersion version;
    std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
    const char* names[] = {"major", "minor", "patch"};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = rest.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) {
            return fail("invalid version \"" + std::string(text) + "\": expected three numbers separated by dots");
        }
        auto number = read_number(rest.substr(0, dot), text, names[i]);
        if (!number) return fail(number.error());
        *numbers[i] = *number;
        // After patch, rest is cleared, because nothing may follow it once the suffixes are cut
        // away.
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
    }
    if (has_pre) {
        auto ids = read_identifiers(pre_part, text, true);
        if (!ids) return fail(ids.error());
        version.pre_release = std::move(ids).value();
    }
    if (has_build) {
        auto ids = read_identifiers(build_part, text, false);
        if (!ids) return fail(ids.error());
        version.build = std::move(ids).value();
    }
    return version;
}

}  // namespace lumek
