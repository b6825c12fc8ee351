#include "audio/audio_file.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "audio/decoded_samples.hpp"
#include "audio/flac_decoder.hpp"
#include "audio/sample_forms.hpp"
#include "audio/wav_reader.hpp"
#include "lumek/os/huge_pages.hpp"

namespace lumek {

std::optional<std::string> file_name_of(std::string_view path) {
    // Walk the components from the end: empty ones (repeated or trailing
    // "/") and "." say nothing; the first other one is the name, unless it
    // is "..", which names no file.
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view component = path.substr(begin, end - begin);
        if (!component.empty() && component != ".") {
            if (component == "..") return std::nullopt;
            return std::string(component);
        }
        if (slash == std::string_view::npos) break;
        end = slash;
    }
    return std::nullopt;
}

std::optional<AudioKind> detect_audio_kind(std::string_view path) {
    const auto name = file_name_of(path);
    if (!name) return std::nullopt;
    const std::size_t dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    // Only ASCII letters change case; any byte of an invalid UTF-8 sequence
    // stays as it is and so can never spell one of the extensions below.
    std::string extension = name->substr(dot + 1);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (extension == "wav" || extension == "wave") return AudioKind::Wav;
    if (extension == "flac") return AudioKind::Flac;
    return std::nullopt;
}

namespace {

// A FLAC file rarely holds more than this many samples per byte (four bits a
// sample: near silence). A stream info declaring more than that sizes the
// first allocation only up to it; the rest grows as it is decoded.
constexpr std::uint64_t plausible_flac_samples_per_byte = 8;

Result<DecodedAudio> decode_wav(const std::string& path, MemoryReservation& memory) {
    auto reader = WavReader::open(path);
    if (!reader) return fail("not a WAV file we can read: " + reader.error());
    const WavHeader& header = reader->header();

    DecodedAudio audio;
    audio.sample_rate = header.sample_rate;
    audio.channels = header.channels;
    audio.bits_per_sample = header.bits_per_sample;
    audio.sample_format = header.sample_format;

    DecodedSamples store(memory, header.channels);
    // From a regular file the count is exact (the data chunk's, capped by
    // what the file's length leaves room for), so the refusal comes first.
    if (const auto held = header.samples_the_file_can_hold; held && !store.reserve(*held)) {
        return fail(memory_refusal_text(DecodedSamples::bytes_for(*held, header.channels), memory.reachable_bytes()));
    }

    const float scale = integer_scale(header.bits_per_sample);
    std::vector<float>& samples = store.samples();
    std::array<std::int32_t, 8192> integers;
    std::array<float, 8192> floats;
    for (;;) {
        auto got = header.sample_format == SampleFormat::Float ? reader->read_floats(floats)
                                                                : reader->read_integers(integers);
        if (!got) return fail("damaged WAV: " + got.error());
        if (*got == 0) break;
        // Only a pipe, or a file that grew since it was opened, needs more.
        if (!store.make_room(*got)) return fail(memory_refusal_text(0, memory.reachable_bytes()));
        if (header.sample_format == SampleFormat::Float) {
            samples.insert(samples.end(), floats.begin(), floats.begin() + *got);
        } else {
            // Within the room made above, in one loop the compiler can
            // vectorise.
            const std::size_t at = samples.size();
            samples.resize(at + *got);
            float* out = samples.data() + at;
            for (std::size_t i = 0; i < *got; ++i) out[i] = integer_to_float(integers[i], scale);
        }
    }
    audio.samples = std::move(samples);
    return audio;
}

Result<DecodedAudio> decode_flac(const std::string& path, MemoryReservation& memory) {
    auto decoder = FlacDecoder::open(path);
    if (!decoder) return fail(format_flac_open_error(decoder.error()));
    const FlacStreamInfo& info = decoder->info();

    DecodedSamples store(memory, info.channels);
    // The stream info's total is a claim: it sizes the first allocation when
    // the file could hold that much and the budget has room for it, nothing
    // more. A refusal comes only from samples really decoded.
    std::uint64_t first = info.total_frames * info.channels;
    if (const auto length = decoder->file_length()) {
        first = std::min(first, *length * plausible_flac_samples_per_byte);
    }
    store.reserve(first);

    auto drained = collect_flac_samples(*decoder, integer_scale(info.bits_per_sample), store);
    if (!drained) return fail(format_flac_decode_error(drained.error()));
    if (!*drained) return fail(memory_refusal_text(0, memory.reachable_bytes()));

    DecodedAudio audio;
    audio.sample_rate = info.sample_rate;
    audio.channels = info.channels;
    audio.bits_per_sample = info.bits_per_sample;
    audio.sample_format = SampleFormat::Integer;
    audio.samples = std::move(store.samples());
    return audio;
}

}  // namespace

Result<DecodedAudio> decode_audio_file(const std::string& path, AudioKind kind, MemoryReservation& memory) {
    return kind == AudioKind::Wav ? decode_wav(path, memory) : decode_flac(path, memory);
}

Result<DecodedAudio> decode_audio_file(const std::string& path, AudioKind kind, std::uint64_t budget_bytes) {
    MemoryBudget budget(budget_bytes);
    MemoryReservation memory = budget.empty_reservation();
    return decode_audio_file(path, kind, memory);
}

Result<DecodedAudio> decode_audio_file(const std::string& path, AudioKind kind) {
    MemoryBudget budget(MemoryBudget::measured());
    MemoryReservation memory = budget.empty_reservation();
    return decode_audio_file(path, kind, memory);
}

namespace {

// Stereo frames mixed per step. Each step copies its frames' samples aside
// (on the stack) before writing its means, so `out` may be `in` itself.
constexpr std::size_t kStereoFramesPerStep = 1024;

void mix_frames(const float* in, std::size_t count, std::size_t n, float* out) {
    const float divisor = static_cast<float>(n);
    const std::size_t whole = count / n;
    if (n == 2) {
        // The common case, in a loop the compiler can vectorise: the copy
        // aside never overlaps the means.
        std::array<float, 2 * kStereoFramesPerStep> aside;
        for (std::size_t first = 0; first < whole; first += kStereoFramesPerStep) {
            const std::size_t frames = std::min(kStereoFramesPerStep, whole - first);
            std::copy_n(in + first * 2, frames * 2, aside.data());
            const float* __restrict a = aside.data();
            float* __restrict o = out + first;
            // Each frame sums from -0.0 so that a frame of negative zeros
            // stays negative, left to right in single precision.
            for (std::size_t f = 0; f < frames; ++f) o[f] = (-0.0f + a[2 * f] + a[2 * f + 1]) / divisor;
        }
    } else {
        // Straight from `in`, with no buffer beside it, however wide a frame
        // is: mean f lands at index f, which lies in frame f / n, never after
        // frame f, whose samples are all read before it is written.
        for (std::size_t f = 0; f < whole; ++f) {
            float sum = -0.0f;
            const float* frame = in + f * n;
            for (std::size_t c = 0; c < n; ++c) sum += frame[c];
            out[f] = sum / divisor;
        }
    }
    // A short last frame still divides by the full count.
    if (whole * n < count) {
        float sum = -0.0f;
        for (std::size_t at = whole * n; at < count; ++at) sum += in[at];
        out[whole] = sum / divisor;
    }
}

std::size_t channels_of(const DecodedAudio& audio) { return audio.channels == 0 ? 1 : audio.channels; }

}  // namespace

MonoSignal mix_to_mono(const DecodedAudio& audio) {
    const std::size_t n = channels_of(audio);
    const std::size_t count = audio.samples.size();
    MonoSignal mono;
    mono.sample_rate = audio.sample_rate;
    reserve_on_huge_pages(mono.samples, (count + n - 1) / n);
    mono.samples.resize((count + n - 1) / n);
    mix_frames(audio.samples.data(), count, n, mono.samples.data());
    return mono;
}

MonoSignal mix_to_mono(DecodedAudio&& audio) {
    const std::size_t n = channels_of(audio);
    const std::size_t count = audio.samples.size();
    MonoSignal mono;
    mono.sample_rate = audio.sample_rate;
    mono.samples = std::move(audio.samples);
    mix_frames(mono.samples.data(), count, n, mono.samples.data());
    mono.samples.resize((count + n - 1) / n);
    // The fingerprint's buffers come next: give them the pages the mix freed.
    release_pages_after(mono.samples.data(), mono.samples.size() * sizeof(float),
                        mono.samples.capacity() * sizeof(float));
    return mono;
}

}  // namespace lumek
