/*
 * Turns one row position in a sequence of chroma rows into a 32-bit word. Rows are appended to an
 * integral image, so any rectangle's sum costs four lookups. Each of the 16 classifiers compares
 * rectangle areas in one of six filter shapes and takes the log of the result. It then sorts that
 * value into one of four bins by three thresholds and appends the bin's Gray code as 2 bits, with
 * the first classifier ending in the top bits.
 */
#include <cmath>

#include "fingerprint/fingerprint.hpp"

namespace lumek {

const std::array<Classifier, 16> kClassifiers = {{
    {4, 3, 15, 1.98215, 2.35817, 2.63523, 0},
    {4, 6, 15, -1.03809, -0.651211, -0.282167, 4},
    {0, 4, 16, -0.298702, 0.119262, 0.558497, 1},
    {8, 2, 12, -0.105439, 0.0153946, 0.135898, 3},
    {4, 4, 8, -0.142891, 0.0258736, 0.200632, 3},
    {0, 3, 5, -0.826319, -0.590612, -0.368214, 4},
    {2, 2, 9, -0.557409, -0.233035, 0.0534525, 1},
    {7, 3, 4, -0.0646826, 0.00620476, 0.0784847, 2},
    {6, 2, 16, -0.192387, -0.029699, 0.215855, 2},
    {1, 3, 2, -0.0397818, -0.00568076, 0.0292026, 2},
    {10, 1, 15, -0.53823, -0.369934, -0.190235, 5},
    {6, 2, 10, -0.124877, 0.0296483, 0.139239, 3},
    {1, 1, 14, -0.101475, 0.0225617, 0.231971, 2},
    {5, 6, 4, -0.0799915, -0.00729616, 0.063262, 3},
    {9, 2, 12, -0.272556, 0.019424, 0.302559, 1},
    {4, 2, 14, -0.164292, -0.0321188, 0.0846339, 3},
}};

// Each stored value sums every row so far over bands 0 to b. A first row {1, 2, 3} stores {1, 3,
// 6}, and a next row {1, 1, 1} then stores {2, 5, 9}.
void IntegralImage::append(const std::array<double, kChromaBands>& normalised) {
    std::array<double, kChromaBands> row;
    row[0] = normalised[0];
    for (std::size_t b = 1; b < kChromaBands; ++b) row[b] = row[b - 1] + normalised[b];
    if (rows() > 0) {
        const std::size_t previous = values_.size() - kChromaBands;
        for (std::size_t b = 0; b < kChromaBands; ++b) row[b] = row[b] + values_[previous + b];
    }
    values_.insert(values_.end(), row.begin(), row.end());
}

// Sums rows x1 to x2 - 1 and bands y1 to y2 - 1 by inclusion-exclusion; x1 = y1 = 0, x2 = y2 = 1
// gives image.at(0, 0).
double sum_image_area(const IntegralImage& image, std::size_t x1, std::size_t y1,
                      std::size_t x2, std::size_t y2) {
    if (x1 == x2 || y1 == y2) return 0.0;
    // Row or column -1 of the image reads as 0.
    auto at = [&](std::size_t row_plus_one, std::size_t band_plus_one) {
        if (row_plus_one == 0 || band_plus_one == 0) return 0.0;
        return image.at(row_plus_one - 1, band_plus_one - 1);
    };
    return ((at(x2, y2) - at(x1, y2)) - at(x2, y1)) + at(x1, y1);
}

namespace {

double quotient(const IntegralImage& image, const Classifier& c, std::size_t x) {
    const std::size_t y = c.y, h = c.height, w = c.width;
    auto area = [&](std::size_t x1, std::size_t y1, std::size_t x2, std::size_t y2) {
        return sum_image_area(image, x1, y1, x2, y2);
    };
    // Halves and thirds round down, and the last part takes the remainder: a width of 4 splits
    // into thirds of 1, 1 and 2 rows.
    const std::size_t w2 = w / 2, h2 = h / 2, w3 = w / 3, h3 = h / 3;
    double a = 0.0, b = 0.0;
    switch (c.filter_type) {
        case 0:
            return area(x, y, x + w, y + h) + 1.0;
        case 1:
            a = area(x, y + h2, x + w, y + h);
            b = area(x, y, x + w, y + h2);
            break;
        case 2:
            a = area(x + w2, y, x + w, y + h);
            b = area(x, y, x + w2, y + h);
            break;
        case 3:
            a = area(x, y + h2, x + w2, y + h) + area(x + w2, y, x + w, y + h2);
            b = area(x, y, x + w2, y + h2) + area(x + w2, y + h2, x + w, y + h);
            break;
        case 4:
            a = area(x, y + h3, x + w, y + 2 * h3);
            b = area(x, y, x + w, y + h3) + area(x, y + 2 * h3, x + w, y + h);
            break;
        default:  // 5
            a = area(x + w3, y, x + 2 * w3, y + h);
            b = area(x, y, x + w3, y + h) + area(x + 2 * w3, y, x + w, y + h);
            break;
    }
    // Adding 1 to both areas keeps a zero b from dividing by zero.
    return (a + 1.0) / (b + 1.0);
}

unsigned quantise(double value, const Classifier& c) {
    // Every comparison with NaN is false, so NaN lands on index 3.
    if (value < c.t1) return value < c.t0 ? 0 : 1;
    return value < c.t2 ? 2 : 3;
}

// Neighbouring bins differ in one bit, so a value near a threshold flips only one bit of the word.
constexpr std::array<std::uint32_t, 4> kGray = {0, 1, 3, 2};

}  // namespace

std::int32_t classify_rows(const IntegralImage& image, std::size_t x) {
    std::uint32_t word = 0;
    for (const Classifier& c : kClassifiers) {
        // Reads image rows x to x + width - 1 of each classifier, so those rows must already be
        // appended.
        const double value = std::log(quotient(image, c, x));
        word = (word << 2) | kGray[quantise(value, c)];
    }
    return static_cast<std::int32_t>(word);
}

}  // namespace lumek
