#include "lumek/analysis/analysis_job.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <utility>

#include "analysis/utf8_lossy.hpp"
#include "audio/audio_file.hpp"
#include "audio/audio_hash.hpp"
#include "audio/decoded_samples.hpp"
#include "fingerprint/fingerprint.hpp"
#include "lumek/base64.hpp"
#include "lumek/os/file_metadata.hpp"
#include "util/compute_pool.hpp"
#include "util/memory_limit.hpp"

namespace lumek {
namespace {

struct AudioFacts {
    std::optional<std::string> fingerprint;
    std::optional<std::string> iscc;
    double seconds = 0.0;
};

std::string fingerprint_refusal_text(std::uint64_t needed_bytes, std::uint64_t available_bytes) {
    return "not enough memory to fingerprint this file: its signal needs " + in_binary_units(needed_bytes) + ", " +
           in_binary_units(available_bytes) + " available";
}

// The file's audio, mixed to mono, with the memory reserved for it.
struct MonoAudio {
    MonoSignal mono;
    MemoryReservation memory;
};

// Opens the file and has closed it again when it returns.
Result<MonoAudio> decode_to_mono(const std::string& path, AudioKind kind, MemoryBudget& budget) {
    MonoAudio audio{MonoSignal{}, budget.empty_reservation()};
    // What the budget cannot see (thread stacks, allocator arenas, other
    // programs) can still leave an allocation without memory after its
    // reservation was granted; the job then answers as one refused.
    try {
        Result<DecodedAudio> decoded = decode_audio_file(path, kind, audio.memory);
        if (!decoded) return fail(std::move(decoded).error());
        // In place: the mono samples take over the interleaved ones' buffer
        // and hand back what they no longer use.
        audio.mono = mix_to_mono(std::move(*decoded));
    } catch (const std::bad_alloc&) {
        return fail(memory_refusal_text(0, audio.memory.reachable_bytes()));
    }
    audio.memory.resize(audio.mono.samples.size() * sizeof(float));
    return audio;
}

// Works on the samples in memory alone; they and their reservation are given
// back when it returns.
Result<AudioFacts> fingerprint_audio(MonoAudio audio, const AnalysisServices& services) {
    const MonoSignal& mono = audio.mono;
    MemoryReservation& memory = audio.memory;
    AudioFacts facts;
    FingerprintWords words;
    const std::uint64_t needed =
        fingerprint_working_bytes(mono.samples.size(), mono.sample_rate, services.compute.threads());
    const std::uint64_t with_fingerprint = memory.bytes() + std::min(needed, UINT64_MAX - memory.bytes());
    if (memory.resize(with_fingerprint)) {
        try {
            words = compute_fingerprint(mono, services.compute);
        } catch (const std::bad_alloc&) {
            return fail(fingerprint_refusal_text(needed, memory.reachable_bytes() - (with_fingerprint - needed)));
        }
    } else if (with_fingerprint <= services.memory.capacity_bytes()) {
        // It would fit, but other jobs hold the room now.
        return fail(fingerprint_refusal_text(needed, memory.reachable_bytes() - memory.bytes()));
    }
    if (words.size() >= kMinimumFingerprintWords) {
        facts.fingerprint = encode_fingerprint_base64(words);
        facts.iscc = compute_iscc_audio_code(words);
    }
    // The rate is the file's own; 0 gives infinity, or NaN without samples.
    facts.seconds =
        static_cast<double>(mono.samples.size()) / static_cast<double>(mono.sample_rate);
    return facts;
}

// What a job does once the file is decoded and closed, as two tasks joined on
// the shared pool. The caller runs the fingerprint of the samples in memory,
// which spreads over the pool too; a free pool thread runs the file hash and
// then the audio hash, each opening and closing the file in turn, so the file
// is never open twice at once and is opened in the job's order, whatever kind
// of file it is. With no thread free the caller hashes after the fingerprint.
struct AfterDecoding {
    AfterDecoding(const std::string& path, const AnalysisServices& services) : path(path), services(services) {}

    const std::string& path;
    const AnalysisServices& services;
    std::optional<MonoAudio> audio;  // none for a file that is not audio
    std::optional<Result<AudioFacts>> facts;
    std::optional<Result<std::string>> file_hash;
    std::optional<Result<std::optional<std::string>>> audio_hash;
    std::atomic<bool> fingerprint_failed{false};

    void fingerprint() {
        if (!audio) return;
        facts.emplace(fingerprint_audio(std::move(*audio), services));
        audio.reset();
        if (!*facts) fingerprint_failed.store(true);
    }

    // A failure already known is the job's outcome: the file is not opened
    // again for nothing.
    void hash() {
        if (fingerprint_failed.load()) return;
        // Neither hash reserves: the file hash's buffer and the readers' are
        // small and fixed, so an allocation of theirs that fails is the
        // system's want, not this job's size.
        try {
            file_hash.emplace(hash_file(path));
            if (!*file_hash || fingerprint_failed.load()) return;
            audio_hash.emplace(hash_audio_file(path));
        } catch (const std::bad_alloc&) {
            audio_hash.reset();
            file_hash.emplace(fail(kHashMemoryText));
        }
    }

    // Once both parts have ended: the earliest step's failure, if any. A
    // hash skipped for a failure has that failure before it.
    std::optional<std::string> failure() {
        if (facts && !*facts) return std::move(*facts).error();
        if (!*file_hash) return std::move(*file_hash).error();
        if (!*audio_hash) return std::move(*audio_hash).error();
        return std::nullopt;
    }
};

}  // namespace

std::string encode_fingerprint_base64(std::span<const std::int32_t> words) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(words.size() * 4);
    for (std::int32_t word : words) {
        const auto bits = static_cast<std::uint32_t>(word);
        for (unsigned shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    return encode_base64(bytes);
}

namespace {

Result<InspectRecord> inspect(std::string path, const AnalysisServices& services) {
    InspectRecord record;

    Result<FileMetadata> metadata = read_file_metadata(path);
    if (!metadata) return fail("cannot read " + path + ": " + metadata.error());
    if (metadata->directory) return fail(path + " is not a file");
    record.bytes = metadata->bytes;

    AfterDecoding rest{path, services};
    if (const std::optional<AudioKind> kind = detect_audio_kind(path)) {
        Result<MonoAudio> audio = decode_to_mono(path, *kind, services.memory);
        if (!audio) return fail(std::move(audio).error());
        rest.audio.emplace(std::move(*audio));
    }
    services.compute.join_two([&rest] { rest.fingerprint(); }, [&rest] { rest.hash(); });
    if (std::optional<std::string> failure = rest.failure()) return fail(std::move(*failure));

    if (rest.facts) {
        record.fingerprint = std::move((*rest.facts)->fingerprint);
        record.iscc = std::move((*rest.facts)->iscc);
        record.seconds = (*rest.facts)->seconds;
    }
    record.name = to_utf8_lossy(file_name_of(path).value_or(std::string()));
    record.file_sha256 = std::move(**rest.file_hash);
    record.audio_sha256 = std::move(**rest.audio_hash);
    record.path = std::move(path);
    return record;
}

}  // namespace

Result<InspectRecord> inspect_file(std::string path, const AnalysisServices& services) {
    try {
        return inspect(std::move(path), services);
    } catch (const std::bad_alloc&) {
        return fail(kInspectMemoryText);
    }
}

}  // namespace lumek
