// The functions the page calls on the fingerprint module. Everything crossing
// the boundary is a 32-bit integer; bulk data stays in the module's memory,
// where the caller reads and writes it directly.
//
// The module keeps three results between calls (the last words, the last
// ISCC text, the last comparison). Each is replaced only once its call has
// fully succeeded, so a call that traps halfway leaves the previous one
// readable.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "compare.hpp"
#include "lumek/fingerprint/fingerprint.hpp"
#include "module_memory.hpp"

#define LF_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// Referring to it tells the linker that this module runs its own start-up, so
// it does not wrap every export in start-up and exit code (whose exit half
// would pull in stdio and with it imports). The module has no constructors to
// run: its build refuses any.
extern "C" void __wasm_call_ctors();

namespace lumek::wasm {
namespace {

// Where lf_out_ptr points while there are no words: aligned, and never read.
constexpr std::uint32_t kNoWords = 4;

struct KeptResults {
    FingerprintWords* words = nullptr;
    std::string* text = nullptr;
    CompareResult comparison;
};

constinit KeptResults kept;

// Samples that would resample into a 16-bit buffer of 2^31 bytes or more
// cannot be held in a 32-bit address space; such a call traps before it
// starts rather than running for hours into an allocation that fails.
void require_convertible(std::uint32_t count, std::uint32_t rate) {
    if (count == 0 || rate == 0 || rate == 11025) return;
    const double outputs = std::floor(static_cast<double>(count) * (11025.0 / rate));
    if (outputs * 2.0 >= 2147483648.0) trap();
}

template <typename T>
std::span<const T> span_at(std::uint32_t address, std::uint32_t count) {
    require_in_memory(address, count, sizeof(T));
    return {pointer_to<T>(address), count};
}

template <typename T>
void replace(T*& slot, T* next) {
    delete slot;
    slot = next;
}

}  // namespace
}  // namespace lumek::wasm

using namespace lumek::wasm;

LF_EXPORT(lf_alloc) std::uint32_t lf_alloc(std::uint32_t size) { return allocate_block(size); }

LF_EXPORT(lf_free) void lf_free(std::uint32_t address, std::uint32_t size) {
    release_block(address, size);
}

LF_EXPORT(lf_fingerprint)
std::uint32_t lf_fingerprint(std::uint32_t samples, std::uint32_t count, std::uint32_t rate) {
    const auto input = span_at<float>(samples, count);
    require_convertible(count, rate);
    auto words = lumek::compute_fingerprint(input, rate);
    const auto size = static_cast<std::uint32_t>(words.size());
    replace(kept.words, words.empty() ? nullptr : new lumek::FingerprintWords(std::move(words)));
    return size;
}

LF_EXPORT(lf_out_ptr) std::uint32_t lf_out_ptr() {
    return kept.words == nullptr ? kNoWords : address_of(kept.words->data());
}

LF_EXPORT(lf_compare)
std::uint32_t lf_compare(std::uint32_t a, std::uint32_t a_count, std::uint32_t b,
                         std::uint32_t b_count) {
    const auto result =
        compare_words(span_at<std::uint32_t>(a, a_count), span_at<std::uint32_t>(b, b_count));
    if (!result) return 0;
    kept.comparison = *result;
    return 1;
}

LF_EXPORT(lf_compare_out) std::uint32_t lf_compare_out() { return address_of(&kept.comparison); }

LF_EXPORT(lf_iscc) std::uint32_t lf_iscc(std::uint32_t words, std::uint32_t count) {
    auto text = new std::string(lumek::compute_iscc_audio_code(span_at<std::int32_t>(words, count)));
    replace(kept.text, text);
    return static_cast<std::uint32_t>(text->size());
}

LF_EXPORT(lf_str_ptr) std::uint32_t lf_str_ptr() {
    return kept.text == nullptr ? kEmptyBlock : address_of(kept.text->data());
}

[[gnu::used]] static void (*const kRunsOwnStartUp)() = &__wasm_call_ctors;
