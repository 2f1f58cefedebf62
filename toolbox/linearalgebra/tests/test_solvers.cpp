// Tests of the Crout LU decomposition with its substitution and of Gauss–Jordan
// elimination: pivot choices, singular exits and exact small solutions.
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/tests/LinTestSupport.h"

#include <gtest/gtest.h>

namespace {

CON_Vector_t<double> vec(std::initializer_list<double> v)
{
    CON_Vector_t<double> x(static_cast<int>(v.size()), 0.0);
    int i = 0;
    for (double e : v) x[i++] = e;
    return x;
}

}  // namespace

TEST(Ludcmp, ReportsAZeroRowAtOnceAndLeavesTheMatrix)
{
    CON_Matrix_t<double> A = mat({{1, 2}, {0, 0}});
    CON_Vector_t<int> indx(2, -7);
    EXPECT_TRUE(Ludcmp(A, 2, indx, 0));
    EXPECT_EQ(maxDiff(A, mat({{1, 2}, {0, 0}})), 0.0);
    EXPECT_EQ(indx[0], -7);
}

TEST(Ludcmp, ExchangesRowsAndLubksbSolvesExactly)
{
    CON_Matrix_t<double> A = mat({{0, 1}, {1, 0}});
    CON_Vector_t<int> indx(2, 0);
    EXPECT_FALSE(Ludcmp(A, 2, indx, 0));
    EXPECT_EQ(indx[0], 1);
    EXPECT_EQ(indx[1], 1);
    CON_Vector_t<double> b = vec({3, 5});
    Lubksb(A, 2, indx, b);
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(b[1], 3);
}

TEST(Ludcmp, TiedScaledPivotsTakeTheLastRowAndAZeroPivotBecomesTiny)
{
    // Both scaled candidates of column 0 are 0.5; the second pivot is exactly zero.
    CON_Matrix_t<double> A = mat({{1, 2}, {2, 4}});
    CON_Vector_t<int> indx(2, 0);
    EXPECT_FALSE(Ludcmp(A, 2, indx, 0));
    EXPECT_EQ(indx[0], 1);
    EXPECT_EQ(maxDiff(A, mat({{2, 4}, {0.5, 1e-20}})), 0.0);
}

TEST(Lubksb, RightHandSideWithLeadingZerosIsSolved)
{
    const CON_Matrix_t<double> A0 = mat({{4, 1, 0}, {1, 5, 2}, {0, 2, 6}});
    CON_Matrix_t<double> A = A0;
    CON_Vector_t<int> indx(3, 0);
    ASSERT_FALSE(Ludcmp(A, 3, indx, 0));
    for (auto rhs : {vec({0, 0, 1}), vec({0, 1, 0}), vec({1, 2, 3})}) {
        CON_Vector_t<double> x = rhs;
        Lubksb(A, 3, indx, x);
        for (int i = 0; i < 3; ++i) {
            double r = 0;
            for (int j = 0; j < 3; ++j) r += A0[i][j] * x[j];
            EXPECT_NEAR(r, rhs[i], 1e-15);
        }
    }
}

TEST(Gaussj, InvertsSolvesAndStopsSilentlyOnASingularMatrix)
{
    struct Case {
        CON_Matrix_t<double> a, b, aAfter, bAfter;
        int m;
    } cases[] = {
        {eye<double>(3), eye<double>(3), eye<double>(3), eye<double>(3), 3},
        // A row exchange and a final column exchange.
        {mat({{0, 1}, {1, 0}}), mat({{2}, {3}}), mat({{0, 1}, {1, 0}}), mat({{3}, {2}}), 1},
        {mat({{2, 1}, {1, 1}}), mat({{3}, {2}}), mat({{1, -1}, {-1, 2}}), mat({{1}, {1}}), 1},
        // m = 0: b is not touched.
        {mat({{2, 0}, {0, 4}}), mat({{9, 9}}), mat({{0.5, 0}, {0, 0.25}}), mat({{9, 9}}), 0},
        // Singular: stops at the second pivot, partly reduced.
        {mat({{1, 2}, {2, 4}}), eye<double>(2), mat({{0, -0.5}, {0.5, 0.25}}), mat({{1, -0.5}, {0, 0.25}}), 2},
    };
    for (auto& c : cases) {
        gaussj(c.a, static_cast<int>(c.a.height()), c.b, c.m);
        EXPECT_LT(maxDiff(c.a, c.aAfter), 1e-15);
        EXPECT_LT(maxDiff(c.b, c.bAfter), 1e-15);
    }
}
