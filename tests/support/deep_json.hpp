// A JSON value nested deeper than any text the reader accepts, for tests of
// what comes after the reader.
#pragma once

#include <cstddef>
#include <utility>

#include <nlohmann/json.hpp>

namespace lumek::test {

// `depth` lists, each holding the next; built from the inside out, so that
// making it recurses nowhere.
inline nlohmann::json deep_lists(std::size_t depth) {
    nlohmann::json value = nlohmann::json::array();
    for (std::size_t level = 1; level < depth; ++level) {
        nlohmann::json outer = nlohmann::json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    return value;
}

}  // namespace lumek::test
