// Generators and embedding: the Mersenne Twister against numpy's MT19937 started from
// the same state, the monomial enumeration, the delay embedding and the maps.
#include "plugins/timeseries/tests/References.h"
#include "plugins/timeseries/generators.h"

#include <gtest/gtest.h>

#include <cmath>

// Compares raw 32-bit words one by one and stops at the first mismatch, because every later word
// would differ as well.
TEST(Twister, WordsMatchNumpyFromTheSameSeedingAcrossAReload) {
    const std::vector<double>& words = reference("twist_words");
    RNG rng(0x27C6266Fu);
    for (std::size_t i = 0; i < words.size(); ++i) ASSERT_EQ(rng.lRand(), static_cast<uint32_t>(words[i])) << i;
}

TEST(Twister, UniformCallsScaleTheWordsAndCarryTheSeedOver) {
    const std::vector<double>& words = reference("twist_words");
    uint32_t seed = 0x27C6266Fu;
    std::vector<double> u(700);
    twistUniform(&seed, u.data(), u.size());
    for (std::size_t i = 0; i < u.size(); ++i) EXPECT_EQ(u[i], words[i] * twistScale) << i;
    // The call draws one word more than the 700 it returns. That word with its lowest bit set
    // becomes the next seed, so seeds are odd and the table needs at least 701 words.
    EXPECT_EQ(seed, static_cast<uint32_t>(words[700]) | 1u);
    // The largest word scales to exactly 1.0, so the interval is closed at the top.
    EXPECT_EQ(0xFFFFFFFFu * twistScale, 1.0);

    uint32_t empty = 0x27C6266Fu;  // no numbers, but the seed still moves on
    twistUniform(&empty, nullptr, 0);
    EXPECT_EQ(empty, static_cast<uint32_t>(words[0]) | 1u);
}

TEST(Monomials, CountsAndDepthFirstOrder) {
    struct Case {
        std::size_t d, g;
        // Each group of d entries is one monomial and the last exponent runs fastest: d = 2, g = 2
        // gives (0,0), (0,1), (0,2), (1,0), (1,1), (2,0), which is 4! / (2! 2!) = 6 groups.
        std::vector<double> columns;
    } cases[] = {
        {2, 2, {0, 0, 0, 1, 0, 2, 1, 0, 1, 1, 2, 0}},
        {3, 0, {0, 0, 0}},
        {1, 4, {0, 1, 2, 3, 4}},
        {3, 1, {0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        std::size_t count = 0;
        ASSERT_TRUE(monomialCount(c.d, c.g, 1000, &count));
        ASSERT_EQ(count * c.d, c.columns.size()) << c.d << " " << c.g;
        // Exponents are not negative, so an entry that was never written shows up as -1.
        std::vector<double> out(c.columns.size(), -1.0);
        monomialExponents(c.d, c.g, out.data());
        EXPECT_EQ(out, c.columns) << c.d << " " << c.g;
    }
    std::size_t count = 0;
    ASSERT_TRUE(monomialCount(10, 5, 1u << 20, &count));
    EXPECT_EQ(count, 3003u);  // 15! / (10! 5!)
    // 2000! / (1000! 1000!) is far beyond 64 bits, so the count has to be refused, not wrapped to
    // a small number.
    EXPECT_FALSE(monomialCount(1000, 1000, 1u << 27, &count));
    ASSERT_TRUE(monomialCount(100000, 0, 1u << 27, &count));  // deep but one column
    EXPECT_EQ(count, 1u);
    std::vector<double> zeros(100000, -1.0);
    monomialExponents(100000, 0, zeros.data());
    EXPECT_EQ(zeros, std::vector<double>(100000, 0.0));
}

TEST(DelayEmbedding, RowsColumnsAndWindow) {
    std::vector<double> x(10);
    for (int i = 0; i < 10; ++i) x[i] = i + 1;
    const std::vector<EmbeddingChannel> one = {{3, 2, 0}};
    // Three coordinates with delay 2 reach back (3 - 1) * 2 = 4 samples, which makes a window of 5
    // with the current one.
    ASSERT_EQ(embeddingWindow(one), 5u);
    std::vector<double> out(5 * 3);
    delayEmbed(x.data(), 10, one, 5, out.data());
    // Rows for the samples 5..9 (1-based); columns X(n), X(n - 2), X(n - 4).
    EXPECT_EQ(out, (std::vector<double>{5, 6, 7, 8, 9, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5}));

    // Two channels: 1..6 and 11..16, dims 1 and 2, delays 1 and 3, the second shifted by 1.
    std::vector<double> two = {1, 2, 3, 4, 5, 6, 11, 12, 13, 14, 15, 16};
    const std::vector<EmbeddingChannel> channels = {{1, 1, 0}, {2, 3, 1}};
    // The second channel decides the window: (2 - 1) * 3 back, 1 for the shift and 1 for the
    // sample itself. Sample 5 then yields 5, 15 - 1 = 14 and 14 - 3 = 11.
    ASSERT_EQ(embeddingWindow(channels), 5u);
    std::vector<double> e(1 * 3);
    delayEmbed(two.data(), 6, channels, 5, e.data());
    EXPECT_EQ(e, (std::vector<double>{5, 14, 11}));
}

TEST(ChaoticMaps, TentQuadraticAndBakerSteps) {
    // The last entry is the start value, which is not part of the output: 0.2 goes to 0.4, 0.8 and
    // then 2 * (1 - 0.8) = 0.4.
    const double tent[4] = {0.0, 1.0, 1.0, 0.2};
    std::vector<double> t(3);
    peakfoldSeries(tent, 3, t.data());
    EXPECT_NEAR(t[0], 0.4, 1e-15);
    EXPECT_NEAR(t[1], 0.8, 1e-15);
    EXPECT_NEAR(t[2], 0.4, 1e-15);

    const double flat[4] = {0.0, 0.0, 0.3, 7.0};
    std::vector<double> q(6);
    EXPECT_EQ(quadrelSeries(flat, 3, q.data()), 0u);
    // Three values of the series come first, then the same series one step earlier, beginning with
    // the start value 0.3.
    EXPECT_EQ(q, (std::vector<double>{1, 1, 1, 0.3, 1, 1}));
    const double runaway[4] = {-2000.0, 0.0, 100.0, 0.0};  // 1 - 2000 * 1e4 < -1e6
    EXPECT_EQ(quadrelSeries(runaway, 2, q.data()), 2u);
    // A value below -1e6 is stored as +1e6, so the sign is not kept.
    EXPECT_EQ(q[0], 1e6);
    EXPECT_EQ(q[1], 1e6);

    const double b[5] = {0.5, 0.5, 0.5, 0.3, 0.7};
    std::vector<double> xy(200);
    // The 100 x values are followed by the 100 y values, so xy[100] is the first y.
    bakerSeries(b, 100, xy.data());
    EXPECT_NEAR(xy[0], 0.65, 1e-15);   // y0 = 0.7 >= eta: x = 0.5 * 0.3 + 0.5
    EXPECT_NEAR(xy[100], 0.4, 1e-15);  // y = (0.7 - 0.5) / 0.5
    for (int k = 0; k < 100; ++k) EXPECT_TRUE(xy[k] >= 0.0 && xy[k] < 1.0) << k;
}
