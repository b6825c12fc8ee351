// Our reader of RIFF/WAVE files: the header is judged when the file is
// opened, the samples are delivered one batch at a time in file order.
//
// What it accepts is deliberately narrow. At open it refuses a header that
// is malformed or of a format tag it does not know; a sample form that it
// cannot deliver (a container/bit-width pair outside the table in
// wav_reader.cpp) passes the open and fails on the first sample, so a file
// with no samples at all still reads as an empty stream.
//
// Error texts are the reader's own: "Ill-formed WAVE file: <reason>",
// "The wave format of the file is not supported.", "The sample has more bits
// than the destination type.", "Failed to read enough bytes." for a file that
// ends inside its header or samples, or the file system's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "lumek/audio/signal.hpp"
#include "lumek/os/input_file.hpp"
#include "lumek/result.hpp"

namespace lumek {

namespace detail {
class WavByteSource;
}

struct WavHeader {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    // The valid bits: for an extensible header its valid-bits field (or the
    // container bits when that field is 0), otherwise the bits per sample.
    std::uint32_t bits_per_sample = 0;
    SampleFormat sample_format = SampleFormat::Integer;
    // Block alignment divided by the channel count.
    std::uint32_t container_bytes = 0;
    // What the data chunk declares (its length over the container width); the
    // file may hold fewer.
    std::uint64_t sample_count = 0;
    // At most this many samples can be in the file (sample_count capped by
    // the room its length leaves after the header); none when the length is
    // unknown (a pipe or a device).
    std::optional<std::uint64_t> samples_the_file_can_hold;
};

class WavReader {
public:
    static Result<WavReader> open(const std::string& path);

    WavReader(WavReader&&) noexcept;
    WavReader& operator=(WavReader&&) noexcept;
    ~WavReader();

    const WavHeader& header() const { return header_; }

    // Fill `into` with the next samples, as signed values of the header's
    // bits (8-bit samples already made signed) or as floats; give how many
    // were delivered, 0 once the data chunk is done. Use the call that
    // matches header().sample_format; the other one fails as unsupported.
    Result<std::size_t> read_integers(std::span<std::int32_t> into);
    Result<std::size_t> read_floats(std::span<float> into);

    // Text constants, for callers and tests that need to recognise them.
    static constexpr const char* short_file_text = "Failed to read enough bytes.";
    static constexpr const char* unsupported_text = "The wave format of the file is not supported.";
    static constexpr const char* too_wide_text = "The sample has more bits than the destination type.";

private:
    WavReader(std::unique_ptr<detail::WavByteSource> source, const WavHeader& header);

    std::unique_ptr<detail::WavByteSource> source_;
    WavHeader header_;
    std::uint64_t samples_left_ = 0;
};

}  // namespace lumek
