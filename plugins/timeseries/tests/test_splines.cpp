// Cubic spline and Akima interpolant: scipy's Akima and clamped splines on the same
// data, the defining properties of the spline's end conditions, exact lines and
// cubics, and the refusals.
#include "plugins/timeseries/tests/References.h"
#include "plugins/timeseries/splines.h"

#include <gtest/gtest.h>

#include <cmath>

using It = const double*;

TEST(Splines, AkimaAndClampedSplineMatchScipy) {
    const std::vector<double>&x = reference("akima_x"), &y = reference("akima_y"), &u = reference("akima_u");
    const akima_interpolator<It> akima(x.size(), x.data(), y.data());
    // The codes 1, 1 select clamped ends, with 0.5 and -2.0 as the prescribed first derivatives.
    const cubic_spline<It> clamped(x.size(), 1, 1, x.data(), y.data(), 0.5, -2.0);
    ASSERT_EQ(akima.state(), splineOk);
    for (std::size_t i = 0; i < u.size(); ++i) {
        // Tolerance 1e-12: the same cubics, coefficients formed in another order.
        EXPECT_NEAR(akima.eval(u[i]), reference("akima_v")[i], 1e-12) << u[i];
        EXPECT_NEAR(clamped.eval(u[i]), reference("clamped_v")[i], 1e-12) << u[i];
    }
}

TEST(Splines, EndConditionsFollowTheCubicsThroughFourEndPoints) {
    const std::vector<double>&x = reference("akima_x"), &y = reference("akima_y");
    const cubic_spline<It> s(x.size(), 0, 0, x.data(), y.data(), 0, 0);
    // Third derivative by finite differences of the second inside the end intervals,
    // against 6 times the third divided difference of the four end points.
    auto third = [&](std::size_t a) {
        // dd and dd2 are first and second divided differences. One more difference times 3! = 6 is
        // the constant third derivative of the cubic through points a to a + 3.
        auto dd = [&](std::size_t i, std::size_t j) { return (y[j] - y[i]) / (x[j] - x[i]); };
        auto dd2 = [&](std::size_t i) { return (dd(i + 1, i + 2) - dd(i, i + 1)) / (x[i + 2] - x[i]); };
        return 6.0 * (dd2(a + 1) - dd2(a)) / (x[a + 3] - x[a]);
    };
    // The four-point stencil is exact for a cubic up to rounding, but only if at - h to at + 2h
    // lies in one interval, since the third derivative may jump at a knot. That is why it is used
    // at interval midpoints.
    auto sThird = [&](double at) {
        const double h = 1e-3;
        return (s.eval(at + 2 * h) - 3 * s.eval(at + h) + 3 * s.eval(at) - s.eval(at - h)) / (h * h * h);
    };
    const std::size_t n = x.size();
    EXPECT_NEAR(sThird(0.5 * (x[0] + x[1])), third(0), 1e-4);
    // Points n - 4 to n - 1 are the last four, so third() must start at n - 4.
    EXPECT_NEAR(sThird(0.5 * (x[n - 2] + x[n - 1])), third(n - 4), 1e-4);
    for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(s.eval(x[i]), y[i], 1e-12) << i;
}

TEST(Splines, LinesAndCubicsAreReproducedInsideAndOutside) {
    const double x[] = {-1.0, 0.0, 0.5, 2.0, 3.0, 4.5};
    double line[6], cubic[6];
    auto lineAt = [](double u) { return 2.0 - 0.75 * u; };
    auto cubicAt = [](double u) { return 1.0 + u - 0.5 * u * u + 0.25 * u * u * u; };
    for (int i = 0; i < 6; ++i) {
        line[i] = lineAt(x[i]);
        cubic[i] = cubicAt(x[i]);
    }
    // Two and three points are too few for a cubic through four end points, so these sizes
    // exercise the short cases. With n = 2 the knots end at 0.0 and even u = 0.2 is extrapolated.
    for (std::size_t n : {2u, 3u, 6u}) {
        const cubic_spline<It> s(n, 0, 0, x, line, 0, 0);
        const akima_interpolator<It> a(n, x, line);
        for (double u : {-3.0, -1.0, 0.2, 1.7, 4.5, 9.0}) {
            EXPECT_NEAR(s.eval(u), lineAt(u), 1e-12) << n << " " << u;
            EXPECT_NEAR(a.eval(u), lineAt(u), 1e-12) << n << " " << u;
        }
    }
    // The end conditions take the third derivative from four points of the cubic itself, 6 * 0.25
    // = 1.5, so the spline must be that cubic everywhere. Akima is left out because its slope
    // estimates do not reproduce general cubics.
    const cubic_spline<It> s(6, 0, 0, x, cubic, 0, 0);
    for (double u : {-2.0, -0.3, 1.1, 2.5, 4.5, 6.0}) EXPECT_NEAR(s.eval(u), cubicAt(u), 1e-11) << u;
}

TEST(Splines, RefuseTooFewPointsAndAbscissaeThatDoNotIncrease) {
    const double one[] = {1.0}, flat[] = {0.0, 1.0, 1.0, 2.0}, down[] = {0.0, 2.0, 1.0}, nan[] = {0.0, NAN, 2.0};
    const double y[] = {1.0, 2.0, 3.0, 4.0};
    EXPECT_EQ(cubic_spline<It>(1, 0, 0, one, y, 0, 0).state(), splineTooFewPoints);
    EXPECT_EQ(akima_interpolator<It>(1, one, y).state(), splineTooFewPoints);
    // A repeated abscissa gives an interval of width zero. NAN compares false in every ordering,
    // so it is only caught by a check that demands an increase, not by one that looks for a
    // decrease.
    for (const double* x : {flat, down, nan}) {
        // Only flat has four points; the other two arrays end after three.
        const std::size_t n = x == flat ? 4 : 3;
        EXPECT_EQ(cubic_spline<It>(n, 0, 0, x, y, 0, 0).state(), splineNotIncreasing);
        EXPECT_EQ(akima_interpolator<It>(n, x, y).state(), splineNotIncreasing);
    }
}
