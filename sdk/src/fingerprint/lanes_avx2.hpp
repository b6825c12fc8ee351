// The lane helpers of the AVX2 forms: four doubles a vector. The resampler's
// vector loops (resample_lanes.hpp) and the tap sine and cosine
// (tap_trig_lanes.hpp) are written once over these names and those of
// lanes_uniform.hpp (the ones that are the same instruction at every width);
// lanes_avx512.hpp defines the same names for eight lanes. Each helper is one
// operation with the rounding of the instruction it names, so a loop gives
// the same bits at either width.
//
// No include guard, and no include but lanes_uniform.hpp (which includes
// nothing): resample_kernels_x86.cpp includes this once, inside its region
// compiled for AVX2 and FMA, so everything here carries that target, and an
// intrinsic of AVX-512 fails to compile here.

namespace lumek::detail::avx2 {

inline constexpr const char* kName = "avx2";
inline constexpr std::size_t kWidth = 4;

using Vec = __m256d;
using Mask = __m256d;      // all bits set in a lane that holds, none elsewhere
using Whole32 = __m128i;  // a vector's lanes as 32-bit integers

}  // namespace lumek::detail::avx2

#define LUMEK_LANE_OP(op) _mm256_##op
#include "fingerprint/lanes_uniform.hpp"
#undef LUMEK_LANE_OP

namespace lumek::detail::avx2 {

#define LUMEK_LANE [[gnu::always_inline]] inline

// As the instructions: the second operand where either is NaN.
LUMEK_LANE Vec min(Vec a, Vec b) { return _mm256_min_pd(a, b); }
LUMEK_LANE Vec max(Vec a, Vec b) { return _mm256_max_pd(a, b); }
LUMEK_LANE Vec abs(Vec a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }

// `predicate` is one of the _CMP_..._OQ / _CMP_ORD_Q comparisons.
template <int predicate>
LUMEK_LANE Mask compare(Vec a, Vec b) {
    return _mm256_cmp_pd(a, b, predicate);
}
LUMEK_LANE Vec select(Mask m, Vec where_set, Vec elsewhere) { return _mm256_blendv_pd(elsewhere, where_set, m); }
// a + b (a - b) where m holds, a elsewhere.
LUMEK_LANE Vec add_where(Mask m, Vec a, Vec b) { return _mm256_blendv_pd(a, _mm256_add_pd(a, b), m); }
LUMEK_LANE Vec sub_where(Mask m, Vec a, Vec b) { return _mm256_blendv_pd(a, _mm256_sub_pd(a, b), m); }

// value with its sign turned where the lowest mantissa bit of `bits` is set.
LUMEK_LANE Vec turn_where_odd(Vec value, Vec bits) {
    return _mm256_xor_pd(value, _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(bits), 63)));
}

// Each lane truncated to a whole number, for |lanes| below 2^31.
LUMEK_LANE Vec toward_zero(Vec v) { return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(v)); }
// Whole-numbered lanes (below 2^31) as 32-bit integers, 0 where m does not hold.
LUMEK_LANE Whole32 whole_or_zero(Mask m, Vec v) { return _mm256_cvttpd_epi32(_mm256_and_pd(v, m)); }
// Two vectors' integers, each within 16 bits, to out[0 .. 2 kWidth - 1].
LUMEK_LANE void store_samples16(std::int16_t* out, Whole32 low, Whole32 high) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(low, high));
}

// --- What differs by width ---

// One vector of general-rate outputs' samples, tap by tap (GeneralTaps of
// resample_parts.hpp): gathered, a lane past its taps reading sample 0 and
// adding nothing.
class TapSamples {
public:
    TapSamples() = default;
    explicit TapSamples(const GeneralTaps* lanes) {
        alignas(32) std::int64_t firsts[kWidth];
        for (std::size_t k = 0; k < kWidth; ++k) firsts[k] = lanes[k].first;
        first_ = _mm256_load_si256(reinterpret_cast<const __m256i*>(firsts));
    }
    // Each lane's sample first + k, widened; where `inside` does not hold, s[0].
    LUMEK_LANE Vec at(const float* s, std::int64_t k, Mask inside) const {
        const __m256i at = _mm256_and_si256(_mm256_add_epi64(first_, _mm256_set1_epi64x(k)), _mm256_castpd_si256(inside));
        return _mm256_cvtps_pd(_mm256_i64gather_ps(s, at, 4));
    }

private:
    __m256i first_{};
};

// The sort into phase rows is bound by reading the samples: the plain loop.
inline constexpr PhaseRows phase_rows = phase_rows_plain;

// The frame load, four products at a time, each widened exactly and
// multiplied once as in the plain loop, then interleaved with zeros. The
// AVX-512 forms take this one too: the transform's buffers are aligned to 32
// bytes, so 64-byte stores would straddle two cache lines half the time, and
// the frame load is bound by its stores.
inline void window_frame(const std::int16_t* x, const double* window, std::size_t count,
                         std::complex<double>* values) {
    double* out = reinterpret_cast<double*>(values);
    const __m256d zero = _mm256_setzero_pd();
    std::size_t m = 0;
    for (; m + 4 <= count; m += 4) {
        const __m128i whole = _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + m)));
        const __m256d products = _mm256_mul_pd(_mm256_cvtepi32_pd(whole), _mm256_loadu_pd(window + m));
        const __m256d even = _mm256_unpacklo_pd(products, zero), odd = _mm256_unpackhi_pd(products, zero);
        _mm256_storeu_pd(out + 2 * m, _mm256_permute2f128_pd(even, odd, 0x20));
        _mm256_storeu_pd(out + 2 * m + 4, _mm256_permute2f128_pd(even, odd, 0x31));
    }
    window_frame_plain(x + m, window + m, count - m, values + m);
}

#undef LUMEK_LANE

}  // namespace lumek::detail::avx2
