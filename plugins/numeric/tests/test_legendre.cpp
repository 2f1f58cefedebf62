// Associated Legendre values against closed forms (Condon–Shortley phase included).
#include "plugins/numeric/legendre.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Checks legendreAssoc in three ways: values against closed forms, truncation of fractional l and
// m, and refusal of bad arguments. The accepted cases also exercise plgndr and legendre_Pmm
// beneath it.
TEST(LegendreAssoc, MatchesClosedFormsForLowDegrees) {
    struct Case { int l, m; double (*f)(double); };
    // The pairs reach each exit of plgndr: l = m, l = m + 1, and the recurrence loop, which runs
    // once for (2, 0) and four times for (5, 0).
    const Case cases[] = {
        {0, 0, [](double) { return 1.0; }},
        {1, 0, [](double x) { return x; }},
        {1, 1, [](double x) { return -std::sqrt(1 - x * x); }},
        {2, 0, [](double x) { return 0.5 * (3 * x * x - 1); }},
        {2, 1, [](double x) { return -3 * x * std::sqrt(1 - x * x); }},
        {2, 2, [](double x) { return 3 * (1 - x * x); }},
        {3, 0, [](double x) { return 0.5 * (5 * x * x * x - 3 * x); }},
        {3, 2, [](double x) { return 15 * x * (1 - x * x); }},
        {4, 1, [](double x) { return -2.5 * (7 * x * x * x - 3 * x) * std::sqrt(1 - x * x); }},
        {5, 0, [](double x) { return (63 * std::pow(x, 5) - 70 * x * x * x + 15 * x) / 8; }},
    };
    for (const Case& c : cases) {
        // At x = -1 and 1 the square-root factor is zero, so cases with m > 0 must give 0.
        for (double x : {-1.0, -0.7, 0.0, 0.3, 0.5, 0.99, 1.0}) {
            double v = 0.0;
            ASSERT_TRUE(legendreAssoc(c.l, c.m, x, &v));
            // Tolerance 1e-13: a handful of recurrence steps on values of order 10.
            EXPECT_NEAR(v, c.f(x), 1e-13) << "l=" << c.l << " m=" << c.m << " x=" << x;
        }
    }
}

TEST(LegendreAssoc, TruncatesDegreeAndOrderTowardZero) {
    double v = 0.0;
    ASSERT_TRUE(legendreAssoc(2.9, 1.7, 0.5, &v));
    // 2.9 and 1.7 become l = 2 and m = 1, whose closed form is -3x·sqrt(1 - x²).
    EXPECT_NEAR(v, -3 * 0.5 * std::sqrt(0.75), 1e-15);
    ASSERT_TRUE(legendreAssoc(0.5, -0.5, 0.2, &v));  // m truncates to 0, not below
    EXPECT_EQ(v, 1.0);
}

TEST(LegendreAssoc, RefusesOrdersOutsideTheDegreeArgumentsOutsideTheIntRangeAndXBeyondOne) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Rows are l, m, x. 3e9 is finite but above the int limit 2147483647, so it must be refused
    // before the cast.
    const double bad[][3] = {{2, -1, 0}, {2, 3, 0}, {2, 1, 1.0000001}, {2, 1, -1.5},
                             {nan, 0, 0}, {2, nan, 0}, {inf, 0, 0}, {1e300, 0, 0},
                             {3e9, 1, 0.5}, {-3e9, -3e9, 0}};
    for (const auto& b : bad) {
        double v = 42.0;
        EXPECT_FALSE(legendreAssoc(b[0], b[1], b[2], &v)) << b[0] << " " << b[1] << " " << b[2];
        // The preset 42 proves that a refusal leaves the output untouched.
        EXPECT_EQ(v, 42.0);
    }
}
