// Semantic version text ("1.2.3-rc.1+build.5") into its parts.
#pragma once

#include <string_view>

#include "lumek/result.hpp"
#include "shell/app_context.hpp"

namespace lumek {

// Three numbers without leading zeros, then optionally "-" and pre-release
// identifiers (numeric ones without leading zeros), then optionally "+" and
// build identifiers; identifiers are non-empty runs of [0-9A-Za-z-].
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace lumek
