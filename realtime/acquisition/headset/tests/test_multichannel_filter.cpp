// The stream's Butterworth low-pass: coefficients against scipy.signal.butter, output
// against scipy.signal.lfilter (fixtures from data/make_butter_fixtures.py), and the
// properties the stream relies on.
#include "realtime/acquisition/headset/MultiChannelFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Filter = StreamFilter;

// The input of the lfilter fixtures; make_butter_fixtures.py computes the same.
double testSignal(int channel, int n)
{
    // The residue of 13 runs from 0 to 12, so the middle term lies between -1 and 1 and jumps from
    // sample to sample; the last term gives each channel its own offset. For channel 0 and n = 0
    // the sum is 0.2955 + 0.5 - 1 = -0.2045. The product n * 7919 is int arithmetic, so n must
    // stay below about 271000.
    return std::sin(0.3 * (n + 1) * (channel + 1)) + 0.5 * std::cos(2.1 * n + channel)
           + ((n * 7919 + channel * 31) % 13 - 6) / 6.0 + channel;
}

// Rows may differ in length, and a row ends at its first field that is no number. A file that
// cannot be opened is reported and gives no rows, so callers assert that there are some before
// they index. The paths are relative: the tests have to run in the folder that holds data/.
std::vector<std::vector<double>> readRows(const std::string& path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << path;
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<double> row;
        for (double v; fields >> v;) row.push_back(v);
        rows.push_back(row);
    }
    return rows;
}

TEST(MultiChannelFilter, CoefficientsEqualScipyButter)
{
    const auto rows = readRows("data/butter_coefficients.txt");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) {
        const int order = static_cast<int>(row[0]);
        const double cutoff = row[1];
        // A row is the order, the cut-off, then order + 1 numerator and order + 1 denominator
        // values. Order 2 makes 8 values, with b at 2 to 4 and a at 5 to 7.
        ASSERT_EQ(row.size(), 2u + 2u * (order + 1));
        Filter filter(1, order);
        ASSERT_TRUE(filter.setButterLP(cutoff));
        for (int i = 0; i <= order; ++i) {
            EXPECT_NEAR(filter.numerator()[i], row[2 + i], 1e-9) << order << " " << cutoff << " b" << i;
            EXPECT_NEAR(filter.denominator()[i], row[3 + order + i], 1e-9)
                << order << " " << cutoff << " a" << i;
        }
    }
}

TEST(MultiChannelFilter, OutputEqualsScipyLfilterOnEveryChannel)
{
    const auto rows = readRows("data/lfilter_outputs.txt");
    ASSERT_FALSE(rows.empty());
    constexpr int channels = 3;
    // Each case takes three rows in a row, one per channel, and an incomplete group at the end is
    // left out. Order, cut-off and sample count come from the group's first row; the outputs start
    // at column 3.
    for (size_t r = 0; r + channels <= rows.size(); r += channels) {
        const int order = static_cast<int>(rows[r][0]);
        const double cutoff = rows[r][1];
        const size_t samples = rows[r].size() - 3;
        Filter filter(channels, order);
        ASSERT_TRUE(filter.setButterLP(cutoff));
        float in[channels], out[channels];
        double maxError = 0;
        for (size_t n = 0; n < samples; ++n) {
            // process takes one sample of every channel at once, so the row is filled before the
            // call. The filter keeps its state from one n to the next.
            for (int c = 0; c < channels; ++c) in[c] = static_cast<float>(testSignal(c, static_cast<int>(n)));
            filter.process(out, in);
            for (int c = 0; c < channels; ++c)
                maxError = std::max(maxError, std::fabs(out[c] - rows[r + c][3 + n]));
        }
        EXPECT_LT(maxError, 1e-5) << "order " << order << " cutoff " << cutoff;
    }
}

TEST(MultiChannelFilter, HandComputedCoefficients)
{
    struct Case { int order; double cutoff; std::vector<double> b, a; double tolerance; };
    // The cut-off is a fraction of the Nyquist frequency. At 0.5 the prewarped frequency tan(pi/4)
    // is 1, so order 1 gives b = 1 / (1 + 1) = 0.5 and order 2 gives b0 = 1 / (2 + sqrt 2) =
    // 0.2929. The second tolerance allows for the four printed decimals.
    const Case cases[] = {
        {1, 0.5, {0.5, 0.5}, {1, 0}, 1e-15},
        {2, 0.5, {0.2929, 0.5858, 0.2929}, {1, 0, 0.1716}, 5e-5},
        {3, 0.96, {1, 0, 0, 0}, {1, 0, 0, 0}, 0},   // above 0.95: passes the input
    };
    for (const Case& c : cases) {
        Filter filter(1, c.order);
        ASSERT_TRUE(filter.setButterLP(c.cutoff));
        for (int i = 0; i <= c.order; ++i) {
            EXPECT_NEAR(filter.numerator()[i], c.b[i], c.tolerance) << c.order << " b" << i;
            EXPECT_NEAR(filter.denominator()[i], c.a[i], c.tolerance) << c.order << " a" << i;
        }
    }
}

TEST(MultiChannelFilter, PassThroughAboveNinetyFivePercent)
{
    // Up to and beyond the Nyquist frequency: 200 Hz at 256 Hz is 1.5625.
    for (double cutoff : {0.96, 1.0, 1.5625, 1e9}) {
        Filter filter(2, 4);
        // Passing the input through counts as success; a refusal would return false.
        ASSERT_TRUE(filter.setButterLP(cutoff)) << cutoff;
        for (int n = 0; n < 20; ++n) {
            const float in[2] = {static_cast<float>(testSignal(0, n)), static_cast<float>(testSignal(1, n))};
            float out[2];
            filter.process(out, in);
            // Equality is exact, as a gain of 1 with every other coefficient 0 leaves nothing to
            // round.
            EXPECT_EQ(out[0], in[0]) << cutoff;
            EXPECT_EQ(out[1], in[1]) << cutoff;
        }
    }
}

TEST(MultiChannelFilter, UnitGainAtZeroFrequencyAfterClear)
{
    for (int order = 1; order <= kMaxFilterOrder; ++order) {
        Filter filter(2, order);
        ASSERT_TRUE(filter.setButterLP(0.2));
        const float noise[2] = {5.0f, -3.0f};
        // The form without an output only moves the state on, here to something clear has to undo.
        for (int n = 0; n < 10; ++n) filter.process(noise);
        filter.clear();
        const float one[2] = {1.0f, 1.0f};
        float out[2] = {0, 0};
        // The gain for a constant input is the sum of b over the sum of a; for order 2 at 0.5 that
        // is 1.1716 / 1.1716 = 1. It shows once the transient has died out, hence the 2000
        // samples.
        for (int n = 0; n < 2000; ++n) filter.process(out, one);
        EXPECT_NEAR(out[0], 1.0f, 1e-5) << order;
        EXPECT_NEAR(out[1], 1.0f, 1e-5) << order;
    }
}

TEST(MultiChannelFilter, AdvancingWithoutOutputKeepsTheSameState)
{
    Filter withOutput(1, 3), withoutOutput(1, 3);
    ASSERT_TRUE(withOutput.setButterLP(0.3));
    ASSERT_TRUE(withoutOutput.setButterLP(0.3));
    float a = 0, b = 0;
    for (int n = 0; n < 50; ++n) {
        const float in = static_cast<float>(testSignal(0, n));
        withOutput.process(&a, &in);
        // Every fifth sample, n = 4, 9, 14 and so on, gets an output, and b is compared just
        // there. The four before it went through the form without output, so a state that differed
        // by one rounding would show.
        if (n % 5 == 4) {
            withoutOutput.process(&b, &in);
            EXPECT_EQ(a, b) << n;
        } else {
            withoutOutput.process(&in);
        }
    }
}

TEST(MultiChannelFilter, RefusesCutoffsOfZeroAndBelow)
{
    // A bandwidth of 0 or below gives no filter.
    for (double cutoff : {-0.5, 0.0, std::nan("")}) {
        // NaN compares false with everything, so a plain test for cutoff <= 0 would let it
        // through. After a refusal the coefficients are those that pass the input.
        Filter filter(1, 2);
        EXPECT_FALSE(filter.setButterLP(cutoff)) << cutoff;
        EXPECT_EQ(filter.numerator(), (std::vector<double>{1, 0, 0}));
        EXPECT_EQ(filter.denominator(), (std::vector<double>{1, 0, 0}));
    }
}

TEST(MultiChannelFilter, RefusesOrdersAndChannelCountsOutOfRange)
{
    struct Case { int channels, order; };
    // Each case breaks one bound: orders 0, -1 and one past the largest with a valid channel
    // count, then no channels with a valid order.
    for (const Case& c : {Case{1, 0}, Case{1, -1}, Case{1, kMaxFilterOrder + 1}, Case{0, 2}})
        EXPECT_THROW(Filter(c.channels, c.order), std::invalid_argument) << c.channels << " " << c.order;
}

TEST(MultiChannelFilter, FloatRowsFilterLikeDoubleRowsAtModerateCutoffs)
{
    MultiChannelFilter<float, float> floatRows(1, 4);
    Filter doubleRows(1, 4);
    ASSERT_TRUE(floatRows.setButterLP(0.4));
    ASSERT_TRUE(doubleRows.setButterLP(0.4));
    for (int n = 0; n < 300; ++n) {
        const float in = static_cast<float>(testSignal(0, n));
        float a = 0, b = 0;
        floatRows.process(&a, &in);
        doubleRows.process(&b, &in);
        // The first difference ends the test, as later outputs are computed from earlier ones and
        // would differ too.
        ASSERT_NEAR(a, b, 1e-5) << n;
    }
}

TEST(MultiChannelFilter, AddScaledVectorCoversTheTail)
{
    // For a loop that takes four or eight values at a time, 3 is all remainder, 8 has none, 13 has
    // both parts and 0 must touch nothing.
    for (int n : {0, 3, 8, 13}) {
        std::vector<float> y(n, 1.0f), x(n);
        for (int i = 0; i < n; ++i) x[i] = static_cast<float>(i);
        tvmAddScaledVector(y.data(), 0.5, x.data(), n);
        // Halves of small integers are exact in float, 1 + 0.5 * 5 = 3.5, so no tolerance is
        // needed.
        for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], 1.0f + 0.5f * i) << n << " " << i;
    }
}

} // namespace
