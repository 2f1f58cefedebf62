// 2-by-2 stack inverses and determinants: products with the input give the identity,
// determinants against the formula, and the partial-group and short-result edges.
#include "plugins/numeric/stack2x2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using C = std::complex<double>;

TEST(Stack2x2, RealInversesTimesTheirMatricesGiveTheIdentity) {
    // Three matrices back to back, each by columns: the first is [4 7; 2 6] with determinant 4*6 -
    // 2*7 = 10, and the others have 3.5 and -7, so all three can be inverted.
    const std::vector<double> a = {4, 2, 7, 6, 1, -3, 0.5, 2, -2, 1, 1, 3};
    std::vector<double> inv(a.size(), 0.0);
    inverse2x2(a.data(), nullptr, a.size(), inv.data(), nullptr);
    for (std::size_t o = 0; o < a.size(); o += 4) {
        // column-major [a11 a21 a12 a22]; (A·B)(r,c) = sum_k A(r,k) B(k,c)
        auto A = [&](int r, int c) { return a[o + r + 2 * c]; };
        auto B = [&](int r, int c) { return inv[o + r + 2 * c]; };
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                EXPECT_NEAR(A(r, 0) * B(0, c) + A(r, 1) * B(1, c), r == c ? 1.0 : 0.0, 1e-14);
    }
}

TEST(Stack2x2, ComplexInverseTimesItsMatrixGivesTheIdentity) {
    const double re[4] = {1, 2, -1, 0.5}, im[4] = {0.5, -1, 2, 3};
    double ire[4], iim[4];
    inverse2x2(re, im, 4, ire, iim);
    auto A = [&](int r, int c) { return C(re[r + 2 * c], im[r + 2 * c]); };
    auto B = [&](int r, int c) { return C(ire[r + 2 * c], iim[r + 2 * c]); };
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(std::abs(A(r, 0) * B(0, c) + A(r, 1) * B(1, c) - (r == c ? 1.0 : 0.0)),
                        0.0, 1e-14);
    double dre, dim;
    determinant2x2(re, im, 4, &dre, &dim, 1);
    const C d = A(0, 0) * A(1, 1) - A(1, 0) * A(0, 1);
    // Exact comparison works because the inputs are small multiples of 0.5, which makes every
    // product and sum exact in a double. Here d is (-1 + 3.25i) - 5i = -1 - 1.75i.
    EXPECT_EQ(dre, d.real());
    EXPECT_EQ(dim, d.imag());
}

TEST(Stack2x2, TrailingElementsOutsideAGroupAreLeftUntouched) {
    // One whole group, [2 0; 0 4], and two elements left over; the zeros put in inv beforehand
    // show whether the tail was written.
    const double a[6] = {2, 0, 0, 4, 9, 9};
    double inv[6] = {0, 0, 0, 0, 0, 0};
    inverse2x2(a, nullptr, 6, inv, nullptr);
    EXPECT_EQ(inv[0], 0.5);
    EXPECT_EQ(inv[3], 0.25);
    EXPECT_EQ(inv[4], 0.0);
    EXPECT_EQ(inv[5], 0.0);
}

TEST(Stack2x2, SingularMatrixGivesNonFiniteValuesNotAnError) {
    // By columns, the determinant is 1*4 - 2*2 = 0, so there is no inverse to return.
    const double a[4] = {1, 2, 2, 4};
    double inv[4];
    inverse2x2(a, nullptr, 4, inv, nullptr);
    for (double v : inv) EXPECT_FALSE(std::isfinite(v));
}

TEST(Stack2x2, DeterminantsStopAtTheEndOfTheResult) {
    // A 4-by-4 input holds four groups but its result shape (1-by-1) has room for one.
    std::vector<double> a(16);
    for (int k = 0; k < 16; ++k) a[k] = k + 1;
    // -7 marks the slot past the result. The second group, 5 6 7 8, would put 5*8 - 6*7 = -2 there
    // if the limit of 1 were ignored.
    double out[2] = {0, -7};
    determinant2x2(a.data(), nullptr, 16, out, nullptr, 1);
    EXPECT_EQ(out[0], 1 * 4 - 2 * 3);
    EXPECT_EQ(out[1], -7);
}
