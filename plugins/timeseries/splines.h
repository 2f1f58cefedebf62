// Interpolating cubics of curvolo and smootrel: the spline of Forsythe, Malcolm and
// Moler (end conditions from the cubics through the first and last four points, or
// clamped slopes) and Akima's 1970 interpolant. Class templates over the iterator type
// of the data; the core of both plug-ins (no MEX calls). Abscissae and ordinates are in
// the caller's units; slopes in ordinate units per abscissa unit.
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

enum SplineState { splineOk = 0, splineTooFewPoints = 1, splineNotIncreasing = 2 };

namespace spline_detail {

template <class It> int checkAbscissae(std::size_t n, It x) {
    if (n <= 1) return splineTooFewPoints;
    for (std::size_t i = 1; i < n; ++i)
        if (!(x[i - 1] < x[i])) return splineNotIncreasing;  // NaN counts as not increasing
    return splineOk;
}

/// Interval of u: the remembered one when it still holds u, else found by bisection
/// over [0, hi); remembered is updated.
inline std::size_t intervalOf(const std::vector<double>& x, double u, std::size_t hi, std::size_t& remembered) {
    const std::size_t n = x.size();
    if (remembered < n - 1 && x[remembered] <= u && u <= x[remembered + 1]) return remembered;
    std::size_t lo = 0;
    while (lo + 1 < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (u >= x[mid]) lo = mid;
        else hi = mid;
    }
    remembered = lo;
    return lo;
}

}  // namespace spline_detail

template <class It> class cubic_spline {
public:
    cubic_spline(std::size_t n, int clampStart, int clampEnd, It x, It y, double slopeStart, double slopeEnd)
        : x_(x, x + n), y_(y, y + n), b_(n, 0.0), c_(n, 0.0), d_(n, 0.0) {
        state_ = spline_detail::checkAbscissae(n, x);
        if (state_ != splineOk) return;
        if (n == 2) {
            b_[0] = b_[1] = (y_[1] - y_[0]) / (x_[1] - x_[0]);
            return;
        }
        solve(n, clampStart, clampEnd, slopeStart, slopeEnd);
    }

    int state() const { return state_; }

    /// Value at u; beyond the last point the last point's cubic, below the first the
    /// first interval's. The interval found last is remembered across calls.
    double eval(double u) const {
        static std::size_t remembered = 0;
        const std::size_t i = spline_detail::intervalOf(x_, u, x_.size(), remembered);
        const double dx = u - x_[i];
        return y_[i] + dx * (b_[i] + dx * (c_[i] + dx * d_[i]));
    }

private:
    void solve(std::size_t n, int clampStart, int clampEnd, double slopeStart, double slopeEnd) {
        // Tridiagonal system for sigma: b_ diagonal, d_ off-diagonal (h), c_ right-hand side.
        std::vector<double>& diag = b_;
        std::vector<double>& h = d_;
        std::vector<double>& rhs = c_;
        const std::size_t last = n - 1;
        h[0] = x_[1] - x_[0];
        rhs[1] = (y_[1] - y_[0]) / h[0];
        for (std::size_t i = 1; i < last; ++i) {
            h[i] = x_[i + 1] - x_[i];
            diag[i] = 2.0 * (h[i - 1] + h[i]);
            rhs[i + 1] = (y_[i + 1] - y_[i]) / h[i];
            rhs[i] = rhs[i + 1] - rhs[i];
        }
        diag[0] = -h[0];
        diag[last] = -h[last - 1];
        rhs[0] = rhs[last] = 0.0;
        if (n > 3) {
            rhs[0] = rhs[2] / (x_[3] - x_[1]) - rhs[1] / (x_[2] - x_[0]);
            rhs[last] = rhs[last - 1] / (x_[last] - x_[last - 2]) - rhs[last - 2] / (x_[last - 1] - x_[last - 3]);
            rhs[0] = rhs[0] * h[0] * h[0] / (x_[3] - x_[0]);
            rhs[last] = -rhs[last] * h[last - 1] * h[last - 1] / (x_[last] - x_[last - 3]);
        }
        if (clampStart) {
            diag[0] = 2.0 * (x_[1] - x_[0]);
            rhs[0] = (y_[1] - y_[0]) / (x_[1] - x_[0]) - slopeStart;
        }
        if (clampEnd) {
            diag[last] = 2.0 * (x_[last] - x_[last - 1]);
            rhs[last] = slopeEnd - (y_[last] - y_[last - 1]) / (x_[last] - x_[last - 1]);
        }
        // Forward elimination and back substitution; rhs becomes sigma.
        for (std::size_t i = 1; i < n; ++i) {
            const double t = h[i - 1] / diag[i - 1];
            diag[i] -= t * h[i - 1];
            rhs[i] -= t * rhs[i - 1];
        }
        rhs[last] /= diag[last];
        for (std::size_t k = last; k-- > 0;) rhs[k] = (rhs[k] - h[k] * rhs[k + 1]) / diag[k];
        // Coefficients: b, c, d from sigma.
        std::vector<double> sigma(rhs);
        b_[last] = (y_[last] - y_[last - 1]) / h[last - 1] + h[last - 1] * (sigma[last - 1] + 2.0 * sigma[last]);
        for (std::size_t i = 0; i < last; ++i) {
            b_[i] = (y_[i + 1] - y_[i]) / h[i] - h[i] * (sigma[i + 1] + 2.0 * sigma[i]);
            d_[i] = (sigma[i + 1] - sigma[i]) / h[i];
            c_[i] = 3.0 * sigma[i];
        }
        c_[last] = 3.0 * sigma[last];
        d_[last] = d_[last - 1];
    }

    std::vector<double> x_, y_, b_, c_, d_;
    int state_ = splineOk;
};

template <class It> class akima_interpolator {
public:
    akima_interpolator(std::size_t n, It x, It y) : x_(x, x + n), y_(y, y + n), t_(n, 0.0), c_(n, 0.0), d_(n, 0.0) {
        state_ = spline_detail::checkAbscissae(n, x);
        if (state_ != splineOk) return;
        if (n == 2) {
            // Two points give the straight line: the extension below needs a third.
            t_[0] = t_[1] = (y_[1] - y_[0]) / (x_[1] - x_[0]);
            return;
        }
        // Slopes m_i for i = -2..n, stored at i + 2.
        std::vector<double> m(n + 3);
        auto M = [&](long i) -> double& { return m[static_cast<std::size_t>(i + 2)]; };
        for (std::size_t i = 0; i + 1 < n; ++i) M(i) = (y_[i + 1] - y_[i]) / (x_[i + 1] - x_[i]);
        const long last = static_cast<long>(n) - 1;
        // Extended slopes continue linearly (what the extended ordinates give).
        M(-1) = 2.0 * M(0) - M(1);
        M(-2) = 2.0 * M(-1) - M(0);
        M(last) = 2.0 * M(last - 1) - M(last - 2);
        M(last + 1) = 2.0 * M(last) - M(last - 1);
        for (long i = 0; i <= last; ++i) {
            const double w1 = std::fabs(M(i + 1) - M(i));
            const double w2 = std::fabs(M(i - 1) - M(i - 2));
            t_[i] = w1 + w2 > 0.0 ? (w1 * M(i - 1) + w2 * M(i)) / (w1 + w2) : 0.5 * (M(i - 1) + M(i));
        }
        for (long i = 0; i < last; ++i) {
            const double h = x_[i + 1] - x_[i];
            c_[i] = (3.0 * M(i) - 2.0 * t_[i] - t_[i + 1]) / h;
            d_[i] = (t_[i] + t_[i + 1] - 2.0 * M(i)) / (h * h);
        }
    }

    int state() const { return state_; }

    /// Value at u; outside the data the first or last interval's cubic.
    double eval(double u) const {
        static std::size_t remembered = 0;
        const std::size_t i = spline_detail::intervalOf(x_, u, x_.size() - 1, remembered);
        const double dx = u - x_[i];
        return y_[i] + dx * (t_[i] + dx * (c_[i] + dx * d_[i]));
    }

private:
    std::vector<double> x_, y_, t_, c_, d_;
    int state_ = splineOk;
};
