#include "audio/flac_decoder.hpp"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "lumek/os/input_file.hpp"

namespace lumek {
namespace {

constexpr const char* cut_short_text = "Expected more bytes.";

std::string ill_formed(const char* reason) { return std::string("Ill-formed FLAC stream: ") + reason; }

const char* reason_for(FLAC__StreamDecoderErrorStatus status) {
    switch (status) {
        case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC: return "lost sync";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER: return "bad frame header";
        case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH: return "frame CRC mismatch";
        case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM: return "unparseable stream";
        case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA: return "bad metadata block";
    }
    return "unknown decoder error";
}

// More than libFLAC ever asks for at once for a file it can decode: a
// metadata block (24-bit length) and a frame's buffers are smaller.
constexpr std::size_t kLargestFlacAllocation = std::size_t{1} << 25;

// libFLAC gives its out-of-memory state for a failed allocation and also for
// some files it cannot parse (an application block too short for its id).
// When the memory it could have wanted is there now, the file is at fault.
bool memory_to_spare() noexcept {
    const std::unique_ptr<char[]> probe(new (std::nothrow) char[kLargestFlacAllocation]);
    return probe != nullptr;
}

// Why libFLAC stopped in `state` when neither it nor we reported a reason
// (`where`: "bad metadata block" while opening, "bad frame" while decoding):
// its state names are no text for a user.
std::string stopped_in(FLAC__StreamDecoderState state, const char* where) {
    switch (state) {
        case FLAC__STREAM_DECODER_SEARCH_FOR_METADATA:
        case FLAC__STREAM_DECODER_READ_METADATA: return ill_formed("bad metadata block");
        case FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC:
        case FLAC__STREAM_DECODER_READ_FRAME: return ill_formed("bad frame");
        // Out of memory is no reason of the file's: the caller answers it as
        // any other allocation that failed.
        case FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR:
            if (!memory_to_spare()) throw std::bad_alloc();
            return ill_formed(where);
        default: return "the decoder stopped unexpectedly";
    }
}

struct DecoderDeleter {
    void operator()(FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete(decoder); }
};

}  // namespace

// Everything the libFLAC callbacks reach; it lives on the heap so that its
// address, handed to libFLAC, survives moves of the FlacDecoder.
struct FlacDecoder::State {
    explicit State(InputFile f) : file(std::move(f)) {}

    InputFile file;
    // The stream marker, read by us before libFLAC starts, is handed to it
    // again through the read callback.
    std::array<std::uint8_t, 4> marker{};
    std::size_t marker_left = 0;
    std::uint64_t bytes_delivered = 0;
    bool reached_end_of_file = false;

    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder;
    std::optional<FlacStreamInfo> info;
    // The first failure; once set, no further frame is accepted.
    std::optional<std::string> error;
    // Offset just past the last complete frame (or the metadata).
    std::uint64_t end_of_last_frame = 0;
    FlacBlockSink* sink = nullptr;
    bool sink_stopped = false;

    void note_error(std::string text) {
        if (!error) error = std::move(text);
    }
};

namespace {

using State = FlacDecoder::State;

FLAC__StreamDecoderReadStatus on_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
    auto& s = *static_cast<State*>(data);
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    if (s.marker_left > 0) {
        const std::size_t n = std::min(*bytes, s.marker_left);
        std::memcpy(buffer, s.marker.data() + (s.marker.size() - s.marker_left), n);
        s.marker_left -= n;
        s.bytes_delivered += n;
        *bytes = n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }
    auto got = s.file.read_some(std::span(buffer, *bytes));
    if (!got) {
        s.note_error(std::move(got).error());
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = *got;
    s.bytes_delivered += *got;
    if (*got == 0) {
        s.reached_end_of_file = true;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// Only there so that libFLAC can tell where a frame ends.
FLAC__StreamDecoderTellStatus on_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
    *offset = static_cast<State*>(data)->bytes_delivered;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus on_write(const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data) {
    auto& s = *static_cast<State*>(data);
    if (s.error || s.sink == nullptr || !s.info) return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    // libFLAC delivers a frame with its own layout; mixing layouts within one
    // stream would shift every later sample to another channel or scale.
    // A frame at another rate would be played at the stream's.
    if (frame->header.channels != s.info->channels || frame->header.bits_per_sample != s.info->bits_per_sample ||
        frame->header.sample_rate != s.info->sample_rate) {
        s.note_error(ill_formed("frame header does not match the stream info"));
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    if (!s.sink->take_block(std::span(buffer, frame->header.channels), frame->header.blocksize)) {
        s.sink_stopped = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    FLAC__uint64 position = 0;
    if (FLAC__stream_decoder_get_decode_position(decoder, &position)) s.end_of_last_frame = position;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void on_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
    auto& s = *static_cast<State*>(data);
    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO || s.info) return;
    const auto& info = metadata->data.stream_info;
    s.info = FlacStreamInfo{info.sample_rate, info.channels, info.bits_per_sample, info.total_samples};
}

void on_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
    auto& s = *static_cast<State*>(data);
    // A frame cut off by the end of the file shows up as lost sync once the
    // reads have run dry; damage within the file is found before that.
    s.note_error(s.reached_end_of_file ? cut_short_text : ill_formed(reason_for(status)));
}

}  // namespace

FlacDecoder::FlacDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
FlacDecoder::FlacDecoder(FlacDecoder&&) noexcept = default;
FlacDecoder& FlacDecoder::operator=(FlacDecoder&&) noexcept = default;
FlacDecoder::~FlacDecoder() = default;

const FlacStreamInfo& FlacDecoder::info() const { return *state_->info; }

std::optional<std::uint64_t> FlacDecoder::file_length() const { return state_->file.regular_file_size(); }

Result<FlacDecoder> FlacDecoder::open(const std::string& path) {
    auto file = InputFile::open(path);
    if (!file) return fail(std::move(file).error());
    auto state = std::make_unique<State>(std::move(file).value());

    std::size_t have = 0;
    while (have < state->marker.size()) {
        auto got = state->file.read_some(std::span(state->marker).subspan(have));
        if (!got) return fail(std::move(got).error());
        if (*got == 0) break;
        have += *got;
    }
    if (have >= 3 && std::memcmp(state->marker.data(), "ID3", 3) == 0) {
        return fail(ill_formed("stream starts with ID3 header rather than FLAC header"));
    }
    if (have < state->marker.size()) return fail(cut_short_text);
    if (std::memcmp(state->marker.data(), "fLaC", 4) != 0) return fail(ill_formed("invalid stream header"));
    state->marker_left = state->marker.size();

    state->decoder.reset(FLAC__stream_decoder_new());
    if (!state->decoder) throw std::bad_alloc();
    const auto init = FLAC__stream_decoder_init_stream(state->decoder.get(), on_read, nullptr, on_tell, nullptr,
                                                       nullptr, on_write, on_metadata, on_error, state.get());
    if (init == FLAC__STREAM_DECODER_INIT_STATUS_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
    if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK) return fail("the decoder could not be set up");

    const bool read = FLAC__stream_decoder_process_until_end_of_metadata(state->decoder.get());
    if (state->error) return fail(*state->error);
    const auto decoder_state = FLAC__stream_decoder_get_state(state->decoder.get());
    if (decoder_state == FLAC__STREAM_DECODER_END_OF_STREAM && state->reached_end_of_file) {
        return fail(cut_short_text);
    }
    if (!read || decoder_state > FLAC__STREAM_DECODER_END_OF_STREAM) return fail(stopped_in(decoder_state, "bad metadata block"));
    if (!state->info) return fail(ill_formed("streaminfo block missing"));
    if (state->info->sample_rate == 0 || state->info->sample_rate > 655350) {
        return fail(ill_formed("invalid sample rate"));
    }
    FLAC__uint64 position = 0;
    if (FLAC__stream_decoder_get_decode_position(state->decoder.get(), &position)) state->end_of_last_frame = position;
    return FlacDecoder(std::move(state));
}

Result<bool> FlacDecoder::decode(FlacBlockSink& sink) {
    State& s = *state_;
    if (s.error) return fail(*s.error);
    if (s.sink_stopped) return false;
    s.sink = &sink;
    for (;;) {
        const auto before = FLAC__stream_decoder_get_state(s.decoder.get());
        if (before == FLAC__STREAM_DECODER_END_OF_STREAM) break;
        const bool ok = FLAC__stream_decoder_process_single(s.decoder.get());
        if (s.error || s.sink_stopped || !ok) break;
    }
    s.sink = nullptr;
    if (s.error) return fail(*s.error);
    if (s.sink_stopped) return false;
    const auto after = FLAC__stream_decoder_get_state(s.decoder.get());
    if (after != FLAC__STREAM_DECODER_END_OF_STREAM) return fail(stopped_in(after, "bad frame"));
    // libFLAC ends quietly when the file stops inside a frame; bytes past
    // the last complete frame are such a cut-off frame.
    if (s.bytes_delivered > s.end_of_last_frame) {
        s.note_error(cut_short_text);
        return fail(*s.error);
    }
    return true;
}

namespace {

class CollectingSink final : public FlacBlockSink {
public:
    CollectingSink(float scale, DecodedSamples& into) : scale_(scale), into_(into) {}

    bool take_block(std::span<const std::int32_t* const> channels, std::uint32_t block_size) override {
        const std::size_t count = std::size_t{block_size} * channels.size();
        if (!into_.make_room(count)) {
            over_limit = true;
            return false;
        }
        std::vector<float>& samples = into_.samples();
        const std::size_t start = samples.size();
        samples.resize(start + count);
        float* out = samples.data() + start;
        if (channels.size() == 2) {
            // The common case gets a loop the compiler can keep in registers.
            const std::int32_t* left = channels[0];
            const std::int32_t* right = channels[1];
            for (std::uint32_t i = 0; i < block_size; ++i) {
                out[2 * i] = static_cast<float>(left[i]) * scale_;
                out[2 * i + 1] = static_cast<float>(right[i]) * scale_;
            }
        } else {
            for (std::uint32_t i = 0; i < block_size; ++i) {
                for (const std::int32_t* channel : channels) *out++ = static_cast<float>(channel[i]) * scale_;
            }
        }
        return true;
    }

    bool over_limit = false;

private:
    float scale_;
    DecodedSamples& into_;
};

}  // namespace

Result<bool> collect_flac_samples(FlacDecoder& decoder, float scale, DecodedSamples& into) {
    CollectingSink sink(scale, into);
    auto ended = decoder.decode(sink);
    if (!ended) {
        into.samples().clear();
        return fail(std::move(ended).error());
    }
    return !sink.over_limit;
}

std::string format_flac_open_error(std::string_view decoder_error) {
    return "not a FLAC file we can read: " + std::string(decoder_error);
}

std::string format_flac_decode_error(std::string_view decoder_error) {
    return "damaged FLAC: " + std::string(decoder_error);
}

}  // namespace lumek
