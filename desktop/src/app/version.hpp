// Semantic version text ("1.2.3-rc.1+build.5") into its parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace lumek {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // the dot-separated identifiers after "-"
    std::vector<std::string> build;        // the dot-separated identifiers after "+"

    bool operator==(const SemanticVersion&) const = default;
};

// Three numbers without leading zeros, then optionally "-" and pre-release
// identifiers (numeric ones without leading zeros), then optionally "+" and
// build identifiers; identifiers are non-empty runs of [0-9A-Za-z-].
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace lumek
