// A thin layer over libFLAC's stream decoder that gives FLAC files the
// behaviour the rest of the program relies on, where libFLAC alone is more
// forgiving:
// - the file must start with the stream marker "fLaC" (libFLAC would skip a
//   leading ID3 tag);
// - a stream info with a sample rate of 0 or above 655,350 is refused;
// - the first error libFLAC reports ends decoding: no frame is patched over
//   with silence and nothing after it is delivered;
// - a stream cut off inside a frame fails, where libFLAC would end quietly.
//
// Error texts are the decoder's own, unwrapped: "Ill-formed FLAC stream:
// <reason>", "Expected more bytes." for a file that ends too early, or the
// file system's text. format_flac_open_error / format_flac_decode_error wrap
// them for the user.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace lumek {

struct FlacStreamInfo {
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits_per_sample = 0;
    // Frames (samples per channel) the stream info declares; 0 when unknown.
    std::uint64_t total_frames = 0;
};

// Takes the decoded blocks in stream order. A block comes as one array per
// channel, each of block_size samples in the range of the stream's bits.
class FlacBlockSink {
public:
    virtual ~FlacBlockSink() = default;
    // False stops decoding at once, without an error.
    virtual bool take_block(std::span<const std::int32_t* const> channels, std::uint32_t block_size) = 0;
};

class FlacDecoder {
public:
    // Opens the file and reads the stream marker and metadata up to the first
    // audio frame.
    static Result<FlacDecoder> open(const std::string& path);

    FlacDecoder(FlacDecoder&&) noexcept;
    FlacDecoder& operator=(FlacDecoder&&) noexcept;
    ~FlacDecoder();

    const FlacStreamInfo& info() const;

    // Decodes every remaining frame into sink. Gives true when the stream
    // ended, false when the sink stopped it; after an error or a stop the
    // decoder delivers nothing more.
    Result<bool> decode(FlacBlockSink& sink);

    struct State;

private:
    explicit FlacDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Drains the decoder into interleaved floats (frame after frame, channel 0
// first), each sample times scale. Gives none, without decoding further, as
// soon as the stream turns out to hold more than max_samples samples; gives
// the decoder's first error, keeping nothing, when decoding fails.
Result<std::optional<std::vector<float>>> collect_flac_samples(FlacDecoder& decoder, float scale,
                                                               std::uint64_t max_samples = UINT64_MAX);

// "not a FLAC file we can read: {}" and "damaged FLAC: {}".
std::string format_flac_open_error(std::string_view decoder_error);
std::string format_flac_decode_error(std::string_view decoder_error);

}  // namespace lumek
