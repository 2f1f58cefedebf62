// Spike-lag histogram against counting every pair, the bin edges, and unordered input.
#include "plugins/numeric/spike_lag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Reference result by brute force: the lag is y - x, and q is its distance from the left edge in
// bin widths. With 5 bins of width 1 the left edge is -2.5, so a lag of 0 has q = 2.5 and falls in
// bin 2.
std::vector<double> allPairs(const std::vector<double>& a, const std::vector<double>& b,
                             double width, std::size_t count) {
    std::vector<double> h(count, 0.0);
    const double left = -double(count) * width / 2;
    for (double x : a)
        for (double y : b) {
            const double q = (y - x - left) / width;
            // The range is tested before the cast, since truncation would turn q = -0.3 into bin
            // 0.
            if (q >= 0 && q < double(count)) h[std::size_t(q)] += 1;
        }
    return h;
}

}  // namespace

TEST(SpikeLag, BinCountIsMadeOddAndRefusesBadRequests) {
    std::size_t count = 0;
    const double ok[][2] = {{4, 5}, {5, 5}, {0, 1}, {4.9, 5}, {1, 1}};
    for (const auto& c : ok) {
        ASSERT_TRUE(spikeLagBinCount(c[0], &count));
        EXPECT_EQ(count, std::size_t(c[1]));
    }
    for (double bad : {-1.0, double(NAN), double(INFINITY), 1e300, 3e9})
        EXPECT_FALSE(spikeLagBinCount(bad, &count));
}

TEST(SpikeLag, LeftEdgeCountsRightEdgeDoesNotAndCentresSitOnMultiplesOfTheWidth) {
    const std::vector<double> a = {10.0};
    const std::vector<double> b = {7.5, 8.0, 10.0, 12.4999, 12.5};  // lags -2.5 -2 0 2.4999 2.5
    std::vector<double> h(5), c(5);
    spikeLagHistogram(a.data(), 1, b.data(), b.size(), 1.0, 5, h.data(), c.data());
    // Lags -2.5 and -2 have q = 0 and 0.5 and share bin 0; 2.4999 still lands in bin 4, while 2.5
    // gives q = 5 and is dropped.
    EXPECT_EQ(h, (std::vector<double>{2, 0, 1, 0, 1}));
    EXPECT_EQ(c, (std::vector<double>{-2, -1, 0, 1, 2}));
}

TEST(SpikeLag, AscendingTrainsMatchCountingEveryPair) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> step(0.0, 3.0);
    std::vector<double> a(200), b(300);
    double t = 0;
    for (double& x : a) x = (t += step(gen));
    t = 0;
    for (double& x : b) x = (t += step(gen));
    const std::size_t count = 21;
    std::vector<double> h(count);
    spikeLagHistogram(a.data(), a.size(), b.data(), b.size(), 0.7, count, h.data(), nullptr);
    // Counts are whole numbers, so exact comparison is fair.
    EXPECT_EQ(h, allPairs(a, b, 0.7, count));
}

TEST(SpikeLag, EmptyOrUnorderedTrainsNeverWriteOutsideTheHistogram) {
    // Starting from -1 shows that the histogram is cleared even when the second train is empty.
    std::vector<double> h(3, -1.0);
    const std::vector<double> a = {1, 2};
    spikeLagHistogram(a.data(), 2, nullptr, 0, 1.0, 3, h.data(), nullptr);
    EXPECT_EQ(h, (std::vector<double>{0, 0, 0}));
    const std::vector<double> down = {50, 3, -40, 2, NAN, 1e308, -1e308};
    spikeLagHistogram(down.data(), down.size(), down.data(), down.size(), 1.0, 3, h.data(),
                      nullptr);
    // Seven times against seven make 49 pairs, the most a bin could hold; a NaN would fail the
    // first comparison.
    for (double v : h) EXPECT_TRUE(v >= 0 && v <= 49);
}
