/*
 * Reads uncompressed WAVE files. open walks the RIFF chunks through a buffered byte source, parses
 * the first fmt chunk into a WavHeader, and stops at the data chunk, leaving the source at its
 * first sample byte. read_integers and read_floats then decode interleaved samples in batches from
 * that same source, counting down samples_left_ from the data chunk's sample count. Every decoded
 * byte comes from what the file actually returned, and a file that ends early fails with
 * short_file_text.
 */
#include "audio/wav_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

namespace lumek {
namespace {

constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_ieee_float = 3;
constexpr std::uint16_t format_extensible = 0xFFFE;

// The sub-format GUIDs of an extensible header: the format tag in the first
// two bytes, then the fixed tail that every such GUID shares.
constexpr std::array<std::uint8_t, 14> guid_tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

Error ill_formed(const char* reason) { return fail(std::string("Ill-formed WAVE file: ") + reason); }

std::uint16_t u16_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t u32_at(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t sign_extend_24(std::uint32_t low24) {
    return static_cast<std::int32_t>(low24 << 8) >> 8;
}

#ifndef LUMEK_WAV_READ_BUFFER_BYTES
// Can be set at build time; the assertion below keeps it at 40 or more.
#define LUMEK_WAV_READ_BUFFER_BYTES 65536
#endif
// At least the 40 bytes of the longest format chunk read at once.
constexpr std::size_t read_buffer_bytes = LUMEK_WAV_READ_BUFFER_BYTES;
// fill cannot supply more than the buffer holds, and read_format_chunk asks for up to 40 bytes in
// one read_exact.
static_assert(read_buffer_bytes >= 40);

}  // namespace

// Buffered reading that never trusts a length from the file: every request
// is served from what read() actually returned.
class detail::WavByteSource {
public:
    explicit WavByteSource(InputFile file) : file_(std::move(file)), buffer_(read_buffer_bytes) {}

    // Bytes from begin_ to end_ have been read from the file but not yet consumed.
    std::size_t buffered() const { return end_ - begin_; }
    const std::uint8_t* data() const { return buffer_.data() + begin_; }
    // Callers consume at most buffered(); consumed_total_ thus stays the file offset of data().
    void consume(std::size_t n) { begin_ += n; consumed_total_ += n; }
    std::uint64_t position() const { return consumed_total_; }
    const InputFile& file() const { return file_; }

    // Make at least `wanted` (<= buffer size) bytes available; false when the
    // file ends first.
    Result<bool> fill(std::size_t wanted) {
        if (buffered() >= wanted) return true;
        // Slides the unread bytes to the buffer's start so all remaining space can take new reads;
        // a read of 0 bytes means end of file, and whatever was read stays buffered.
        std::memmove(buffer_.data(), data(), buffered());
        end_ = buffered();
        begin_ = 0;
        while (end_ < wanted) {
            auto got = file_.read_some(std::span(buffer_).subspan(end_));
            if (!got) return fail(std::move(got).error());
            if (*got == 0) return false;
            end_ += *got;
        }
        return true;
    }

    // Fails with short_file_text when fewer than n bytes remain; nothing is consumed then.
    Result<Done> read_exact(std::uint8_t* into, std::size_t n) {
        auto enough = fill(n);
        if (!enough) return fail(std::move(enough).error());
        if (!*enough) return fail(WavReader::short_file_text);
        std::memcpy(into, data(), n);
        consume(n);
        return Done{};
    }

    // Consumes without copying and refills only when the buffer is empty, so a 64-bit chunk length
    // never has to fit in memory; reaching end of file first fails.
    Result<Done> skip(std::uint64_t n) {
        while (n > 0) {
            if (buffered() == 0) {
                auto enough = fill(1);
                if (!enough) return fail(std::move(enough).error());
                if (!*enough) return fail(WavReader::short_file_text);
            }
            // Taking the min with buffered() makes the size_t cast lossless.
            const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(n, buffered()));
            consume(step);
            n -= step;
        }
        return Done{};
    }

private:
    InputFile file_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::uint64_t consumed_total_ = 0;
};

// samples_left_ starts at the data chunk's sample count and is lowered by each batch read.
WavReader::WavReader(std::unique_ptr<detail::WavByteSource> source, const WavHeader& header)
    : source_(std::move(source)), header_(header), samples_left_(header.sample_count) {}
WavReader::WavReader(WavReader&&) noexcept = default;
WavReader& WavReader::operator=(WavReader&&) noexcept = default;
WavReader::~WavReader() = default;

namespace {

// Parses the format chunk (the source stands at its first byte) and leaves
// the source after the chunk and its pad byte.
Result<WavHeader> read_format_chunk(detail::WavByteSource& source, std::uint32_t size) {
    // The 16 bytes of the basic form hold every field the checks below use.
    if (size < 16) return ill_formed("fmt chunk is too short");
    std::array<std::uint8_t, 40> fmt{};
    // Only the fields known for each length are read: 16, 18 with the extension size, or 40 for
    // the extensible form. Example: size 17 reads 16 and skips 1 plus the pad byte, 2 in all; size
    // 50 reads 40 and skips 10.
    const std::size_t known = size >= 40 ? 40 : size >= 18 ? 18 : 16;
    if (auto r = source.read_exact(fmt.data(), known); !r) return fail(std::move(r).error());
    if (auto r = source.skip(std::uint64_t{size} - known + (size & 1)); !r) return fail(std::move(r).error());

    const std::uint16_t tag = u16_at(&fmt[0]);
    const std::uint16_t channels = u16_at(&fmt[2]);
    const std::uint32_t sample_rate = u32_at(&fmt[4]);
    const std::uint32_t byte_rate = u32_at(&fmt[8]);
    const std::uint16_t block_align = u16_at(&fmt[12]);
    const std::uint16_t bits = u16_at(&fmt[14]);

    if (channels == 0) return ill_formed("file contains zero channels");
    if (bits == 0) return ill_formed("bits per sample is zero");
    if (bits % 8 != 0) return ill_formed("bits per sample is not a multiple of 8");
    // Widened to 64 bits so the product cannot wrap; with 4-byte blocks at 44100 Hz the byte rate
    // must be 176400.
    if (std::uint64_t{byte_rate} != std::uint64_t{block_align} * sample_rate) {
        return ill_formed("inconsistent fmt chunk");
    }
    // Fewer block bytes than channels would make the sample container zero
    // bytes wide: nothing could ever be read from the data.
    if (block_align < channels) return ill_formed("inconsistent fmt chunk");

    WavHeader header;
    header.sample_rate = sample_rate;
    header.channels = channels;
    // Integer division: 6 block bytes over 2 channels gives 3-byte containers, and any remainder
    // is dropped.
    header.container_bytes = block_align / channels;
    switch (tag) {
        case format_pcm:
            // The extended forms of the chunk carry only the common widths.
            if (size > 16 && bits != 8 && bits != 16 && bits != 24) {
                return ill_formed("bits per sample is not 8 or 16");
            }
            header.sample_format = SampleFormat::Integer;
            header.bits_per_sample = bits;
            break;
        case format_ieee_float:
            if (bits != 32) return ill_formed("bits per sample is not 32");
            header.sample_format = SampleFormat::Float;
            header.bits_per_sample = bits;
            break;
        case format_extensible: {
            // The field at offset 16 is the extension size; 22 bytes past offset 18 are needed to
            // reach the end of the GUID at byte 40.
            if (size < 40 || u16_at(&fmt[16]) < 22) return ill_formed("extensible fmt chunk is too short");
            const std::uint16_t valid_bits = u16_at(&fmt[18]);
            const std::uint8_t* guid = &fmt[24];
            // The shared tail is checked first, so a GUID of another family is unsupported even
            // when its first two bytes read as 1 or 3.
            if (!std::equal(guid_tail.begin(), guid_tail.end(), guid + 2)) return fail(WavReader::unsupported_text);
            const std::uint16_t sub_format = u16_at(guid);
            if (sub_format == format_pcm) {
                header.sample_format = SampleFormat::Integer;
            } else if (sub_format == format_ieee_float) {
                header.sample_format = SampleFormat::Float;
            } else {
                return fail(WavReader::unsupported_text);
            }
            // A valid-bits field of 0 falls back to the declared bits per sample.
            header.bits_per_sample = valid_bits != 0 ? valid_bits : bits;
            break;
        }
        default:
            return fail(WavReader::unsupported_text);
    }
    // sample_count is left for open to fill in from the data chunk.
    return header;
}

}  // namespace

Result<WavReader> WavReader::open(const std::string& path) {
    auto file = InputFile::open(path);
    if (!file) return fail(std::move(file).error());
    auto source = std::make_unique<detail::WavByteSource>(std::move(file).value());

    std::array<std::uint8_t, 12> riff{};
    // The first four bytes are checked alone, so a short non-RIFF file is reported as lacking the
    // tag, not as cut short.
    if (auto r = source->read_exact(riff.data(), 4); !r) return fail(std::move(r).error());
    if (std::memcmp(riff.data(), "RIFF", 4) != 0) return ill_formed("no RIFF tag found");
    // The RIFF length is not trusted; the chunks and the file's end decide.
    if (auto r = source->read_exact(riff.data() + 4, 8); !r) return fail(std::move(r).error());
    if (std::memcmp(riff.data() + 8, "WAVE", 4) != 0) return ill_formed("no WAVE tag found");

    std::optional<WavHeader> header;
    // A file with no data chunk ends here when read_exact finds no further chunk header.
    for (;;) {
        std::array<std::uint8_t, 8> chunk{};
        if (auto r = source->read_exact(chunk.data(), chunk.size()); !r) return fail(std::move(r).error());
        const std::uint32_t size = u32_at(&chunk[4]);
        if (std::memcmp(chunk.data(), "fmt ", 4) == 0 && !header) {
            auto parsed = read_format_chunk(*source, size);
            if (!parsed) return fail(std::move(parsed).error());
            header = *parsed;
        } else if (std::memcmp(chunk.data(), "data", 4) == 0) {
            if (!header) return ill_formed("missing fmt chunk");
            // container_bytes is at least 1, since block_align >= channels was checked; trailing
            // bytes of a partial container are dropped, so 10 data bytes of 4-byte containers give
            // 2 samples.
            header->sample_count = size / header->container_bytes;
            if (auto length = source->file().regular_file_size()) {
                // For a regular file, the samples that can really follow are bounded by the bytes
                // left after this header: a data chunk claiming 1000 two-byte samples with 600
                // bytes left gives 300.
                const std::uint64_t left = *length > source->position() ? *length - source->position() : 0;
                header->samples_the_file_can_hold =
                    std::min(header->sample_count, left / header->container_bytes);
            }
            // Stops at the data header so the source stands at the first sample; chunks after the
            // data are never read.
            break;
        } else {
            // Any other chunk (and a repeated fmt chunk) is skipped, with the
            // pad byte that follows an odd-sized chunk.
            if (auto r = source->skip(std::uint64_t{size} + (size & 1)); !r) return fail(std::move(r).error());
        }
    }
    return WavReader(std::move(source), *header);
}

// Decodes up to min(into.size(), left) containers of width bytes straight from the buffer. Each
// pass fills at least one container, decodes every whole container buffered, and consumes them. A
// file that ends mid-way fails without lowering left, though into may already hold decoded values.
template <class Sample, class Decode>
static Result<std::size_t> read_batch(detail::WavByteSource& source, std::span<Sample> into, std::uint64_t& left,
                                      std::size_t width, Decode decode) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), left));
    std::size_t done = 0;
    while (done < wanted) {
        auto enough = source.fill(width);
        if (!enough) return fail(std::move(enough).error());
        if (!*enough) return fail(WavReader::short_file_text);
        // At least one, since fill(width) succeeded; a partial container stays buffered for the
        // next fill.
        const std::size_t n = std::min(wanted - done, source.buffered() / width);
        const std::uint8_t* p = source.data();
        for (std::size_t i = 0; i < n; ++i) into[done + i] = decode(p + i * width);
        source.consume(n * width);
        done += n;
    }
    left -= done;
    return done;
}

Result<std::size_t> WavReader::read_integers(std::span<std::int32_t> into) {
    // Nothing left or nothing asked for returns 0 before the format is checked.
    if (samples_left_ == 0 || into.empty()) return std::size_t{0};
    const std::uint32_t width = header_.container_bytes;
    // A container wider than 4 bytes cannot be delivered as a 32-bit integer.
    if (width > 4) return fail(too_wide_text);
    if (header_.sample_format != SampleFormat::Integer) return fail(unsupported_text);
    // Exactly these container widths and bit counts are delivered.
    auto& source = *source_;
    // Each decoder reads exactly one container, whose width is also the
    // step: a pair is matched on both of its numbers, never on a sum or
    // product of them that another pair could share.
    const std::uint32_t bits = header_.bits_per_sample;
    if (width == 1 && bits == 8) {
        // 8-bit samples are unsigned with 128 as zero: 0 gives -128 and 255 gives 127.
        return read_batch(source, into, samples_left_, 1, [](const std::uint8_t* p) { return std::int32_t{p[0]} - 128; });
    }
    if (width == 2 && bits == 16) {
        return read_batch(source, into, samples_left_, 2, [](const std::uint8_t* p) {
            // The cast through int16_t sign-extends: 0xFFFF gives -1.
            return std::int32_t{static_cast<std::int16_t>(u16_at(p))};
        });
    }
    if ((width == 3 || width == 4) && bits == 24) {
        // In a 4-byte container the top byte is padding.
        return read_batch(source, into, samples_left_, width, [](const std::uint8_t* p) {
            // Only the low three bytes are assembled before sign extension.
            return sign_extend_24(p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16);
        });
    }
    if (width == 4 && bits == 32) {
        return read_batch(source, into, samples_left_, 4,
                          [](const std::uint8_t* p) { return static_cast<std::int32_t>(u32_at(p)); });
    }
    // Any other pair, such as 16 bits in a 4-byte container, is unsupported.
    return fail(unsupported_text);
}

Result<std::size_t> WavReader::read_floats(std::span<float> into) {
    if (samples_left_ == 0 || into.empty()) return std::size_t{0};
    const std::uint32_t width = header_.container_bytes;
    if (width > 4) return fail(too_wide_text);
    // Only 32-bit floats in 4-byte containers are decoded.
    if (header_.sample_format != SampleFormat::Float || width != 4 || header_.bits_per_sample != 32) {
        return fail(unsupported_text);
    }
    return read_batch(*source_, into, samples_left_, width,
                      [](const std::uint8_t* p) { return std::bit_cast<float>(u32_at(p)); });
}

}  // namespace lumek
