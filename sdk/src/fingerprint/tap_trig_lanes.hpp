// The tap sine and cosine (tap_trig_x86.hpp) over the lane helpers, and
// their whole-array forms for the tests.
//
// No include guard: resample_kernels_x86.cpp includes this once per
// instruction set, inside that set's target region, after its lanes header,
// with LUMEK_LANES naming the set's namespace.

namespace lumek::detail::LUMEK_LANES {
namespace {

// sin r for |r| <= pi/2.
[[gnu::always_inline]] inline Vec sine_near_zero(Vec r) {
    using namespace tap_trig_constants;
    const Vec s = mul(r, r);
    Vec q = broadcast(kQ[std::size(kQ) - 1]);
    for (std::size_t i = std::size(kQ) - 1; i-- > 0;) q = fmadd(q, s, broadcast(kQ[i]));
    return fmadd(mul(r, s), q, r);
}

[[gnu::always_inline]] inline Vec tap_sine(Vec x) {
    using namespace tap_trig_constants;
    const Vec rounded = fmadd(x, broadcast(kInversePi), broadcast(kRounder));
    const Vec n = sub(rounded, broadcast(kRounder));
    Vec r = fnmadd(n, broadcast(kPi1), x);
    r = fnmadd(n, broadcast(kPi2), r);
    r = fnmadd(n, broadcast(kPi3), r);
    // n's lowest bit, the last of the mantissa of `rounded`, becomes the
    // sign: odd n turn it.
    return turn_where_odd(sine_near_zero(r), rounded);
}

[[gnu::always_inline]] inline Vec tap_cosine(Vec x) {
    using namespace tap_trig_constants;
    const Vec quarter = sub(broadcast(kPi1 * 0.5), abs(x));
    return sine_near_zero(add(quarter, broadcast(kPi2 * 0.5)));
}

// Whole arrays a vector at a time, the last few lanes padded with zeros, so
// that tests reach exactly what the resampler inlines.
template <Vec (*apply)(Vec)>
void by_vectors(const double* x, double* out, std::size_t count) {
    std::size_t i = 0;
    for (; i + kWidth <= count; i += kWidth) store(out + i, apply(load(x + i)));
    if (i == count) return;
    // Declared at the vector's alignment: GCC raises a local array's
    // alignment on its own when it stores a whole vector into it, which
    // AddressSanitizer's fake stack frames (detect_stack_use_after_return)
    // then do not honour.
    alignas(sizeof(Vec)) double in[kWidth] = {}, got[kWidth];
    std::copy(x + i, x + count, in);
    store(got, apply(load(in)));
    std::copy(got, got + (count - i), out + i);
}

constexpr TapTrig kTapTrig{kName, by_vectors<tap_sine>, by_vectors<tap_cosine>};

}  // namespace
}  // namespace lumek::detail::LUMEK_LANES
