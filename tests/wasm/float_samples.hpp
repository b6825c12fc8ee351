// Raw samples as the Node side of the module's tests and benchmark writes
// them: consecutive little-endian float32 values, nothing else.
#pragma once

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace lumek::wasm_test {

inline std::optional<std::vector<float>> read_float_samples(const char* path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    const std::streamoff bytes = file ? static_cast<std::streamoff>(file.tellg()) : -1;
    if (bytes < 0 || bytes % sizeof(float) != 0) return std::nullopt;
    std::vector<float> samples(static_cast<std::size_t>(bytes) / sizeof(float));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(samples.data()), bytes)) return std::nullopt;
    return samples;
}

inline std::optional<std::uint32_t> parse_rate(std::string_view text) {
    std::uint32_t rate = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rate);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return rate;
}

}  // namespace lumek::wasm_test
