// Makes the coefficients of tap_trig_x86.hpp's Q: the polynomial of degree 7
// in s = r^2 through (sin r - r) / r^3 at the 8 Chebyshev points of
// [0, (pi/2)^2], worked out in quadruple precision and rounded to doubles.
// Prints them from s^0 up, then the largest error of sin r = r + r^3 Q(r^2)
// evaluated as tap_trig_lanes.hpp does (fused, in doubles) over [0, pi/2], in
// units in the last place. Run it after changing the degree or the range.
#include <quadmath.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Quad = __float128;
constexpr int kDegree = 7;

// (sin r - r) / r^3 as its series in s = r^2, which converges quickly here.
Quad q_exact(Quad s) {
    Quad term = -1 / Quad(6), sum = 0;
    for (int k = 1; k < 40; ++k) {
        sum += term;
        term *= -s / Quad((2 * k + 2) * (2 * k + 3));
    }
    return sum;
}

}  // namespace

int main() {
    constexpr int n = kDegree + 1;
    const Quad pi = M_PIq;
    // A little past (pi/2)^2: a reduced argument may pass pi/2 by a rounding.
    const Quad range = pi * pi / 4 * (1 + Quad(1e-6));
    std::vector<Quad> at(n), c(n);
    for (int i = 0; i < n; ++i) {
        at[i] = range * (cosq(pi * (2 * i + 1) / (2 * n)) + 1) / 2;
        c[i] = q_exact(at[i]);
    }
    // Newton's divided differences, then the monomial coefficients.
    for (int j = 1; j < n; ++j)
        for (int i = n - 1; i >= j; --i) c[i] = (c[i] - c[i - 1]) / (at[i] - at[i - j]);
    std::vector<Quad> m(n, 0);
    m[0] = c[n - 1];
    for (int k = n - 2; k >= 0; --k) {
        std::vector<Quad> next(n, 0);
        for (int i = 0; i < n; ++i) {
            if (i + 1 < n) next[i + 1] += m[i];
            next[i] -= m[i] * at[k];
        }
        next[0] += c[k];
        m = next;
    }
    std::vector<double> q(n);
    for (int i = 0; i < n; ++i) {
        q[i] = static_cast<double>(m[i]);
        std::printf("%a\n", q[i]);
    }

    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> pick(0, M_PI / 2);
    double worst = 0;
    for (int i = 0; i < 4'000'000; ++i) {
        const double r = pick(random), s = r * r;
        double p = q[n - 1];
        for (int k = n - 2; k >= 0; --k) p = std::fma(p, s, q[k]);
        const double got = std::fma(r * s, p, r);
        const Quad rq = r, exact = rq + rq * rq * rq * q_exact(rq * rq);
        const double unit = std::ldexp(1.0, std::ilogb(static_cast<double>(exact)) - 52);
        worst = std::fmax(worst, static_cast<double>(fabsq(Quad(got) - exact)) / unit);
    }
    std::printf("largest error on [0, pi/2]: %.3f ulp\n", worst);
}
