/*
 * Computes the fingerprint a second, plain way. Float samples become 16-bit samples at 11025 Hz,
 * then 4096-sample frames taken every 1365 samples are windowed, transformed and folded into 12
 * pitch bands. Five consecutive band rows are smoothed, normalised and added into a running
 * two-dimensional prefix sum, the image. Once the image holds 16 rows, each of the 16 classifiers
 * reads box sums from its last 16 rows and adds two bits, giving one 32-bit word per frame from
 * then on.
 */
#include "oracle.hpp"

#include <array>
#include <cmath>
#include <cstddef>

#include "fingerprint/fft.hpp"

namespace lumek::oracle {
namespace {

const double pi = 3.141592653589793;

// NaN becomes 0 and values beyond the 16-bit range saturate; the cast drops any fraction, so
// callers round first.
std::int16_t clamp_to_16bit(double value) {
    if (std::isnan(value)) return 0;
    if (value < -32768.0) return -32768;
    if (value > 32767.0) return 32767;
    return static_cast<std::int16_t>(value);
}

// filter_type picks the box layout in classifier_quotient, y and height a span of bands, width a
// span of image rows; t0 < t1 < t2 are the thresholds quantise applies to the log quotient.
struct ClassifierRow {
    int filter_type;
    std::int64_t y, height, width;
    double t0, t1, t2;
};

// filter type, y, height, width, t0, t1, t2
const ClassifierRow classifier_table[16] = {
    {0, 4, 3, 15, 1.98215, 2.35817, 2.63523},
    {4, 4, 6, 15, -1.03809, -0.651211, -0.282167},
    {1, 0, 4, 16, -0.298702, 0.119262, 0.558497},
    {3, 8, 2, 12, -0.105439, 0.0153946, 0.135898},
    {3, 4, 4, 8, -0.142891, 0.0258736, 0.200632},
    {4, 0, 3, 5, -0.826319, -0.590612, -0.368214},
    {1, 2, 2, 9, -0.557409, -0.233035, 0.0534525},
    {2, 7, 3, 4, -0.0646826, 0.00620476, 0.0784847},
    {2, 6, 2, 16, -0.192387, -0.029699, 0.215855},
    {2, 1, 3, 2, -0.0397818, -0.00568076, 0.0292026},
    {5, 10, 1, 15, -0.53823, -0.369934, -0.190235},
    {3, 6, 2, 10, -0.124877, 0.0296483, 0.139239},
    {2, 1, 1, 14, -0.101475, 0.0225617, 0.231971},
    {3, 5, 6, 4, -0.0799915, -0.00729616, 0.063262},
    {1, 9, 2, 12, -0.272556, 0.019424, 0.302559},
    {3, 4, 2, 14, -0.164292, -0.0321188, 0.0846339},
};

using Image = std::vector<std::array<double, 12>>;

// Index -1 stands for the empty row or band before the image, whose sums are 0, so boxes touching
// row 0 or band 0 need no special case.
double image_value(const Image& image, std::int64_t r, std::int64_t c) {
    if (r == -1 || c == -1) return 0.0;
    return image[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
}

// Sum over rows x1..x2-1 and bands y1..y2-1 by inclusion-exclusion of four prefix sums; an empty
// span gives 0.
double area(const Image& image, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2) {
    if (x1 == x2 || y1 == y2) return 0.0;
    return ((image_value(image, x2 - 1, y2 - 1) - image_value(image, x1 - 1, y2 - 1)) -
            image_value(image, x2 - 1, y1 - 1)) +
           image_value(image, x1 - 1, y1 - 1);
}

// Type 0 gives one box sum plus 1. The others give (a + 1) / (b + 1): type 1 compares the upper
// and lower halves of the bands, type 2 the later and earlier halves of the rows, type 3 diagonal
// quarters, and type 4 and any other type the middle third of bands or rows against the outer two.
// Integer division sets the split, so height 3 under type 1 gives a 2 bands and b 1. The +1 keeps
// the quotient finite when b is 0.
double classifier_quotient(const Image& image, const ClassifierRow& c, std::int64_t x) {
    const std::int64_t y = c.y, h = c.height, w = c.width;
    const std::int64_t w2 = w / 2, h2 = h / 2, w3 = w / 3, h3 = h / 3;
    double a = 0.0;
    double b = 0.0;
    if (c.filter_type == 0) {
        a = area(image, x, y, x + w, y + h);
        return a + 1.0;
    }
    if (c.filter_type == 1) {
        a = area(image, x, y + h2, x + w, y + h);
        b = area(image, x, y, x + w, y + h2);
    } else if (c.filter_type == 2) {
        a = area(image, x + w2, y, x + w, y + h);
        b = area(image, x, y, x + w2, y + h);
    } else if (c.filter_type == 3) {
        a = area(image, x, y + h2, x + w2, y + h) + area(image, x + w2, y, x + w, y + h2);
        b = area(image, x, y, x + w2, y + h2) + area(image, x + w2, y + h2, x + w, y + h);
    } else if (c.filter_type == 4) {
        a = area(image, x, y + h3, x + w, y + 2 * h3);
        b = area(image, x, y, x + w, y + h3) + area(image, x, y + 2 * h3, x + w, y + h);
    } else {
        a = area(image, x + w3, y, x + 2 * w3, y + h);
        b = area(image, x, y, x + w3, y + h) + area(image, x + 2 * w3, y, x + w, y + h);
    }
    return (a + 1.0) / (b + 1.0);
}

// Below t0 is 0, below t1 is 1, below t2 is 2; anything else, NaN included, is 3.
int quantise(double value, const ClassifierRow& c) {
    if (std::isnan(value)) return 3;
    if (value < c.t1) {
        if (value < c.t0) return 0;
        return 1;
    }
    if (value < c.t2) return 2;
    return 3;
}

}  // namespace

namespace {

struct Conversion {
    std::int64_t n = 0;
    double ratio = 0.0;
    std::size_t count = 0;
    double cutoff = 0.0;
    std::int64_t half = 0;
};

// For 44100 Hz: ratio 0.25, count floor(n * 0.25), cutoff 0.2 and half ceil(16 / 0.2) = 80. From
// 8000 Hz the cutoff stays 0.8 and half 20, since the cutoff follows the lower rate.
Conversion conversion_of(std::size_t samples, std::uint32_t rate) {
    Conversion c;
    c.n = static_cast<std::int64_t>(samples);
    c.ratio = 11025.0 / static_cast<double>(rate);
    const double m = std::floor(static_cast<double>(c.n) * c.ratio);
    c.count = std::isnan(m) ? 0 : static_cast<std::size_t>(m);
    c.cutoff = std::fmin(c.ratio, 1.0) * 0.8;
    c.half = static_cast<std::int64_t>(std::ceil(16.0 / c.cutoff));
    return c;
}

// Output i before its rounding; its taps' weights go to `used` when given.
double output_value(std::span<const float> s, const Conversion& c, std::size_t i, ResampledOutput* used) {
    const double center = static_cast<double>(i) / c.ratio;
    const std::int64_t base = static_cast<std::int64_t>(std::floor(center));
    double acc = 0.0;
    double wsum = 0.0;
    // Taps span 2 * half positions around i / ratio; those outside 0..n-1 are skipped, so near the
    // ends fewer taps count and dividing by wsum renormalises them.
    for (std::int64_t o = base - c.half + 1; o <= base + c.half; ++o) {
        if (o < 0 || o >= c.n) continue;
        const double u = (static_cast<double>(o) - center) * c.cutoff;
        double sinc;
        if (std::fabs(u) < 1e-12) {
            sinc = 1.0;
        } else {
            sinc = std::sin(u * pi) / (u * pi);
        }
        if (std::fabs(u) > 16.0) continue;
        // A raised-cosine window falling from 1 at u = 0 to 0 at |u| = 16, times the sinc.
        const double weight = (std::cos((u * pi) * 0.0625) * 0.5 + 0.5) * sinc;
        acc = acc + static_cast<double>(s[static_cast<std::size_t>(o)]) * weight;
        wsum = wsum + weight;
        if (used != nullptr) {
            if (used->weights.empty()) used->first = o;
            used->weights.push_back(weight);
        }
    }
    double value = 0.0;
    // A NaN sample in any tap makes the value NaN, which clamp_to_16bit later turns into 0.
    if (std::fabs(wsum) > 1e-12) value = (acc / wsum) * 32767.0;
    if (used != nullptr) used->scaled = value;
    return value;
}

}  // namespace

std::vector<std::int16_t> resample_to_11025(std::span<const float> s, std::uint32_t rate) {
    std::vector<std::int16_t> out;
    if (rate == 0) return out;
    const Conversion c = conversion_of(s.size(), rate);
    for (std::size_t i = 0; i < c.count; ++i) out.push_back(clamp_to_16bit(std::round(output_value(s, c, i, nullptr))));
    return out;
}

ResampledOutput resampled_output(std::span<const float> s, std::uint32_t rate, std::size_t i) {
    ResampledOutput used;
    output_value(s, conversion_of(s.size(), rate), i, &used);
    return used;
}

std::vector<std::int32_t> compute_fingerprint(std::span<const float> samples, std::uint32_t rate) {
    if (samples.empty() || rate == 0) return {};

    // Step 1: 16-bit samples at 11025 Hz.
    std::vector<std::int16_t> signal;
    // At 11025 Hz the samples are only scaled and rounded, with no low-pass.
    if (rate == 11025) {
        for (float sample : samples)
            signal.push_back(clamp_to_16bit(std::round(static_cast<double>(sample) * 32767.0)));
    } else {
        signal = resample_to_11025(samples, rate);
    }
    return fingerprint_of_16bit(signal);
}

std::vector<std::int32_t> fingerprint_of_16bit(const std::vector<std::int16_t>& signal) {
    std::vector<std::int32_t> words;
    const std::size_t n = signal.size();

    // Step 2.
    if (n < 4096) return words;

    // Step 3: the per-call tables.
    std::vector<double> window(4096);
    // 0.54 - 0.46 cos(2 pi k / 4095) is 0.08 at both ends and 1 in the middle; dividing by 32767
    // puts windowed samples back on the float scale.
    for (std::size_t k = 0; k < 4096; ++k)
        window[k] = (std::cos((static_cast<double>(k + k) * pi) / 4095.0) * -0.46 + 0.54) / 32767.0;
    std::vector<int> band(1308, -1);
    // Band is the position of the bin frequency j * 11025 / 4096 within an octave above 27.5 Hz,
    // in twelfths: bin 10 is about 26.92 Hz, octave about -0.031, fraction 0.969, band 11.
    for (int j = 10; j <= 1307; ++j) {
        const double freq = (static_cast<double>(j) * 11025.0) * 0.000244140625;
        const double octave = std::log(freq / 27.5) / 0.6931471805599453;
        const int b = static_cast<int>((octave - std::floor(octave)) * 12.0);
        band[static_cast<std::size_t>(j)] = ((b % 12) + 12) % 12;
    }
    Fft4096 fft;

    // Step 4: the frames.
    std::vector<std::array<double, 12>> history;
    Image image;
    const int gray[4] = {0, 1, 3, 2};
    // Words begin at frame 19 (five frames to smooth, then 16 image rows), so n = 4096 + 19 * 1365
    // = 30031 gives exactly one word.
    for (std::size_t k = 0; 1365 * k + 4096 <= n; ++k) {
        auto x = fft.buffer();
        for (std::size_t m = 0; m < 4096; ++m)
            x[m] = std::complex<double>(static_cast<double>(signal[1365 * k + m]) * window[m], 0.0);
        fft.run();

        std::array<double, 12> c{};
        // Bins below 10 and above 1307 count for nothing.
        for (std::size_t j = 10; j <= 1307; ++j) {
            const double re = x[j].real();
            const double im = x[j].imag();
            c[static_cast<std::size_t>(band[j])] = c[static_cast<std::size_t>(band[j])] + (re * re + im * im);
        }
        history.push_back(c);
        if (history.size() < 5) continue;

        const std::size_t h = history.size();
        const auto& r0 = history[h - 5];
        const auto& r1 = history[h - 4];
        const auto& r2 = history[h - 3];
        const auto& r3 = history[h - 2];
        const auto& r4 = history[h - 1];
        std::array<double, 12> f;
        for (std::size_t b = 0; b < 12; ++b)
            f[b] = ((((0.0 + r0[b] * 0.25) + r1[b] * 0.75) + r2[b]) + r3[b] * 0.75) + r4[b] * 0.25;

        double sum = 0.0;
        for (std::size_t b = 0; b < 12; ++b) sum = sum + f[b] * f[b];
        const double norm = std::sqrt(sum);
        std::array<double, 12> v{};
        // A row with norm below 0.01, such as silence, stays all zero instead of being blown up by
        // the division.
        if (!(norm < 0.01))
            for (std::size_t b = 0; b < 12; ++b) v[b] = f[b] / norm;

        std::array<double, 12> p;
        p[0] = v[0];
        // Prefix sum across bands plus the previous row, so image[r][b] holds the sum of v over
        // rows 0..r and bands 0..b, as area needs.
        for (std::size_t b = 1; b < 12; ++b) p[b] = p[b - 1] + v[b];
        if (!image.empty())
            for (std::size_t b = 0; b < 12; ++b) p[b] = p[b] + image.back()[b];
        image.push_back(p);

        if (image.size() >= 16) {
            const std::int64_t row = static_cast<std::int64_t>(image.size()) - 16;
            std::uint32_t word = 0;
            for (const ClassifierRow& classifier : classifier_table) {
                const double value = std::log(classifier_quotient(image, classifier, row));
                // The first classifier ends in the top two bits; gray maps levels 0, 1, 2, 3 to 0,
                // 1, 3, 2, so neighbouring levels differ in one bit.
                word = (word << 2) | static_cast<std::uint32_t>(gray[quantise(value, classifier)]);
            }
            words.push_back(static_cast<std::int32_t>(word));
        }

        // Only the five newest rows are read, so history is cut to eight; the image keeps every
        // row.
        if (history.size() > 8) history.erase(history.begin());
    }
    return words;
}

}  // namespace lumek::oracle
