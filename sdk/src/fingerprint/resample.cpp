// The resampler is where nearly all of a fingerprint's time goes (160 taps
// per output at 44.1 kHz, each with a sine and a cosine), so it is written for
// speed, but never at the price of a bit: every output sums exactly the terms
// the plain formula sums, in the same order, with the same roundings.
//
// Two things make that possible. At 22050, 44100, 88200 Hz ... (11025 times
// a power of two) the ratio is a power of two, every output's centre is a
// whole sample, and a tap's weight depends only on its distance from the
// centre: one table of weights serves every output, with the very values the
// formula gives. At other rates the weights are computed per tap, in batches
// that vector math can take. In both cases several outputs are summed side by
// side: each keeps its own running sum in its own order, so the interleaving
// only hides the latency of the additions.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "fingerprint/fingerprint.hpp"
#include "fingerprint/resample_parts.hpp"
#include "fingerprint/sample16.hpp"

namespace lumek {
namespace {

// Outputs summed side by side.
constexpr std::size_t kLanes = 4;

struct Geometry {
    std::span<const float> s;
    std::int64_t n = 0;
    std::size_t outputs = 0;
    double ratio = 0.0;
    double cutoff = 0.0;
    std::int64_t half = 0;
};

Geometry geometry_of(std::span<const float> samples, std::uint32_t rate) {
    Geometry g;
    g.s = samples;
    g.n = static_cast<std::int64_t>(samples.size());
    g.ratio = 11025.0 / static_cast<double>(rate);
    const double count = std::floor(static_cast<double>(samples.size()) * g.ratio);
    g.outputs = std::isnan(count) ? 0 : static_cast<std::size_t>(count);
    g.cutoff = std::min(g.ratio, 1.0) * 0.8;
    g.half = static_cast<std::int64_t>(std::ceil(16.0 / g.cutoff));
    return g;
}

std::int16_t finish(double acc, double wsum) {
    return std::abs(wsum) > 1e-12 ? detail::to_sample16((acc / wsum) * 32767.0) : 0;
}

// One output's taps that count: o = first .. first + count - 1 with weights
// weights[0 .. count - 1]. Taps outside the signal and taps with |u| > 16 are
// already left out; both cut the tap range only at its ends, because u grows
// with o.
struct Taps {
    const double* weights = nullptr;
    std::int64_t first = 0;
    std::size_t count = 0;
};

// Sums kLanes outputs side by side, each in ascending tap order.
void sum_lanes(const Geometry& g, const std::array<Taps, kLanes>& taps,
               std::array<double, kLanes>& acc, std::array<double, kLanes>& wsum) {
    std::size_t common = taps[0].count;
    for (const Taps& t : taps) common = std::min(common, t.count);
    std::array<const float*, kLanes> s;
    for (std::size_t l = 0; l < kLanes; ++l) s[l] = g.s.data() + taps[l].first;
    for (std::size_t k = 0; k < common; ++k) {
        for (std::size_t l = 0; l < kLanes; ++l) {
            const double w = taps[l].weights[k];
            acc[l] = acc[l] + static_cast<double>(s[l][k]) * w;
            wsum[l] = wsum[l] + w;
        }
    }
    for (std::size_t l = 0; l < kLanes; ++l) {
        for (std::size_t k = common; k < taps[l].count; ++k) {
            const double w = taps[l].weights[k];
            acc[l] = acc[l] + static_cast<double>(s[l][k]) * w;
            wsum[l] = wsum[l] + w;
        }
    }
}

double sum_one(const Geometry& g, const Taps& taps, double& wsum) {
    double acc = 0.0;
    const float* s = g.s.data() + taps.first;
    for (std::size_t k = 0; k < taps.count; ++k) {
        acc = acc + static_cast<double>(s[k]) * taps.weights[k];
        wsum = wsum + taps.weights[k];
    }
    return acc;
}

// --- Rates whose weights recur -------------------------------------------

// The whole number of input samples per output when the ratio is exactly a
// power of two below 1; then centre i / ratio is exactly i * stride.
std::optional<std::int64_t> whole_stride(const Geometry& g) {
    int exponent = 0;
    if (!(g.ratio < 1.0) || std::frexp(g.ratio, &exponent) != 0.5) return std::nullopt;
    const double stride = 1.0 / g.ratio;
    // Every centre must stay a whole number that a double holds exactly.
    if (static_cast<double>(g.outputs) * stride > 9007199254740992.0) return std::nullopt;
    return static_cast<std::int64_t>(stride);
}

struct RecurringPlan {
    const Geometry* g = nullptr;
    std::int64_t stride = 0;
    std::int64_t first_offset = 0;  // tap offset from the centre of weights[0]
    std::vector<double> weights;    // the taps with |u| <= 16, ascending
    double interior_wsum = 0.0;     // wsum of an output with every tap inside
    std::int16_t* out = nullptr;
};

RecurringPlan plan_recurring(const Geometry& g, std::int64_t stride, std::int16_t* out) {
    RecurringPlan plan;
    plan.g = &g;
    plan.stride = stride;
    plan.out = out;
    bool started = false;
    for (std::int64_t d = 1 - g.half; d <= g.half; ++d) {
        // o - centre, with both whole: exactly d, as in the formula.
        const double u = static_cast<double>(d) * g.cutoff;
        if (std::abs(u) > 16.0) {
            if (started) break;
            continue;
        }
        if (!started) plan.first_offset = d;
        started = true;
        plan.weights.push_back(detail::tap_weight(u));
    }
    for (double w : plan.weights) plan.interior_wsum = plan.interior_wsum + w;
    return plan;
}

Taps recurring_taps(const RecurringPlan& plan, std::size_t i) {
    const std::int64_t centre = static_cast<std::int64_t>(i) * plan.stride;
    const std::int64_t lo = centre + plan.first_offset;
    const std::int64_t hi = lo + static_cast<std::int64_t>(plan.weights.size()) - 1;
    const std::int64_t from = std::max<std::int64_t>(lo, 0);
    const std::int64_t to = std::min<std::int64_t>(hi, plan.g->n - 1);
    Taps taps;
    taps.first = from;
    taps.weights = plan.weights.data() + (from - lo);
    taps.count = to >= from ? static_cast<std::size_t>(to - from + 1) : 0;
    return taps;
}

void resample_recurring(void* context, std::size_t first, std::size_t last) {
    const RecurringPlan& plan = *static_cast<const RecurringPlan*>(context);
    const Geometry& g = *plan.g;
    const std::size_t full = plan.weights.size();
    std::size_t i = first;
    while (i < last) {
        std::array<Taps, kLanes> taps;
        bool interior = i + kLanes <= last;
        for (std::size_t l = 0; interior && l < kLanes; ++l) {
            taps[l] = recurring_taps(plan, i + l);
            interior = taps[l].count == full;
        }
        if (!interior) {
            double wsum = 0.0;
            const double acc = sum_one(g, recurring_taps(plan, i), wsum);
            plan.out[i] = finish(acc, wsum);
            ++i;
            continue;
        }
        // Every tap inside: the same weights in the same order, so wsum is
        // the one sum already made; only the products differ.
        std::array<const float*, kLanes> s;
        for (std::size_t l = 0; l < kLanes; ++l) s[l] = g.s.data() + taps[l].first;
        std::array<double, kLanes> acc{};
        for (std::size_t k = 0; k < full; ++k) {
            const double w = plan.weights[k];
            for (std::size_t l = 0; l < kLanes; ++l)
                acc[l] = acc[l] + static_cast<double>(s[l][k]) * w;
        }
        for (std::size_t l = 0; l < kLanes; ++l) plan.out[i + l] = finish(acc[l], plan.interior_wsum);
        i += kLanes;
    }
}

// --- Every other rate ----------------------------------------------------

struct GeneralPlan {
    const Geometry* g = nullptr;
    std::int16_t* out = nullptr;
};

// Taps of output i: fills u and weights from `at` on, returns the taps.
struct LaneTaps {
    std::int64_t first = 0;  // o of u[at]
    std::size_t at = 0;
    std::size_t count = 0;
};

LaneTaps general_range(const Geometry& g, std::size_t i, std::vector<double>& u) {
    const double centre = static_cast<double>(i) / g.ratio;
    const auto base = static_cast<std::int64_t>(std::floor(centre));
    const std::int64_t from = std::max<std::int64_t>(base - g.half + 1, 0);
    const std::int64_t to = std::min<std::int64_t>(base + g.half, g.n - 1);
    LaneTaps lane;
    lane.at = u.size();
    for (std::int64_t o = from; o <= to; ++o) {
        const double value = (static_cast<double>(o) - centre) * g.cutoff;
        if (std::abs(value) > 16.0) {
            if (lane.count > 0) break;
            continue;
        }
        if (lane.count == 0) lane.first = o;
        u.push_back(value);
        ++lane.count;
    }
    return lane;
}

void resample_general(void* context, std::size_t first, std::size_t last) {
    const GeneralPlan& plan = *static_cast<const GeneralPlan*>(context);
    const Geometry& g = *plan.g;
    std::vector<double> u, weights;
    const std::size_t capacity = kLanes * static_cast<std::size_t>(2 * g.half);
    u.reserve(capacity);
    weights.reserve(capacity);
    for (std::size_t i = first; i < last; i += kLanes) {
        const std::size_t lanes = std::min(kLanes, last - i);
        u.clear();
        std::array<LaneTaps, kLanes> lane{};
        for (std::size_t l = 0; l < lanes; ++l) lane[l] = general_range(g, i + l, u);
        weights.resize(u.size());
        detail::tap_weights(u, weights);

        std::array<Taps, kLanes> taps;
        for (std::size_t l = 0; l < kLanes; ++l)
            taps[l] = l < lanes ? Taps{weights.data() + lane[l].at, lane[l].first, lane[l].count} : Taps{};
        std::array<double, kLanes> acc{}, wsum{};
        if (lanes == kLanes) {
            sum_lanes(g, taps, acc, wsum);
        } else {
            for (std::size_t l = 0; l < lanes; ++l) acc[l] = sum_one(g, taps[l], wsum[l]);
        }
        for (std::size_t l = 0; l < lanes; ++l) plan.out[i + l] = finish(acc[l], wsum[l]);
    }
}

}  // namespace

std::vector<std::int16_t> resample_to_11025(std::span<const float> samples, std::uint32_t rate) {
    if (rate == 0) return {};
    const Geometry g = geometry_of(samples, rate);
    std::vector<std::int16_t> out(g.outputs);
    if (const std::optional<std::int64_t> stride = whole_stride(g)) {
        RecurringPlan plan = plan_recurring(g, *stride, out.data());
        detail::for_output_ranges(g.outputs, resample_recurring, &plan);
    } else {
        GeneralPlan plan{&g, out.data()};
        detail::for_output_ranges(g.outputs, resample_general, &plan);
    }
    return out;
}

}  // namespace lumek
