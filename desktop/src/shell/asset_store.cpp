/*
 * Reads the embedded front end. Each entry's content is one Brotli stream, decoded on every
 * request in 4,096-byte steps into a fresh buffer. Script hashes are gathered from the global list
 * followed by the matching page's lists. Lookups walk the static tables in order, comparing keys
 * exactly.
 */
#include "shell/asset_store.hpp"

#include <algorithm>
#include <memory>

#include <brotli/decode.h>

namespace lumek {

namespace {
// The size of each input slice and of the output buffer that is drained after every decoder call.
constexpr std::size_t kStep = 4096;

// Frees the decoder on every return path of decompress_brotli_stream.
struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_brotli_stream(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    std::vector<std::uint8_t> content;
    std::uint8_t out[kStep];
    std::size_t offset = 0;
    for (;;) {
        // Once all input is consumed, this is zero and the decoder is called only to drain its
        // pending output.
        std::size_t in_step = std::min(kStep, stream.size() - offset);
        const std::uint8_t* next_in = stream.data() + offset;
        std::size_t available_in = in_step;
        std::uint8_t* next_out = out;
        std::size_t available_out = kStep;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                                   &available_out, &next_out, nullptr);
        // Only what the decoder took counts: with 4,096 bytes offered and 1,000 taken because the
        // output filled, offset grows by 1,000 and the other 3,096 are offered again next round.
        offset += in_step - available_in;
        // Appends exactly the bytes this call produced, kStep minus the unused room.
        content.insert(content.end(), out, out + (kStep - available_out));
        switch (result) {
        case BROTLI_DECODER_RESULT_SUCCESS:
            return content;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            // A stream that ends before the decoder says it is complete was
            // cut off: that is as broken as a corrupt one.
            if (offset == stream.size()) return std::nullopt;
            break;
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            // The output buffer was full; the next round empties it and calls again.
            break;
        case BROTLI_DECODER_RESULT_ERROR:
        default:
            return std::nullopt;
        }
    }
}

std::optional<std::vector<std::uint8_t>> AssetStore::get(std::string_view key) const {
    for (const AssetEntry& entry : table_.entries) {
        // The first entry with the key wins.
        if (entry.key == key) return decompress_brotli_stream(entry.stored);
    }
    return std::nullopt;
}

std::vector<std::string_view> AssetStore::script_hashes(std::string_view key) const {
    std::vector<std::string_view> hashes(table_.global_hashes.begin(), table_.global_hashes.end());
    for (const PageScriptHashes& page : table_.page_hashes) {
        if (page.key == key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
    }
    return hashes;
}

}  // namespace lumek
