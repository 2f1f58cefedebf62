// Moving averages against the padded sums written out, and the level control's
// stages, limiter and sign.
#include "plugins/timeseries/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(MovingAverage, FlatAndWeightedWindowsWithZeroPadding) {
    const std::vector<double> ones = {1, 1, 1, 1};
    std::vector<double> out(4);
    movingAverage(ones.data(), 4, 1, 3, out.data());
    EXPECT_EQ(out, (std::vector<double>{2.0 / 3, 1, 1, 2.0 / 3}));

    // Two columns, even window n = 4 (s = 1): one sample back, two ahead.
    const std::vector<double> x = {1, 2, 3, 4, 5, 10, 20, 30, 40, 50};
    std::vector<double> y(10);
    movingAverage(x.data(), 5, 2, 4, y.data());
    EXPECT_EQ(y, (std::vector<double>{1.5, 2.5, 3.5, 3, 2.25, 15, 25, 35, 30, 22.5}));

    const std::vector<double> w = {1, 2, 1};
    weightedMovingAverage(x.data(), 5, 2, w.data(), 3, y.data());
    EXPECT_EQ(y, (std::vector<double>{1, 2, 3, 4, 3.5, 10, 20, 30, 40, 35}));

    // A window far longer than the column sums the whole column.
    movingAverage(x.data(), 5, 1, std::size_t(1) << 40, y.data());
    for (int k = 0; k < 5; ++k) EXPECT_EQ(y[k], 15.0 / std::ldexp(1.0, 40)) << k;
}

TEST(AdaptiveLevel, OneStageDividesByThePreviousLevelAndLimits) {
    const std::vector<double> x = {0.5, 4.0, -8.0, 0.01};
    const double tau[] = {1.0};
    std::vector<double> out(4);
    adaptiveLevel(x.data(), 4, 1, tau, 1, 3.0, 0.1, out.data());
    // Level 1 at first; with tau = 1 the level becomes max(|previous output|, threshold).
    EXPECT_EQ(out[0], 0.5);
    const double o1 = 8.0;  // 4 / 0.5
    const double limited1 = 1.0 + 2.0 * (2.0 / (1.0 + std::exp(-2.0 * (o1 - 1.0) / 2.0)) - 1.0);
    EXPECT_DOUBLE_EQ(out[1], limited1);
    const double o2 = -8.0 / limited1;
    const double limited2 = -(1.0 + 2.0 * (2.0 / (1.0 + std::exp(-2.0 * (-o2 - 1.0) / 2.0)) - 1.0));
    EXPECT_DOUBLE_EQ(out[2], std::fabs(o2) > 1.0 ? limited2 : o2);
    EXPECT_DOUBLE_EQ(out[3], 0.01 / std::fabs(out[2]));

    // Limit 1 clips every stage at magnitude 1; the sign is kept.
    const double two[] = {1.0, 5.0};
    adaptiveLevel(x.data(), 4, 1, two, 2, 1.0, 0.1, out.data());
    for (int k = 0; k < 4; ++k) {
        EXPECT_LE(std::fabs(out[k]), 1.0) << k;
        EXPECT_EQ(std::signbit(out[k]), std::signbit(x[k])) << k;
    }
}

TEST(AdaptiveLevel, OutputStaysBelowTheLimitAndEveryColumnStartsAtLevelOne) {
    std::vector<double> x(2000);
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = 50.0 * std::sin(0.05 * k) * std::exp(0.002 * k);
    const double tau[] = {3.0, 20.0};
    std::vector<double> out(2000);
    adaptiveLevel(x.data(), 1000, 2, tau, 2, 2.5, 1e-3, out.data());
    for (std::size_t k = 0; k < x.size(); ++k) {
        EXPECT_LT(std::fabs(out[k]), 2.5) << k;
        if (x[k] != 0.0) {
            EXPECT_EQ(std::signbit(out[k]), std::signbit(x[k])) << k;
        }
    }
    std::vector<double> second(1000);
    adaptiveLevel(x.data() + 1000, 1000, 1, tau, 2, 2.5, 1e-3, second.data());
    EXPECT_EQ(std::vector<double>(out.begin() + 1000, out.end()), second);
}
