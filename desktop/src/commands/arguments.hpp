// The argument decoder: how a command reads the arguments of its call. Each
// read gives the value or the exact error text the page is shown, e.g.
// "invalid args `path` for command `inspect`: invalid type: integer `5`, expected a string".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/invocation.hpp"
#include "lumek/result.hpp"

namespace lumek {

Result<std::string> read_text_argument(const InvokeArguments& arguments, std::string_view command,
                                       std::string_view key);
Result<std::optional<std::string>> read_text_or_null_argument(const InvokeArguments& arguments,
                                                              std::string_view command, std::string_view key);
Result<std::vector<std::string>> read_text_list_argument(const InvokeArguments& arguments, std::string_view command,
                                                         std::string_view key);
Result<nlohmann::json> read_any_argument(const InvokeArguments& arguments, std::string_view command,
                                         std::string_view key);

// The four kinds of argument, each naming its key, for read_arguments.
namespace argument {
struct Text {
    std::string_view key;
};
struct TextOrNull {
    std::string_view key;
};
struct TextList {
    std::string_view key;
};
struct AnyValue {
    std::string_view key;
};
}  // namespace argument

inline Result<std::string> read_argument(const InvokeArguments& arguments, std::string_view command,
                                         argument::Text kind) {
    return read_text_argument(arguments, command, kind.key);
}
inline Result<std::optional<std::string>> read_argument(const InvokeArguments& arguments, std::string_view command,
                                                        argument::TextOrNull kind) {
    return read_text_or_null_argument(arguments, command, kind.key);
}
inline Result<std::vector<std::string>> read_argument(const InvokeArguments& arguments, std::string_view command,
                                                      argument::TextList kind) {
    return read_text_list_argument(arguments, command, kind.key);
}
inline Result<nlohmann::json> read_argument(const InvokeArguments& arguments, std::string_view command,
                                            argument::AnyValue kind) {
    return read_any_argument(arguments, command, kind.key);
}

// The arguments of `command`, read one at a time in the order given: the
// values side by side, or the error of the first that fails, after which
// none is read.
template <class Kind, class... Rest>
auto read_arguments(const InvokeArguments& arguments, std::string_view command, Kind kind, Rest... rest) {
    return read_argument(arguments, command, kind).and_then([&](auto first) {
        if constexpr (sizeof...(Rest) == 0) {
            return Result<std::tuple<decltype(first)>>(std::tuple(std::move(first)));
        } else {
            return read_arguments(arguments, command, rest...).transform([&](auto others) {
                return std::tuple_cat(std::tuple(std::move(first)), std::move(others));
            });
        }
    });
}

}  // namespace lumek
