// The shell's read-only view of the embedded front end.
//
// It keeps no cache: every get decompresses anew into a buffer the caller
// owns, and all working state lives in the call, so any thread may ask.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "shell/embedded_files.hpp"

namespace lumek {

class AssetStore {
public:
    explicit AssetStore(AssetTable table) : table_(table) {}

    // Called once when the application is built; there is nothing to prepare.
    void setup() const {}

    // The file's whole content. The key is compared exactly (case included)
    // and must already be in its normal form; a missing key or a stream that
    // does not decompress gives nothing.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // Every entry with its stored (compressed) bytes, in stored order.
    std::span<const AssetEntry> entries() const { return table_.entries; }

    // The hashes for every page followed by those of this key.
    std::vector<std::string_view> script_hashes(std::string_view key) const;

private:
    AssetTable table_;
};

// One Brotli stream decoded in steps of at most 4,096 bytes in and out.
std::optional<std::vector<std::uint8_t>> decompress_brotli_stream(std::span<const std::uint8_t> stream);

}  // namespace lumek
