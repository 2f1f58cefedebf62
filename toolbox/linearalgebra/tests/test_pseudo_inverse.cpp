// Tests of the pseudo-inverses: each cut-off rule at its edge, the zero matrix, the
// least-squares solve, the four Penrose identities on a rank-deficient matrix, and the
// symmetric inverse on the numerical range with the matrices that have none.
#include "toolbox/linearalgebra/LIN_Auxil.h"
#include "toolbox/linearalgebra/tests/LinTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Pinv = std::function<CON_Matrix_t<double>(CON_Matrix_t<double>&)>;

const std::vector<std::pair<const char*, Pinv>>& allPseudoInverses()
{
    static const std::vector<std::pair<const char*, Pinv>> all = {
        {"PseudoInverse", [](CON_Matrix_t<double>& A) { CON_Matrix_t<double> P; PseudoInverse(A, P, 1e-6); return P; }},
        {"PseudoInverseAndSolve", [](CON_Matrix_t<double>& A) {
             CON_Matrix_t<double> X;
             const int m = static_cast<int>(A.height());
             PseudoInverseAndSolve(m, static_cast<int>(A.length()), m, A, eye<double>(m), X);
             return X; }},
        {"PseudoInverse_lapack", [](CON_Matrix_t<double>& A) { CON_Matrix_t<double> P; EXPECT_TRUE(PseudoInverse_lapack(A, P)); return P; }},
        {"PseudoInverse_lapack2", [](CON_Matrix_t<double>& A) { CON_Matrix_t<double> P; EXPECT_TRUE(PseudoInverse_lapack2(A, P)); return P; }},
    };
    return all;
}

}  // namespace

TEST(PseudoInverse, CutOffIsThresholdTimesTheSumOfValues)
{
    // Cut for diag(1, 1e-7) at 1e-6 is about 1.0000001e-6: 1e-7 is dropped.
    struct Case { CON_Matrix_t<double> A, P; } cases[] = {
        {mat({{1, 0}, {0, 3}}), mat({{1, 0}, {0, 1.0 / 3}})},
        {mat({{1, 0}, {0, 1e-7}}), mat({{1, 0}, {0, 0}})},
        {mat({{1, 0}, {0, 1e-5}}), mat({{1, 0}, {0, 1e5}})},
        {mat({{0, 0, 0}, {0, 0, 0}}), mat({{0, 0}, {0, 0}, {0, 0}})},
    };
    for (auto& c : cases) {
        const CON_Matrix_t<double> input = c.A;
        CON_Matrix_t<double> P = mat({{7}});
        PseudoInverse(c.A, P, 1e-6);
        EXPECT_LT(maxDiff(P, c.P), 1e-10) << c.A[1][1];
        EXPECT_EQ(maxDiff(c.A, input), 0.0);
    }
    CON_Matrix_t<float> Af = mat<float>({{1, 0}, {0, 1e-7}}), Pf;
    PseudoInverse(Af, Pf, 1e-6f);
    EXPECT_EQ(maxDiff(Pf, mat<float>({{1, 0}, {0, 0}})), 0.0);
    Af = mat<float>({{2, 0}, {0, 1e-5}});
    PseudoInverse(Af, Pf, 1e-6f);
    EXPECT_LT(maxDiff(Pf, mat<float>({{0.5, 0}, {0, 1e5}})), 1e-1);  // float: 1e5 to 7 digits
}

TEST(PseudoInverseAndSolve, KeepsAValueEqualToTheBoundAndSolvesRegularSystems)
{
    CON_Matrix_t<double> X;
    // 1e-6 is exactly 1e-6 times the largest value: kept.
    CON_Matrix_t<double> D = mat({{1, 0}, {0, 1e-6}});
    PseudoInverseAndSolve(2, 2, 1, D, mat({{1}, {1}}), X);
    EXPECT_LT(maxDiff(X, mat({{1}, {1e6}})), 1e-6);

    CON_Matrix_t<double> Z = mat({{0, 0, 0}, {0, 0, 0}});
    PseudoInverseAndSolve(2, 3, 2, Z, mat({{1, 2}, {3, 4}}), X);
    EXPECT_EQ(maxDiff(X, CON_Matrix_t<double>(3, 2, 0.0)), 0.0);

    // Only the leading 2 x 2 block of A and 2 x 1 block of B are read.
    CON_Matrix_t<double> A = mat({{2, 1, 99}, {1, 3, 99}, {99, 99, 99}});
    const CON_Matrix_t<double> B = mat({{3, 99}, {5, 99}, {99, 99}});
    PseudoInverseAndSolve(2, 2, 1, A, B, X);
    EXPECT_LT(maxDiff(X, mat({{0.8}, {1.4}})), 1e-14);  // 2x + y = 3, x + 3y = 5
}

TEST(PseudoInverseLapack, CutOffsFollowTheLargestValue)
{
    for (const auto& f : {allPseudoInverses()[2], allPseudoInverses()[3]}) {
        CON_Matrix_t<double> D = mat({{4, 0}, {0, 1e-20}});
        EXPECT_LT(maxDiff(f.second(D), mat({{0.25, 0}, {0, 0}})), 1e-16) << f.first;
        CON_Matrix_t<double> Z(2, 3, 0.0);
        EXPECT_EQ(maxDiff(f.second(Z), CON_Matrix_t<double>(3, 2, 0.0)), 0.0) << f.first;
        CON_Matrix_t<double> W = mat({{1, 2, 0}, {0, 1, 1}});
        EXPECT_LT(maxDiff(mul(W, f.second(W)), eye<double>(2)), 1e-14) << f.first;
    }
    // Far from both cuts the two rules give the same matrix.
    CON_Matrix_t<double> A = mat({{2, 1, 0}, {1, 3, 1}, {0, 1, 4}, {1, 0, 1}}), P1, P2;
    PseudoInverse_lapack(A, P1);
    PseudoInverse_lapack2(A, P2);
    EXPECT_LT(maxDiff(P1, P2), 1e-15);
}

TEST(PseudoInverses, SatisfyThePenroseIdentitiesOnARankDeficientMatrix)
{
    // Rank 2, 4 x 3: the third singular value is round-off and must be dropped by every rule.
    const CON_Matrix_t<double> A =
        mul(mat({{1, 2}, {0, 1}, {3, -1}, {2, 2}}), mat({{1, 0, 2}, {0.5, 1, -1}}));
    for (const auto& f : allPseudoInverses()) {
        CON_Matrix_t<double> input = A;
        const CON_Matrix_t<double> P = f.second(input);
        EXPECT_EQ(maxDiff(input, A), 0.0) << f.first;
        const double tol = 1e-12;  // relative to entries of order 1
        EXPECT_LT(maxDiff(mul(mul(A, P), A), A), tol) << f.first;
        EXPECT_LT(maxDiff(mul(mul(P, A), P), P), tol) << f.first;
        EXPECT_LT(maxDiff(trans(mul(A, P)), mul(A, P)), tol) << f.first;
        EXPECT_LT(maxDiff(trans(mul(P, A)), mul(P, A)), tol) << f.first;
    }
}

TEST(SymmetricInverseOnRange, RankDeficientMatrixGetsItsPseudoInverse)
{
    // The average-reference projector times a full-rank matrix, made symmetric: rank 3 of
    // 4, the constant vector its null direction, as for average-referenced EEG.
    const CON_Matrix_t<double> H = mat({{0.75, -0.25, -0.25, -0.25},
                                        {-0.25, 0.75, -0.25, -0.25},
                                        {-0.25, -0.25, 0.75, -0.25},
                                        {-0.25, -0.25, -0.25, 0.75}});
    const CON_Matrix_t<double> X = mat({{2, 1, 0, 1}, {0, 3, 1, 0}, {1, 0, 4, 2}, {1, 1, 0, 5}});
    const CON_Matrix_t<double> C = mul(mul(H, mul(X, trans(X))), H);
    CON_Matrix_t<double> P = C, svd = C, reference;
    EXPECT_EQ(SymmetricInverseOnRange(P, 1e-8, true), 3);
    ASSERT_TRUE(PseudoInverse_lapack(svd, reference));
    EXPECT_LT(maxDiff(P, reference), 1e-12);
    EXPECT_LT(maxDiff(mul(mul(C, P), C), C), 1e-11);
    EXPECT_LT(maxDiff(mul(mul(P, C), P), P), 1e-12);
    EXPECT_LT(maxDiff(mul(P, mat({{1}, {1}, {1}, {1}})), CON_Matrix_t<double>(4, 1, 0.0)), 1e-12);

    CON_Matrix_t<double> full = mat({{4, 1, 0}, {1, 3, 1}, {0, 1, 2}}), inverse = full;
    EXPECT_EQ(SymmetricInverseOnRange(inverse, 1e-8, true), 3);
    EXPECT_LT(maxDiff(mul(full, inverse), eye<double>(3)), 1e-14);
}

TEST(SymmetricInverseOnRange, EigenvaluesBelowTheRangeAndMatricesWithoutOne)
{
    struct Case {
        const char* name;
        CON_Matrix_t<double> A;
        bool semidefinite;
        int kept;
        CON_Matrix_t<double> result;  // A itself where nothing is kept
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"below the range", mat({{2, 0}, {0, 1e-9}}), true, 1, mat({{0.5, 0}, {0, 0}})},
        {"above the range", mat({{2, 0}, {0, 1e-7}}), true, 2, mat({{0.5, 0}, {0, 1e7}})},
        {"zero", mat({{0, 0}, {0, 0}}), true, 0, mat({{0, 0}, {0, 0}})},
        {"negative definite", mat({{-1, 0}, {0, -2}}), false, 0, mat({{-1, 0}, {0, -2}})},
        {"not finite", mat({{1, nan}, {nan, 1}}), false, 0, mat({{1, nan}, {nan, 1}})},
        // Eigenvalues 1 and -1: no covariance, or the positive part alone.
        {"indefinite, semidefinite asked", mat({{0, 1}, {1, 0}}), true, 0, mat({{0, 1}, {1, 0}})},
        {"indefinite", mat({{0, 1}, {1, 0}}), false, 1, mat({{0.5, 0.5}, {0.5, 0.5}})},
        {"rounding below zero", mat({{1, 0}, {0, -1e-12}}), true, 1, mat({{1, 0}, {0, 0}})},
    };
    for (const Case& c : cases) {
        CON_Matrix_t<double> A = c.A;
        EXPECT_EQ(SymmetricInverseOnRange(A, 1e-8, c.semidefinite), c.kept) << c.name;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) {
                if (std::isnan(c.result[i][j])) EXPECT_TRUE(std::isnan(A[i][j])) << c.name;
                else EXPECT_NEAR(A[i][j], c.result[i][j], 1e-9 * std::fabs(c.result[i][j]) + 1e-15) << c.name;
            }
    }
    CON_Matrix_t<double> wide(2, 3, 1.0);
    try {
        SymmetricInverseOnRange(wide, 1e-8, true);
        ADD_FAILURE() << "a 2 x 3 matrix was accepted";
    } catch (const Error& e) {
        EXPECT_EQ(e.code, 4u);
    }
}
