// Tap weights eight or four at a time with glibc's vector sine and cosine (libmvec).
// They may differ from the scalar functions in the last bit; a resampled
// sample changes only when its exact value lies within that much of a
// rounding step, which the fingerprint tests measure against the plain form.
#include <immintrin.h>

#include "fingerprint/resample_parts.hpp"

// Declared with the instruction sets they are called under, as clang
// requires of functions that take vector registers.
extern "C" {
__attribute__((target("avx2"))) __m256d _ZGVdN4v_sin(__m256d);
__attribute__((target("avx2"))) __m256d _ZGVdN4v_cos(__m256d);
__attribute__((target("avx512f"))) __m512d _ZGVeN8v_sin(__m512d);
__attribute__((target("avx512f"))) __m512d _ZGVeN8v_cos(__m512d);
}

namespace lumek::detail {
namespace {

__attribute__((target("avx2"))) void tap_weights_avx2(const double* u, double* weights,
                                                      std::size_t count) {
    const __m256d pi = _mm256_set1_pd(kPi);
    const __m256d sixteenth = _mm256_set1_pd(0.0625);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d tiny = _mm256_set1_pd(1e-12);
    const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d x = _mm256_loadu_pd(u + k);
        const __m256d angle = _mm256_mul_pd(x, pi);
        const __m256d quotient = _mm256_div_pd(_ZGVdN4v_sin(angle), angle);
        const __m256d at_centre = _mm256_cmp_pd(_mm256_and_pd(x, magnitude), tiny, _CMP_LT_OQ);
        const __m256d sinc = _mm256_blendv_pd(quotient, one, at_centre);
        const __m256d window =
            _mm256_add_pd(_mm256_mul_pd(_ZGVdN4v_cos(_mm256_mul_pd(angle, sixteenth)), half), half);
        _mm256_storeu_pd(weights + k, _mm256_mul_pd(window, sinc));
    }
    for (; k < count; ++k) weights[k] = tap_weight(u[k]);
}

__attribute__((target("avx512f"))) void tap_weights_avx512(const double* u, double* weights,
                                                            std::size_t count) {
    const __m512d pi = _mm512_set1_pd(kPi);
    const __m512d sixteenth = _mm512_set1_pd(0.0625);
    const __m512d half = _mm512_set1_pd(0.5);
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d tiny = _mm512_set1_pd(1e-12);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m512d x = _mm512_loadu_pd(u + k);
        const __m512d angle = _mm512_mul_pd(x, pi);
        const __m512d quotient = _mm512_div_pd(_ZGVeN8v_sin(angle), angle);
        const __mmask8 at_centre = _mm512_cmp_pd_mask(_mm512_abs_pd(x), tiny, _CMP_LT_OQ);
        const __m512d sinc = _mm512_mask_blend_pd(at_centre, quotient, one);
        const __m512d window =
            _mm512_add_pd(_mm512_mul_pd(_ZGVeN8v_cos(_mm512_mul_pd(angle, sixteenth)), half), half);
        _mm512_storeu_pd(weights + k, _mm512_mul_pd(window, sinc));
    }
    tap_weights_avx2(u + k, weights + k, count - k);
}

}  // namespace

void tap_weights(std::span<const double> u, std::span<double> weights) {
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx512) {
        tap_weights_avx512(u.data(), weights.data(), u.size());
        return;
    }
    if (avx2) {
        tap_weights_avx2(u.data(), weights.data(), u.size());
        return;
    }
    for (std::size_t k = 0; k < u.size(); ++k) weights[k] = tap_weight(u[k]);
}

}  // namespace lumek::detail
