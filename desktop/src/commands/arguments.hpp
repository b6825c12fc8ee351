// The argument decoder: how a command reads one argument of its invocation.
// Each read gives the value or the exact error text the page is shown, e.g.
// "invalid args `path` for command `inspect`: invalid type: integer `5`, expected a string".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/invocation.hpp"
#include "lumek/result.hpp"

namespace lumek {

Result<std::string> read_text_argument(const Invocation& invocation, std::string_view command, std::string_view key);
Result<std::optional<std::string>> read_text_or_null_argument(const Invocation& invocation, std::string_view command,
                                                              std::string_view key);
Result<std::vector<std::string>> read_text_list_argument(const Invocation& invocation, std::string_view command,
                                                         std::string_view key);
Result<nlohmann::json> read_any_argument(const Invocation& invocation, std::string_view command, std::string_view key);

}  // namespace lumek
