// Weighted byte histogram: the all-255 case and a mixed case summed by hand.
#include "plugins/numeric/byte_histogram.h"

#include <gtest/gtest.h>

TEST(ByteHistogram, SumsWeightsPerByteValue) {
    const unsigned char all255[3] = {255, 255, 255};
    const double w[3] = {0.5, 1.25, -2.0};
    double bins[256];
    create_hist(all255, w, 3, bins);
    for (int v = 0; v < 255; ++v) EXPECT_EQ(bins[v], 0.0);
    EXPECT_EQ(bins[255], -0.25);

    const unsigned char mixed[5] = {0, 7, 0, 200, 7};
    const double w2[5] = {1, 2, 3, 4, 5};
    create_hist(mixed, w2, 5, bins);
    EXPECT_EQ(bins[0], 4.0);
    EXPECT_EQ(bins[7], 7.0);
    EXPECT_EQ(bins[200], 4.0);
    EXPECT_EQ(bins[1], 0.0);
}
