#include "core/json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lumek {
namespace {

using json = nlohmann::json;

// Arrays and objects nested this deep are refused: everything that later walks
// a value (writing it, comparing it) recurses once per level.
constexpr std::size_t kDepthLimit = 128;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// "L column C" for the byte where reading stopped; `consumed` counts the bytes
// read including that one (so the end of the text is one past its last byte).
std::string position_text(std::string_view text, std::size_t consumed) {
    const std::size_t at = std::min(consumed == 0 ? 0 : consumed - 1, text.size());
    const std::string_view before = text.substr(0, at);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_break = before.rfind('\n');
    const std::size_t line_start = last_break == std::string_view::npos ? 0 : last_break + 1;
    return " at line " + std::to_string(line) + " column " + std::to_string(at - line_start + 1);
}

// Our descriptions for the faults the parser reports. Its own messages quote
// the bytes it last read, which may be anything a peer sent, so only the fixed
// part before them is looked at.
std::string describe_parse_fault(int id, std::string_view message) {
    constexpr int kNumberOverflow = 406;
    if (id == kNumberOverflow) return "number out of range";
    if (message.ends_with("; expected end of input")) return "trailing characters";
    message = message.substr(0, message.find("; last read: '"));
    struct Fault {
        std::string_view marker;
        std::string_view description;
    };
    static constexpr Fault kFaults[] = {
        {"missing closing quote", "EOF while parsing a string"},
        {"parsing array - unexpected end of input", "EOF while parsing a list"},
        {"parsing object key - unexpected end of input", "EOF while parsing an object"},
        {"parsing object separator - unexpected end of input", "EOF while parsing an object"},
        {"parsing object - unexpected end of input", "EOF while parsing an object"},
        {"unexpected end of input", "EOF while parsing a value"},
        {"ill-formed UTF-8", "invalid UTF-8"},
        {"surrogate", "lone surrogate in hex escape"},
        {"control character", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"after backslash", "invalid escape"},
        {"'\\u' must be followed", "invalid escape"},
        {"invalid number", "invalid number"},
        {"; expected ':'", "expected `:`"},
        {"; expected string literal", "key must be a string"},
        {"; expected ']'", "expected `,` or `]`"},
        {"; expected '}'", "expected `,` or `}`"},
    };
    for (const Fault& fault : kFaults) {
        if (message.find(fault.marker) != std::string_view::npos) return std::string(fault.description);
    }
    // An invalid literal, or a token where a value should start.
    return "expected value";
}

// Where the first array or object at the depth limit opens. Only asked after
// the parser accepted everything before that point, so strings are well formed.
std::size_t depth_limit_position(std::string_view text) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth >= kDepthLimit) return i + 1;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size() + 1;
}

// Builds the value through the library's own builder, counting depth on the
// way so that a deep text stops before it is built.
class BoundedBuilder final : public nlohmann::json_sax<json> {
public:
    explicit BoundedBuilder(json& target) : builder_(target, false) {}

    bool null() override { return builder_.null(); }
    bool boolean(bool value) override { return builder_.boolean(value); }
    // The parser gives a negative integer only when the text had a minus sign,
    // so zero here was written "-0": keep it a number of its own sign.
    bool number_integer(number_integer_t value) override {
        if (value == 0) return builder_.number_float(-0.0, "-0");
        return builder_.number_integer(value);
    }
    bool number_unsigned(number_unsigned_t value) override { return builder_.number_unsigned(value); }
    bool number_float(number_float_t value, const string_t& text) override { return builder_.number_float(value, text); }
    bool string(string_t& value) override { return builder_.string(value); }
    bool binary(binary_t& value) override { return builder_.binary(value); }
    bool start_object(std::size_t elements) override { return deeper() && builder_.start_object(elements); }
    bool key(string_t& value) override { return builder_.key(value); }
    bool end_object() override { return shallower() && builder_.end_object(); }
    bool start_array(std::size_t elements) override { return deeper() && builder_.start_array(elements); }
    bool end_array() override { return shallower() && builder_.end_array(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& fault) override {
        fault_position_ = position;
        fault_id_ = fault.id;
        fault_message_ = fault.what();
        return false;
    }

    bool too_deep() const { return too_deep_; }
    std::size_t fault_position() const { return fault_position_; }
    int fault_id() const { return fault_id_; }
    const std::string& fault_message() const { return fault_message_; }

private:
    bool deeper() {
        if (++depth_ >= kDepthLimit) too_deep_ = true;
        return !too_deep_;
    }
    bool shallower() {
        --depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<json> builder_;
    std::size_t depth_ = 0;
    bool too_deep_ = false;
    std::size_t fault_position_ = 0;
    int fault_id_ = 0;
    std::string fault_message_;
};

}  // namespace

Result<json> read_json(std::string_view text) {
    // The library would skip a byte order mark; it is not whitespace.
    if (text.starts_with(kByteOrderMark)) return fail("expected value" + position_text(text, 1));

    // The library takes a NUL byte outside a string for the end of the text
    // and would accept whatever came before it. No JSON text holds a raw NUL,
    // so the parser is shown U+0001 in its place, which is as invalid in every
    // position: the text then fails at the NUL itself, with the fault found there.
    std::string without_nul;
    if (text.find('\0') != std::string_view::npos) {
        without_nul.assign(text);
        std::replace(without_nul.begin(), without_nul.end(), '\0', '\x01');
        text = without_nul;
    }

    json value;
    BoundedBuilder builder(value);
    if (json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true, false)) {
        return value;
    }
    if (builder.too_deep()) {
        return fail("recursion limit exceeded" + position_text(text, depth_limit_position(text)));
    }
    return fail(describe_parse_fault(builder.fault_id(), builder.fault_message()) +
                position_text(text, builder.fault_position()));
}

// The library's own text of a value that is no array or object: writing one
// of those recurses nowhere. Strings read by read_json are valid UTF-8; a
// string built from other bytes gets U+FFFD for each invalid sequence.
std::string scalar_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string write_json(const json& value) {
    // Walked with a stack of open arrays and objects instead of by recursion:
    // a value built in the program (from a page call's arguments, say) is not
    // bounded by the reader's depth limit.
    struct Open {
        const json* container;
        json::const_iterator next;
    };
    std::vector<Open> open;
    std::string out;
    const json* current = &value;
    for (;;) {
        if (current != nullptr) {
            if (current->is_array() || current->is_object()) {
                out += current->is_array() ? '[' : '{';
                open.push_back({current, current->cbegin()});
            } else {
                out += scalar_text(*current);
            }
            current = nullptr;
        }
        if (open.empty()) return out;
        Open& top = open.back();
        if (top.next == top.container->cend()) {
            out += top.container->is_array() ? ']' : '}';
            open.pop_back();
            continue;
        }
        if (top.next != top.container->cbegin()) out += ',';
        if (top.container->is_object()) {
            out += scalar_text(json(top.next.key()));
            out += ':';
        }
        current = &*top.next;
        ++top.next;
    }
}

json copy_json(const json& value) {
    // Each pending pair is a value still to copy and the place it goes; the
    // places are elements already made in their parent, which keep their
    // address as their parent is not changed again.
    json copy;
    std::vector<std::pair<const json*, json*>> pending{{&value, &copy}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        if (from->is_array()) {
            *to = json::array();
            auto& elements = to->get_ref<json::array_t&>();
            elements.resize(from->size());
            for (std::size_t i = 0; i < elements.size(); ++i) pending.emplace_back(&(*from)[i], &elements[i]);
        } else if (from->is_object()) {
            *to = json::object();
            for (auto member = from->cbegin(); member != from->cend(); ++member)
                pending.emplace_back(&member.value(), &(*to)[member.key()]);
        } else {
            *to = *from;
        }
    }
    return copy;
}

std::string json_string_literal(std::string_view text) { return write_json(json(text)); }

std::string json_number_text(double value) {
    if (!std::isfinite(value)) return "null";
    std::string out;
    if (std::signbit(value)) {
        out += '-';
        value = -value;
    }
    if (value == 0) return out + "0.0";

    // The shortest round-trip digits, as "d.ddde±x".
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
    const std::size_t e_at = scientific.find('e');
    std::string digits(scientific.substr(0, e_at));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    int exponent = 0;
    const std::string_view exponent_text = scientific.substr(e_at + 1);
    std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                    exponent_text.data() + exponent_text.size(), exponent);

    const auto count = static_cast<int>(digits.size());
    if (exponent >= -5 && exponent < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent >= 0 && exponent <= 15) {
        if (count <= exponent + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
            out += ".0";
        } else {
            out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out.append(digits, static_cast<std::size_t>(exponent + 1));
        }
    } else {
        out += digits[0];
        if (count > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return out;
}

}  // namespace lumek
