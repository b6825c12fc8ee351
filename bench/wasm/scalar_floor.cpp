// The fastest the module's resampler sums can run in a WebAssembly engine
// without SIMD: the same multiply-adds as the 44.1 kHz resampler's interior
// (160 taps per output, each output summed in tap order, several outputs side
// by side as the module's loop carries them, samples read through a per-tap
// offset), with nothing else around them. Compiled freestanding for wasm32
// with the module's processor flags.
#define FLOOR_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace {

// Freestanding: no library headers, and an address-sized count like the module's.
using Count = decltype(sizeof 0);

constexpr Count kTaps = 160;
constexpr Count kStride = 4;
constexpr Count kBlock = 2048;
constexpr Count kSpan = kBlock + kTaps / kStride;

double rows[kStride * kSpan];
double weights[kTaps];
Count offsets[kTaps];
double sums[kBlock];

// Eight lanes, as recurring_sums_plain; in Node 20 fewer or more were slower.
constexpr Count kLanes = 8;

}  // namespace

FLOOR_EXPORT(setup) void setup() {
    for (Count i = 0; i < kStride * kSpan; ++i) rows[i] = static_cast<double>(i % 13) * 0.001;
    for (Count t = 0; t < kTaps; ++t) {
        weights[t] = static_cast<double>(t % 7) * 0.01;
        offsets[t] = (t % kStride) * kSpan + t / kStride;
    }
}

FLOOR_EXPORT(madds_per_block) double madds_per_block() { return static_cast<double>(kBlock * kTaps); }

FLOOR_EXPORT(sum_blocks) double sum_blocks(Count blocks) {
    constexpr Count lanes = kLanes;
    double total = 0.0;
    for (Count b = 0; b < blocks; ++b) {
        for (Count j = 0; j + lanes <= kBlock; j += lanes) {
            double a[lanes] = {};
            for (Count t = 0; t < kTaps; ++t) {
                const double* r = rows + offsets[t] + j;
                const double w = weights[t];
                for (Count l = 0; l < lanes; ++l) a[l] = a[l] + r[l] * w;
            }
            for (Count l = 0; l < lanes; ++l) sums[j + l] = a[l];
        }
        total = total + sums[b % kBlock];
    }
    return total;
}

