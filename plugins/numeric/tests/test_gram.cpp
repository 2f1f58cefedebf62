// A'·A against a plain triple loop, and the empty-row case.
#include "plugins/numeric/gram.h"

#include <gtest/gtest.h>

#include <vector>

// Compares atranspa with directly summed column products on a 5-by-3 matrix, then tries a matrix
// without rows. Both tests prefill out with -1, so an unwritten element would show.
TEST(Gram, MatchesThePlainProductAndIsExactlySymmetric) {
    const std::size_t m = 5, n = 3;
    std::vector<double> a(m * n);
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = 0.37 * k - 1.1 * (k % 4);
    std::vector<double> out(n * n, -1.0);
    atranspa(a.data(), m, n, out.data());
    for (std::size_t r = 0; r < n; ++r)
        for (std::size_t c = 0; c < n; ++c) {
            double s = 0.0;
            for (std::size_t j = 0; j < m; ++j) s += a[j + r * m] * a[j + c * m];
            EXPECT_NEAR(out[r + c * n], s, 1e-13);
            EXPECT_EQ(out[r + c * n], out[c + r * n]);
        }
}

TEST(Gram, NoRowsGivesZeros) {
    std::vector<double> out(4, -1.0);
    // A null input works here because m = 0 leaves the summing loop nothing to read.
    atranspa(nullptr, 0, 2, out.data());
    for (double v : out) EXPECT_EQ(v, 0.0);
}
