// A thin layer over libFLAC's stream decoder that gives FLAC files the
// behaviour the rest of the program relies on, where libFLAC alone is more
// forgiving:
// - the file must start with the stream marker "fLaC" (libFLAC would skip a
//   leading ID3 tag);
// - a stream info with a sample rate of 0 or above 655,350 is refused;
// - the first error libFLAC reports ends decoding: no frame is patched over
//   with silence and nothing after it is delivered;
// - a stream cut off inside a frame fails, where libFLAC would end quietly;
// - a frame whose channel count, width or sample rate differs from the stream
//   info's is refused.
//
// Error texts are the decoder's own, unwrapped, and always in words (never a
// libFLAC state name): "Ill-formed FLAC stream: <reason>", "Expected more
// bytes." for a file that ends too early, or the file system's text.
// format_flac_open_error / format_flac_decode_error wrap them for the user.
// When libFLAC runs out of memory, open and decode throw std::bad_alloc, as
// any allocation of ours would. libFLAC gives the same state for some files
// it cannot parse: when memory is to spare, that is "Ill-formed FLAC stream:
// bad metadata block" (or "bad frame" while decoding), not an exception.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/decoded_samples.hpp"
#include "lumek/result.hpp"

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

    // The file's length when it is a regular file.
    std::optional<std::uint64_t> file_length() const;

    // Decodes every remaining frame into sink. Gives true when the stream
    // ended, false when the sink stopped it; after an error or a stop the
    // decoder delivers nothing more.
    Result<bool> decode(FlacBlockSink& sink);

    struct State;

private:
    explicit FlacDecoder(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Drains the decoder into interleaved floats appended to `into` (frame after
// frame, channel 0 first), each sample times scale. Gives true once the
// stream has ended, false as soon as the samples outgrow what `into` may
// hold (nothing further is decoded), or the decoder's first error, keeping
// no samples.
Result<bool> collect_flac_samples(FlacDecoder& decoder, float scale, DecodedSamples& into);

// "not a FLAC file we can read: {}" and "damaged FLAC: {}".
std::string format_flac_open_error(std::string_view decoder_error);
std::string format_flac_decode_error(std::string_view decoder_error);

}  // namespace lumek
