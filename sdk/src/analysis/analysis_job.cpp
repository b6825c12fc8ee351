#include "analysis/analysis_job.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "analysis/utf8_lossy.hpp"
#include "audio/audio_file.hpp"
#include "audio/audio_hash.hpp"
#include "audio/memory_limit.hpp"
#include "base64/base64.hpp"
#include "fingerprint/iscc.hpp"
#include "os/file_metadata.hpp"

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

Result<AudioFacts> analyse_audio(const std::string& path, AudioKind kind, const AnalysisServices& services) {
    MemoryBudget& budget = services.memory;
    MemoryReservation memory = budget.empty_reservation();
    MonoSignal mono;
    // What the budget cannot see (thread stacks, allocator arenas, other
    // programs) can still leave an allocation without memory after its
    // reservation was granted; the job then answers as one refused.
    try {
        Result<DecodedAudio> decoded = decode_audio_file(path, kind, memory);
        if (!decoded) return fail(std::move(decoded).error());
        // In place: the mono samples take over the interleaved ones' buffer
        // and hand back what they no longer use.
        mono = mix_to_mono(std::move(*decoded));
    } catch (const std::bad_alloc&) {
        return fail(memory_refusal_text(0, memory.reachable_bytes()));
    }
    memory.resize(mono.samples.size() * sizeof(float));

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
    } else if (with_fingerprint <= budget.capacity_bytes()) {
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

}  // namespace

bool fingerprint_fits_in_memory(std::size_t mono_samples, std::uint32_t sample_rate,
                                std::uint64_t available_bytes, std::size_t threads) {
    return fingerprint_working_bytes(mono_samples, sample_rate, threads) <= available_bytes;
}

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

Result<InspectRecord> inspect_file(std::string path, const AnalysisServices& services) {
    InspectRecord record;

    Result<FileMetadata> metadata = read_file_metadata(path);
    if (!metadata) return fail("cannot read " + path + ": " + metadata.error());
    if (metadata->directory) return fail(path + " is not a file");
    record.bytes = metadata->bytes;

    const std::optional<AudioKind> kind = detect_audio_kind(path);
    if (kind) {
        Result<AudioFacts> facts = analyse_audio(path, *kind, services);
        if (!facts) return fail(std::move(facts).error());
        record.fingerprint = std::move(facts->fingerprint);
        record.iscc = std::move(facts->iscc);
        record.seconds = facts->seconds;
    }

    record.name = to_utf8_lossy(file_name_of(path).value_or(std::string()));

    Result<std::string> file_hash = hash_file(path);
    if (!file_hash) return fail(std::move(file_hash).error());
    record.file_sha256 = std::move(*file_hash);

    Result<std::optional<std::string>> audio_hash = hash_audio_file(path);
    if (!audio_hash) return fail(std::move(audio_hash).error());
    record.audio_sha256 = std::move(*audio_hash);

    record.path = std::move(path);
    return record;
}

}  // namespace lumek
