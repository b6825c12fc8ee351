// The resampler's inner loops and the tap sine and cosine on AVX2 and
// AVX-512, picked once by what the processor has.
//
// Each loop is written once (resample_lanes.hpp, tap_trig_lanes.hpp) over
// lane helpers that each instruction set defines under the same names
// (lanes_avx2.hpp, lanes_avx512.hpp), and compiled here once per set, each
// time inside a region that enables exactly that set and in a namespace of
// its own. The general-rate sums use our vector sine and cosine, which may
// differ from the scalar functions in the last bits; the outputs whose value
// lies close enough to a rounding step for that to matter are summed again
// with the scalar functions (rounding_guard.hpp), so every resampled sample is
// the plain formula's.
//
// Only the regions carry an instruction set, never this file's flags, so
// nothing compiled outside them (the tables below, an inline function of a
// header) can hold AVX instructions that would run anywhere. For the same
// reason nothing is included inside a region: every header the bodies use is
// included here, above them, and the bodies include nothing. The AVX2 region
// enables no AVX-512, so no instruction of it can stand in the AVX2 forms (an
// intrinsic of it would not compile there).
#include <immintrin.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "fingerprint/resample_parts.hpp"
#include "fingerprint/rounding_guard.hpp"
#include "fingerprint/tap_trig_x86.hpp"
#include "os/instruction_sets.hpp"

// The functions between the two compile for the instruction sets `sets`
// (GCC's push_options and target pragmas, clang's attribute pragma).
#define LUMEK_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define LUMEK_BEGIN_TARGET(sets) LUMEK_PRAGMA(clang attribute push(__attribute__((target(sets))), apply_to = function))
#define LUMEK_END_TARGET LUMEK_PRAGMA(clang attribute pop)
#else
#define LUMEK_BEGIN_TARGET(sets) LUMEK_PRAGMA(GCC push_options) LUMEK_PRAGMA(GCC target(sets))
#define LUMEK_END_TARGET LUMEK_PRAGMA(GCC pop_options)
#endif

LUMEK_BEGIN_TARGET("avx2,fma")
#define LUMEK_LANES avx2
#include "fingerprint/lanes_avx2.hpp"
#include "fingerprint/tap_trig_lanes.hpp"
#include "fingerprint/resample_lanes.hpp"
#undef LUMEK_LANES
LUMEK_END_TARGET

LUMEK_BEGIN_TARGET("avx512f")
#define LUMEK_LANES avx512
#include "fingerprint/lanes_avx512.hpp"
#include "fingerprint/tap_trig_lanes.hpp"
#include "fingerprint/resample_lanes.hpp"
#undef LUMEK_LANES
LUMEK_END_TARGET

namespace lumek::detail {
namespace {

constexpr ResampleKernels kPlain{"plain", recurring_sums_plain, phase_rows_plain, general_sums_plain,
                                 finish_samples_plain, window_frame_plain};

// The forms this processor can run, by the one rule of instruction_sets():
// `plain` (where there is one) first, then the AVX2 and the AVX-512 form.
template <class Form>
struct Available {
    Form forms[3];
    std::size_t count = 0;
    Available(const Form* plain, const Form& with_avx2, const Form& with_avx512) {
        const InstructionSets sets = instruction_sets();
        if (plain != nullptr) forms[count++] = *plain;
        if (sets.avx2_fma) forms[count++] = with_avx2;
        if (sets.avx512f) forms[count++] = with_avx512;
    }
    std::span<const Form> all() const { return {forms, count}; }
};

}  // namespace

// Each decided once: the processor does not change under a running program.
std::span<const ResampleKernels> resample_kernels() {
    static const Available<ResampleKernels> available(&kPlain, avx2::kKernels, avx512::kKernels);
    return available.all();
}

std::span<const TapTrig> tap_trig() {
    static const Available<TapTrig> available(nullptr, avx2::kTapTrig, avx512::kTapTrig);
    return available.all();
}

}  // namespace lumek::detail
