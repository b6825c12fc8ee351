/*
 * Builds the argument readers and their error texts. Every reader first asks find_argument for the
 * value under its key: a bytes payload is an error at once, while a non-object or a missing key
 * comes back as null. The required readers turn that null into a missing-key error, and the
 * nullable reader turns it into an empty optional. Every error passes through argument_error, so
 * each text begins with the key and the command.
 */
#include "commands/arguments.hpp"

#include "core/json_text.hpp"

namespace lumek {
namespace {

using json = nlohmann::json;

// The prefix shared by every error: key path, command inspect and reason R give "invalid args
// `path` for command `inspect`: R".
Error argument_error(std::string_view command, std::string_view key, std::string_view reason) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(reason);
    return fail(std::move(text));
}

// The reason repeats the command and the key after the prefix, so the whole text names both twice.
Error missing_key(std::string_view command, std::string_view key) {
    std::string reason = "command ";
    reason.append(command).append(" missing required key ").append(key);
    return argument_error(command, key, reason);
}

// Reached when the call carried raw bytes instead of a JSON value, whatever key is asked for.
Error bytes_payload(std::string_view command, std::string_view key) {
    std::string reason = "command ";
    reason.append(command).append(" expected a value for key ").append(key);
    reason.append(" but the IPC call used a bytes payload");
    return argument_error(command, key, reason);
}

// How the reason names a value that was not what the argument wants.
std::string found_text(const json& value) {
    // Scalars show their value and containers only their kind, so 5 reads "integer `5`" and [1]
    // reads "sequence".
    switch (value.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
        case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case json::value_t::number_float: return "floating point `" + json_number_text(value.get<double>()) + "`";
        // The string is shown quoted and escaped by the same helper the answers use.
        case json::value_t::string: return "string " + json_string_literal(value.get_ref<const std::string&>());
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        case json::value_t::binary: return "byte array";
        // A discarded value breaks out and takes the text after the switch.
        case json::value_t::discarded: break;
    }
    return "unit value";
}

Error invalid_type(std::string_view command, std::string_view key, const json& found, std::string_view wanted) {
    // `wanted` is a phrase such as "a string" or "a sequence", appended after "expected".
    std::string reason = "invalid type: " + found_text(found) + ", expected ";
    reason.append(wanted);
    return argument_error(command, key, reason);
}

// The value under `key`, null when the arguments are no object or lack the
// key; a Result error only for a bytes payload.
Result<const json*> find_argument(const InvokeArguments& arguments, std::string_view command, std::string_view key) {
    // get_if yields null when the arguments hold the bytes alternative rather than JSON.
    const auto* object = std::get_if<json>(&arguments);
    if (object == nullptr) return bytes_payload(command, key);
    // Arguments that are not an object, such as an array or null, count as having no keys, not as
    // a type error.
    if (!object->is_object()) return static_cast<const json*>(nullptr);
    const auto found = object->find(key);
    // The pointer refers into `arguments`, so it is valid only while the caller's arguments live.
    return found == object->end() ? nullptr : &*found;
}

}  // namespace

Result<std::string> read_text_argument(const InvokeArguments& arguments, std::string_view command,
                                       std::string_view key) {
    // A bytes-payload error from find_argument skips the lambda and is returned as it is.
    return find_argument(arguments, command, key).and_then([&](const json* found) -> Result<std::string> {
        if (found == nullptr) return missing_key(command, key);
        // A present null is not a string, so it fails as invalid type "null", unlike in
        // read_text_or_null_argument.
        if (!found->is_string()) return invalid_type(command, key, *found, "a string");
        return found->get<std::string>();
    });
}

Result<std::optional<std::string>> read_text_or_null_argument(const InvokeArguments& arguments,
                                                              std::string_view command, std::string_view key) {
    return find_argument(arguments, command, key).and_then([&](const json* found) -> Result<std::optional<std::string>> {
        // A missing key and an explicit null both give an empty optional; only a value that is
        // neither null nor a string fails.
        if (found == nullptr || found->is_null()) return std::optional<std::string>();
        if (!found->is_string()) return invalid_type(command, key, *found, "a string");
        return std::optional<std::string>(found->get<std::string>());
    });
}

Result<std::vector<std::string>> read_text_list_argument(const InvokeArguments& arguments, std::string_view command,
                                                         std::string_view key) {
    return find_argument(arguments, command, key).and_then([&](const json* found) -> Result<std::vector<std::string>> {
        if (found == nullptr) return missing_key(command, key);
        if (!found->is_array()) return invalid_type(command, key, *found, "a sequence");
        std::vector<std::string> texts;
        texts.reserve(found->size());
        for (const json& element : *found) {
            // The first element that is not a string ends the read, and its error names the list's
            // key with that element's own value.
            if (!element.is_string()) return invalid_type(command, key, element, "a string");
            texts.push_back(element.get<std::string>());
        }
        return texts;
    });
}

Result<json> read_any_argument(const InvokeArguments& arguments, std::string_view command, std::string_view key) {
    return find_argument(arguments, command, key).and_then([&](const json* found) -> Result<json> {
        // Once the key is present, any JSON type is accepted, null included.
        if (found == nullptr) return missing_key(command, key);
        return copy_json(*found);
    });
}

}  // namespace lumek
