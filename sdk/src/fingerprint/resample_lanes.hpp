// The resampler's vector loops (resample_parts.hpp), written once over the
// lane helpers and compiled once per instruction set.
//
// Recurring weights: one unaligned load of consecutive outputs' samples per
// tap and vector, eight vectors of outputs at a time so that the additions
// of one output never wait on each other's latency. Other rates: one vector
// lane per output, every tap's weight from the tap sine and cosine
// (tap_trig_x86.hpp), then the outputs that this could make round otherwise
// summed again plainly (rounding_guard.hpp). In both, each lane adds its own
// terms in the plain order; the finish rounds as finish_sample does.
//
// No include guard: resample_kernels_x86.cpp includes this once per
// instruction set, inside that set's target region, after its lanes header
// and tap_trig_lanes.hpp, with LUMEK_LANES naming the set's namespace.

namespace lumek::detail::LUMEK_LANES {
namespace {

constexpr std::size_t kVectors = 8;  // vectors of outputs summed side by side

// One line of the next block's samples is asked for every this many taps of
// a group: one request at a time, spread over the sums, never a burst that
// fills the processor's queue of misses and stalls the sums behind it. At a
// stride of 4 that is about twice the lines a block needs, and they arrive in
// the second-level cache while the arithmetic runs.
constexpr std::size_t kTapsPerRequest = 8;
constexpr std::size_t kLineFloats = 16;

void recurring_sums(const double* rows, const std::size_t* offsets, const double* weights, std::size_t taps,
                    std::size_t outputs, double* acc, const float* ahead, std::size_t ahead_count) {
    constexpr std::size_t group = kWidth * kVectors;
    const float* const ahead_end = ahead + ahead_count;
    std::size_t j = 0;
    for (; j + group <= outputs; j += group) {
        Vec a[kVectors];
        for (auto& v : a) v = zero();
        for (std::size_t t0 = 0; t0 < taps; t0 += kTapsPerRequest) {
            if (ahead < ahead_end) {
                _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T1);
                ahead += kLineFloats;
            }
            const std::size_t t_end = t0 + kTapsPerRequest < taps ? t0 + kTapsPerRequest : taps;
            for (std::size_t t = t0; t < t_end; ++t) {
                const double* r = rows + offsets[t] + j;
                const Vec w = broadcast(weights[t]);
                for (std::size_t v = 0; v < kVectors; ++v) a[v] = add(a[v], mul(load(r + v * kWidth), w));
            }
        }
        for (std::size_t v = 0; v < kVectors; ++v) store(acc + j + v * kWidth, a[v]);
    }
    for (; j + kWidth <= outputs; j += kWidth) {
        Vec a = zero();
        for (std::size_t t = 0; t < taps; ++t) a = add(a, mul(load(rows + offsets[t] + j), broadcast(weights[t])));
        store(acc + j, a);
    }
    recurring_sums_plain(rows + j, offsets, weights, taps, outputs - j, acc + j);
}

// Other rates: vectors of outputs, one output per lane, `side` vectors side
// by side, so that one vector's division and blends run while the other's
// sine and cosine do. Each step makes one tap's weight per lane and adds it
// at once. A lane's o starts at its first tap and steps by one: every o is a
// whole number below 2^53, so it equals first + k exactly, and a lane whose
// taps have run out (o at or past first + count) adds nothing.
constexpr std::size_t kSide = 2;

template <std::size_t side>
void general_sums_side(const float* s, double cutoff, const GeneralTaps* taps, std::size_t outputs, double* acc,
                       double* wsum) {
    constexpr std::size_t group = kWidth * side;
    const Vec pi = broadcast(kPi);
    const Vec sixteenth = broadcast(0.0625);
    const Vec half = broadcast(0.5);
    const Vec one = broadcast(1.0);
    const Vec tiny = broadcast(1e-12);
    const Vec cut = broadcast(cutoff);
    std::size_t l = 0;
    for (; l + group <= outputs; l += group) {
        Vec o[side], centre[side], end[side], a[side], w[side];
        TapSamples samples[side];
        std::int64_t most = 0;
        for (std::size_t v = 0; v < side; ++v) {
            const GeneralTaps* t = taps + l + v * kWidth;
            alignas(64) double centres[kWidth], firsts[kWidth], ends[kWidth];
            for (std::size_t k = 0; k < kWidth; ++k) {
                centres[k] = t[k].centre;
                firsts[k] = static_cast<double>(t[k].first);
                ends[k] = static_cast<double>(t[k].first + t[k].count);
                most = t[k].count > most ? t[k].count : most;
            }
            o[v] = load(firsts);
            centre[v] = load(centres);
            end[v] = load(ends);
            samples[v] = TapSamples(t);
            a[v] = zero();
            w[v] = zero();
        }
        for (std::int64_t k = 0; k < most; ++k) {
            Vec u[side], angle[side], sine[side], cosine[side];
            for (std::size_t v = 0; v < side; ++v) {
                // The plain formula, lane by lane.
                u[v] = mul(sub(o[v], centre[v]), cut);
                angle[v] = mul(u[v], pi);
            }
            for (std::size_t v = 0; v < side; ++v) sine[v] = tap_sine(angle[v]);
            for (std::size_t v = 0; v < side; ++v) cosine[v] = tap_cosine(mul(angle[v], sixteenth));
            for (std::size_t v = 0; v < side; ++v) {
                const Mask at_centre = compare<_CMP_LT_OQ>(abs(u[v]), tiny);
                const Vec sinc = select(at_centre, one, div(sine[v], angle[v]));
                const Vec window = add(mul(cosine[v], half), half);
                const Vec weight = mul(window, sinc);
                const Mask inside = compare<_CMP_LT_OQ>(o[v], end[v]);
                a[v] = add_where(inside, a[v], mul(samples[v].at(s, k, inside), weight));
                w[v] = add_where(inside, w[v], weight);
                o[v] = add(o[v], one);
            }
        }
        for (std::size_t v = 0; v < side; ++v) {
            store(acc + l + v * kWidth, a[v]);
            store(wsum + l + v * kWidth, w[v]);
        }
    }
    if constexpr (side > 1) {
        general_sums_side<1>(s, cutoff, taps + l, outputs - l, acc + l, wsum + l);
    } else {
        general_sums_plain(s, cutoff, taps + l, outputs - l, acc + l, wsum + l);
    }
}

void general_sums(const float* s, double cutoff, const GeneralTaps* taps, std::size_t outputs, double* acc,
                  double* wsum) {
    general_sums_side<kSide>(s, cutoff, taps, outputs, acc, wsum);
    round_as_plain(s, cutoff, taps, outputs, acc, wsum);
}

// finish_sample on a vector of outputs that share one wsum: the same division
// and product, then the rounding of to_sample16 on the value clamped to its
// edges -32767.5 and 32766.5, which round to -32768 and 32767 as everything
// beyond them does; NaN gives 0.
[[gnu::always_inline]] inline Whole32 finish_vector(const double* acc, Vec wsum) {
    const Vec scaled = mul(div(load(acc), wsum), broadcast(32767.0));
    const Mask number = compare<_CMP_ORD_Q>(scaled, scaled);
    const Vec clamped = min(max(scaled, broadcast(-32767.5)), broadcast(32766.5));
    const Vec whole = toward_zero(clamped);
    const Vec fraction = sub(clamped, whole);
    const Vec one = broadcast(1.0);
    Vec rounded = add_where(compare<_CMP_GE_OQ>(fraction, broadcast(0.5)), whole, one);
    rounded = sub_where(compare<_CMP_LE_OQ>(fraction, broadcast(-0.5)), rounded, one);
    return whole_or_zero(number, rounded);
}

void finish_samples(const double* acc, double wsum, std::size_t count, std::int16_t* out) {
    std::size_t k = 0;
    if (!weights_cancel(wsum)) {
        const Vec divisor = broadcast(wsum);
        for (; k + 2 * kWidth <= count; k += 2 * kWidth)
            store_samples16(out + k, finish_vector(acc + k, divisor), finish_vector(acc + k + kWidth, divisor));
    }
    finish_samples_plain(acc + k, wsum, count - k, out + k);
}

constexpr ResampleKernels kKernels{kName, recurring_sums, phase_rows, general_sums, finish_samples, window_frame};

}  // namespace
}  // namespace lumek::detail::LUMEK_LANES
