// Statistics against scipy (data/betainc.txt, gammaln.txt, welch.txt), including the whole
// range of the incomplete beta function and Welch's test for nearly equal means.
#include "toolbox/linearalgebra/LIN_Auxil.h"

#include "toolbox/linearalgebra/tests/VectorHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

TEST(Statistics, GammlnAgreesWithScipy)
{
    std::ifstream in(LIN_TEST_DATA "/gammaln.txt");
    ASSERT_TRUE(in.is_open());
    double x, expected;
    int rows = 0;
    while (in >> x >> expected) {
        // Float result: relative 2e-7 of the value, and 1e-7 near the zeros at 1 and 2.
        EXPECT_NEAR(gammln(x), expected, 2e-7 * std::fabs(expected) + 1e-7) << "x = " << x;
        ++rows;
    }
    EXPECT_EQ(rows, 9);
}

TEST(Statistics, BetaiAgreesWithScipyOverTheWholeRange)
{
    std::ifstream in(LIN_TEST_DATA "/betainc.txt");
    ASSERT_TRUE(in.is_open());
    double a, b, x, expected;
    int rows = 0;
    while (in >> a >> b >> x >> expected) {
        // Single-precision ln B(a, b) and continued fraction (tolerance 3e-7): relative 2e-5
        // covers the rounding of gammln values near 150 for a = b = 50.
        EXPECT_NEAR(betai(a, b, x), expected, 2e-5 * std::fabs(expected) + 1e-7)
            << "a = " << a << " b = " << b << " x = " << x;
        ++rows;
    }
    EXPECT_EQ(rows, 18);
}

TEST(Statistics, BetaiOfTheWorkedValuesAndOutsideTheUnitInterval)
{
    EXPECT_FLOAT_EQ(betai(2, 3, 0.5), 0.6875f);
    EXPECT_FLOAT_EQ(betai(1, 1, 0.3), 0.3f);
    EXPECT_FLOAT_EQ(betai(0.5, 0.5, 0.5), 0.5f);
    // Across 0.999 the value keeps rising towards 1: I_x(2, 3) = 1 - (1-x)^3 (1 + 3x),
    // about 1 - 3e-9 at x = 0.9991.
    EXPECT_LE(betai(2, 3, 0.9989), betai(2, 3, 0.9991));
    EXPECT_NEAR(betai(2, 3, 0.9991), 1.0, 1e-7);
    EXPECT_TRUE(std::isnan(betai(2, 3, -0.1)));
    EXPECT_TRUE(std::isnan(betai(2, 3, 1.5)));
}

TEST(Statistics, BetacfIsTheContinuedFractionOfTheIncompleteBeta)
{
    // I_x(a, b) = x^a (1-x)^b cf / (a B(a, b)); for a = 2, b = 3, x = 0.25: B = 1/12,
    // I = 0.26171875 (scipy), so cf = I * a * B / (x^a (1-x)^b).
    const double expected = 0.26171875 * 2.0 / 12.0 / (0.0625 * 0.421875);
    EXPECT_NEAR(betacf(2, 3, 0.25), expected, 3e-6 * expected);
}

TEST(Statistics, WelchTestAgreesWithScipy)
{
    std::ifstream in(LIN_TEST_DATA "/welch.txt");
    ASSERT_TRUE(in.is_open());
    double m1, v1, n1, m2, v2, n2, tExpected, pExpected;
    int rows = 0;
    while (in >> m1 >> v1 >> n1 >> m2 >> v2 >> n2 >> tExpected >> pExpected) {
        float t = -1, p = -1;
        EXPECT_EQ(tutest(float(m1), float(v1), static_cast<unsigned long>(n1), float(m2), float(v2),
                         static_cast<unsigned long>(n2), &t, &p),
                  1);
        // Float arithmetic: t to 1e-5 relative (and absolute near 0); p to 2e-5 relative.
        EXPECT_NEAR(t, tExpected, 1e-5 * std::fabs(tExpected) + 1e-6) << "row " << rows;
        EXPECT_NEAR(p, pExpected, 2e-5 * pExpected + 1e-7) << "row " << rows;
        ++rows;
    }
    EXPECT_EQ(rows, 6);
}

TEST(Statistics, WelchTestWithEqualMeansGivesProbabilityOne)
{
    float t = -1, p = -1;
    tutest(4.0f, 2.0f, 10, 4.0f, 3.0f, 12, &t, &p);
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(p, 1.0f);
}

TEST(Statistics, ShellSortCarriesTheCompanionAlong)
{
    const struct {
        int n;
        std::vector<float> values, sorted;
        std::vector<int> carried;
    } cases[] = {
        {5, {3, 1, 2, 5, 4, 0}, {1, 2, 3, 4, 5, 0}, {1, 2, 0, 4, 3, 5}},
        {0, {3, 1, 2}, {3, 1, 2}, {0, 1, 2}},
        {1, {3, 1, 2}, {3, 1, 2}, {0, 1, 2}},
        {14, {9, -1, 4, 4, 13, 0, 2.5f, 7, -3, 11, 6, 1, 8, 5},
         {-3, -1, 0, 1, 2.5f, 4, 4, 5, 6, 7, 8, 9, 11, 13}, {}},
    };
    for (const auto& c : cases) {
        CON_Vector_t<float> values(static_cast<int>(c.values.size()), 0.0f);
        CON_Vector_t<int> carried(static_cast<int>(c.values.size()), 0);
        for (size_t i = 0; i < c.values.size(); ++i) {
            values[static_cast<int>(i)] = c.values[i];
            carried[static_cast<int>(i)] = static_cast<int>(i);
        }
        shell(c.n, values, carried);
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ(values[static_cast<int>(i)], c.sorted[i]) << "n = " << c.n << " at " << i;
            // The companion names where each sorted value came from.
            EXPECT_EQ(c.values[static_cast<size_t>(carried[static_cast<int>(i)])], c.sorted[i]);
            if (!c.carried.empty()) {
                EXPECT_EQ(carried[static_cast<int>(i)], c.carried[i]);
            }
        }
    }
}
