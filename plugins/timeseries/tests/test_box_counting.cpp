// Box counting and mutual information against counts written out by hand: distinct
// points, identical boxes, one point, the bin edges, the entropy at lag 0 and the
// refusals of values outside the partition.
#include "plugins/timeseries/box_counting.h"
#include "plugins/timeseries/ternary_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

TEST(BoxCounting, TreeCountsPrefixesAndVisitsInAllocationOrder) {
    ternary_search_tree<int> tree(3);
    const int keys[][3] = {{1, 2, 3}, {1, 2, 4}, {0, 0, 0}, {1, 2, 3}};
    for (const auto& k : keys) ASSERT_EQ(tree.insert(k), 0);
    std::vector<std::pair<int, long long>> seen;
    tree.traverse([&](const ternary_search_tree<int>::Node& n) { seen.emplace_back(n.level, n.count); });
    EXPECT_EQ(seen, (std::vector<std::pair<int, long long>>{{0, 3}, {1, 3}, {2, 2}, {2, 1}, {0, 1}, {1, 1}, {2, 1}}));

    mt_ternary_tree pairs;  // more nodes than the first block holds
    std::map<std::pair<int, int>, long long> want;
    for (int i = 0; i < 3000; ++i) {
        const int a = (i * 7) % 61, c = (i * 13) % 53;
        ASSERT_EQ(pairs.insert2(a, c), 0);
        ++want[{a, c}];
    }
    std::map<std::pair<int, int>, long long> got;
    pairs.traverse2([&](int a, int c, long long n) { got[{a, c}] += n; });
    EXPECT_EQ(got, want);
}

TEST(BoxCounting, EntropiesOfDistinctPointsOnePointAndSharedBoxes) {
    // Four points in two dimensions; with 1000 bins every point has its own box in
    // both projections: -log2 4 = -2 for every entropy.
    const double X[] = {0.0, 0.3, 0.6, 1.0, 0.2, 0.2, 0.9, 0.8};
    double cap[2], info[2], corr[2];
    ASSERT_EQ(gridnelEntropies(X, 4, 2, 0.0, 1.0, 1000, cap, info, corr, 1), BoxResult::ok);
    for (int j = 0; j < 2; ++j) {
        EXPECT_NEAR(cap[j], -2.0, 1e-12);
        EXPECT_NEAR(info[j], -2.0, 1e-12);
        EXPECT_NEAR(corr[j], -2.0, 1e-12);
    }
    // Two bins: x falls into boxes 0, 0, 1, 1; (x, y) into (0,0), (0,0), (1,1), (1,1).
    ASSERT_EQ(gridnelEntropies(X, 4, 2, 0.0, 1.0, 2, cap, info, corr, 1), BoxResult::ok);
    EXPECT_NEAR(cap[0], -1.0, 1e-12);
    EXPECT_NEAR(info[1], -1.0, 1e-12);
    EXPECT_NEAR(corr[1], std::log2(0.5), 1e-12);
    // One point: one box on every level, p = 1.
    const double single[] = {0.2, 0.7};
    ASSERT_EQ(gridnelEntropies(single, 1, 2, 0.2, 0.7, 10, cap, info, corr, 1), BoxResult::ok);
    for (int j = 0; j < 2; ++j) EXPECT_TRUE(cap[j] == 0.0 && info[j] == 0.0 && corr[j] == 0.0);
    // The minimum falls into box 0 and the maximum into box b - 1; a NaN into none.
    const double edges[] = {-5.0, 5.0, 0.0};
    ASSERT_EQ(gridnelEntropies(edges, 3, 1, -5.0, 5.0, 16384, cap, info, corr, 1), BoxResult::ok);
    EXPECT_NEAR(cap[0], -std::log2(3.0), 1e-12);
    const double withNan[] = {0.0, NAN, 1.0};
    EXPECT_EQ(gridnelEntropies(withNan, 3, 1, 0.0, 1.0, 4, cap, info, corr, 1), BoxResult::outOfRange);
}

TEST(BoxCounting, MutualInformationAtLagZeroIsTheEntropyAndPairsMatchAHistogram) {
    std::vector<double> x(400);
    for (std::size_t t = 0; t < x.size(); ++t) x[t] = std::fmod(0.37 * t * t + 0.11 * t, 1.0);
    const long bins = 5;
    const std::size_t maxlag = 3;
    std::vector<double> mi(maxlag + 1);
    ASSERT_EQ(lagMutualInformation(x.data(), x.size(), maxlag, bins, mi.data()), BoxResult::ok);
    // Histogram estimate written out: marginals over the whole series, pairs over L - maxlag.
    std::vector<double> q(bins, 0.0);
    for (double v : x) q[static_cast<int>(std::floor(bins * v))] += 1.0 / x.size();
    for (std::size_t lag = 0; lag <= maxlag; ++lag) {
        std::map<std::pair<int, int>, double> joint;
        const std::size_t pairs = x.size() - maxlag;
        for (std::size_t t = 0; t < pairs; ++t)
            joint[{static_cast<int>(std::floor(bins * x[t])), static_cast<int>(std::floor(bins * x[t + lag]))}] +=
                1.0 / pairs;
        double want = 0.0;
        for (const auto& j : joint) want += j.second * std::log2(j.second / (q[j.first.first] * q[j.first.second]));
        EXPECT_NEAR(mi[lag], want, 1e-9) << lag;
    }
    // Values must lie in [0, 1): 1.0 itself has no bin.
    std::vector<double> bad = {0.1, 1.0};
    EXPECT_EQ(lagMutualInformation(bad.data(), 2, 0, 2, mi.data()), BoxResult::outOfRange);
}

TEST(BoxCounting, BinCountsAreTruncatedAndBounded) {
    struct Case {
        double value;
        bool ok, tooLarge;
        long bins;
    } cases[] = {{2.0, true, false, 2},   {2.9, true, false, 2},     {1.99, false, false, 0},
                 {NAN, false, false, 0},  {16384.9, true, false, 16384}, {16385.0, false, true, 0},
                 {1e300, false, true, 0}, {-3.0, false, false, 0}};
    for (const Case& c : cases) {
        long bins = 0;
        bool tooLarge = false;
        EXPECT_EQ(binCount(c.value, &bins, &tooLarge), c.ok) << c.value;
        EXPECT_EQ(tooLarge, c.tooLarge) << c.value;
        if (c.ok) {
            EXPECT_EQ(bins, c.bins) << c.value;
        }
    }
}
