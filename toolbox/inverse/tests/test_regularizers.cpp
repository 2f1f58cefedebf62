// The Tikhonov and truncated-SVD regularizers: λ and the results against numpy, the
// shape rule, the SNR rules, the cut-off rules and the settings that are taken or refused.
#include "toolbox/inverse/DV_REG_RegularizerTikhonov_c.h"
#include "toolbox/inverse/DV_REG_RegularizerTruncSVD_c.h"

#include "toolbox/inverse/tests/LinearTestSupport.h"

using lintest::matrix;
using lintest::reference;
using lintest::relativeDifference;
using lintest::vector;

namespace {

/// A + λI handed back with the flag off: λ from its diagonal, and every entry off the
/// diagonal checked to be A's.
double lambdaOf(DV_REG_RegularizerTikhonov_c& tikhonov, const CON_Matrix_t<double>& A)
{
    CON_Matrix_t<double> input(A), R;
    tikhonov.setInvertFlag(false);
    tikhonov.run(input, R);
    EXPECT_EQ(relativeDifference(input, A), 0.0);  // A is not touched without inversion
    EXPECT_EQ(R.height(), A.height());
    EXPECT_EQ(R.length(), A.length());
    const double lambda = R[0][0] - A[0][0];
    for (unsigned i = 0; i < A.height(); ++i)
        for (unsigned j = 0; j < A.length(); ++j) {
            const double expected = A[int(i)][int(j)] + (i == j ? lambda : 0.0);
            EXPECT_NEAR(R[int(i)][int(j)], expected, 1e-12 * std::max(1.0, std::fabs(expected)));
        }
    return lambda;
}

CON_Matrix_t<double> withOffset(CON_Matrix_t<double> D, double offset)
{
    for (unsigned i = 0; i < D.height(); ++i)
        for (unsigned j = 0; j < D.length(); ++j) D[int(i)][int(j)] += offset;
    return D;
}

CON_Matrix_t<double> runTruncSVD(DV_REG_RegularizerTruncSVD_c& tsvd, const CON_Matrix_t<double>& A, bool invert)
{
    CON_Matrix_t<double> input(A), R;
    tsvd.setInvertFlag(invert);
    tsvd.run(input, R);
    EXPECT_EQ(relativeDifference(input, A), 0.0);  // A is read only
    return R;
}

}  // namespace

TEST(Tikhonov, LambdaAndInverseEqualNumpy)
{
    const CON_Matrix_t<double>& D = reference("tik_D");
    const CON_Matrix_t<double>& A = reference("tik_A");
    DV_REG_RegularizerTikhonov_c tikhonov(D, -2.5);  // a negative SNR enters with its absolute value
    const double lambda = lambdaOf(tikhonov, A);
    EXPECT_NEAR(lambda, reference("tik_lambda")[0][0], 1e-12 * lambda);

    CON_Matrix_t<double> input(A), R;
    tikhonov.setInvertFlag(true);
    tikhonov.run(input, R);
    EXPECT_LT(relativeDifference(R, reference("tik_inverse")), 1e-10);
    // A now holds the regularised matrix.
    CON_Matrix_t<double> regularised(A);
    for (int i = 0; i < 6; ++i) regularised[i][i] += lambda;
    EXPECT_LT(relativeDifference(input, regularised), 1e-15);
}

TEST(Tikhonov, OperatorFormLambdaEqualsNumpy)
{
    DV_REG_RegularizerTikhonov_c tikhonov(reference("tikop_D"), reference("tikop_O"), 3.0);
    // No shape check in this form: any square matrix gets λ.
    const CON_Matrix_t<double> A = matrix({{2, 1}, {1, 3}});
    const double lambda = lambdaOf(tikhonov, A);
    EXPECT_NEAR(lambda, reference("tikop_lambda")[0][0], 1e-12 * lambda);

    // An operator with fewer rows than the data has channels does not fit.
    DV_REG_RegularizerTikhonov_c shortOperator(reference("tikop_D"), matrix({{1, 2, 3}}), 3.0);
    CON_Matrix_t<double> input(A), R;
    EXPECT_THROW(shortOperator.run(input, R), Error);
}

TEST(Tikhonov, SnrRules)
{
    const CON_Matrix_t<double>& D = reference("tik_D");
    const CON_Matrix_t<double>& A = reference("tik_A");
    DV_REG_RegularizerTikhonov_c one(D, 1.0), zero(D, 0.0), four(D, 4.0), minusFour(D, -4.0);
    EXPECT_DOUBLE_EQ(lambdaOf(zero, A), lambdaOf(one, A));
    EXPECT_DOUBLE_EQ(lambdaOf(minusFour, A), lambdaOf(four, A));

    // Settings: one non-negative value; 0 stands for 1 as at construction.
    DV_REG_RegularizerTikhonov_c set(D, 4.0);
    EXPECT_FALSE(set.setSettings(vector({-1.0})));
    EXPECT_FALSE(set.setSettings(vector({1.0, 2.0})));
    EXPECT_FALSE(set.setSettings(vector({})));
    EXPECT_FALSE(set.setSettings(vector({NAN})));
    EXPECT_DOUBLE_EQ(lambdaOf(set, A), lambdaOf(four, A));
    EXPECT_TRUE(set.setSettings(vector({0.0})));
    EXPECT_DOUBLE_EQ(lambdaOf(set, A), lambdaOf(one, A));
    EXPECT_TRUE(set.isValidRegularizer());
}

TEST(Tikhonov, ConstantOffsetOfTheDataDoesNotChangeLambda)
{
    const CON_Matrix_t<double>& D = reference("tik_D");
    const CON_Matrix_t<double>& A = reference("tik_A");
    DV_REG_RegularizerTikhonov_c plain(D, 2.0), shifted(withOffset(D, 250.0), 2.0);
    EXPECT_NEAR(lambdaOf(shifted, A), lambdaOf(plain, A), 1e-9 * lambdaOf(plain, A));
}

TEST(Tikhonov, ZeroLambdaCases)
{
    const CON_Matrix_t<double> A = matrix({{2, 1}, {1, 3}});
    // Constant data: no noise power.
    DV_REG_RegularizerTikhonov_c constant(matrix({{5, 5, 5}, {5, 5, 5}}), 2.0);
    EXPECT_EQ(lambdaOf(constant, A), 0.0);

    // q exactly 0: D = [[1, -1], [-1, 1]] is centred (mean 0), M = 1, σ² = 1 (s = 1), the
    // cross-products are [[2, -2], [-2, 2]]; A = [[1, 1], [1, a]] gives T1 = -2 + 2a and
    // σ² ΣA = 3 + a, whose sum 1 + 3a is 0 for a = -1/3.
    const double a = -1.0 / 3.0;
    DV_REG_RegularizerTikhonov_c balanced(matrix({{1, -1}, {-1, 1}}), 1.0);
    EXPECT_EQ(lambdaOf(balanced, matrix({{1, 1}, {1, a}})), 0.0);

    // An all-zero A has nothing to weigh the noise against: λ = 0.
    EXPECT_EQ(lambdaOf(balanced, matrix({{0, 0}, {0, 0}})), 0.0);
}

TEST(Tikhonov, MatrixThatDoesNotFitTheDataIsPassedThroughOrRefused)
{
    // 64 channels: a 3 x 3 matrix (and a non-square one) is returned unregularised with the
    // invert flag off; with the flag on no inverse can be given and the run fails with
    // nothing written.
    CON_Matrix_t<double> data(64, 10, 0.0);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 10; ++j) data[i][j] = std::sin(i + 3.0 * j);
    const CON_Matrix_t<double> shapes[] = {matrix({{4, 1, 0}, {1, 5, 2}, {0, 2, 6}}), matrix({{1, 2, 3}, {4, 5, 6}})};
    for (bool invert : {false, true})
        for (const auto& A : shapes) {
            DV_REG_RegularizerTikhonov_c tikhonov(data, 3.0);
            tikhonov.setInvertFlag(invert);
            CON_Matrix_t<double> input(A), R(2, 2, 9.0);
            if (!invert) {
                tikhonov.run(input, R);
                EXPECT_EQ(relativeDifference(R, A), 0.0);
            } else {
                try {
                    tikhonov.run(input, R);
                    ADD_FAILURE() << "no Error for a " << A.height() << " x " << A.length() << " matrix";
                } catch (const Error& e) {
                    EXPECT_EQ(e.code, 4u);
                }
                EXPECT_EQ(relativeDifference(R, CON_Matrix_t<double>(2, 2, 9.0)), 0.0);
            }
            EXPECT_EQ(relativeDifference(input, A), 0.0) << invert;
        }
}

TEST(Tikhonov, TheLambdasUsedAreCountedWithTheirRange)
{
    // Two matrices of the data's shape, of different sizes, give two λ; a matrix that does
    // not fit the data gets none and is not counted.
    const CON_Matrix_t<double>& D = reference("tik_D");
    const CON_Matrix_t<double>& A = reference("tik_A");
    DV_REG_RegularizerTikhonov_c first(D, 2.0), second(D, 2.0), both(D, 2.0);
    lambdaOf(first, A);
    lambdaOf(second, A * 4.0);
    const double small = first.usedLambdas().lowest, large = second.usedLambdas().highest;
    EXPECT_EQ(first.usedLambdas().runs, 1);
    EXPECT_EQ(first.usedLambdas().highest, small);
    ASSERT_LT(small, large);
    EXPECT_EQ(both.usedLambdas().runs, 0);
    CON_Matrix_t<double> R;
    for (const CON_Matrix_t<double>& M : {A * 4.0, A, matrix({{1, 2}, {3, 4}})}) {
        CON_Matrix_t<double> input(M);
        both.run(input, R);
    }
    EXPECT_EQ(both.usedLambdas().runs, 2);
    EXPECT_EQ(both.usedLambdas().lowest, small);
    EXPECT_EQ(both.usedLambdas().highest, large);
}

TEST(TruncSVD, ResultsEqualNumpy)
{
    const CON_Matrix_t<double>& A = reference("tsvd_A");  // singular values 10, 2, 1e-3, 5e-6
    DV_REG_RegularizerTruncSVD_c tsvd;                    // relative cut-off 1e-6: 5e-6 goes
    const CON_Matrix_t<double> inverse = runTruncSVD(tsvd, A, true);
    EXPECT_EQ(inverse.height(), 4u);
    EXPECT_EQ(inverse.length(), 6u);
    EXPECT_LT(relativeDifference(inverse, reference("tsvd_inverse")), 1e-8);
    EXPECT_LT(relativeDifference(runTruncSVD(tsvd, A, false), reference("tsvd_reconstruction")), 1e-12);

    ASSERT_TRUE(tsvd.setSettings(vector({1, 1.5, 0})));  // absolute cut-off 1.5: 10 and 2 stay
    EXPECT_LT(relativeDifference(runTruncSVD(tsvd, A, true), reference("tsvd_abs_inverse")), 1e-12);

    DV_REG_RegularizerTruncSVD_c wide;  // 3 x 5: the inverse is 5 x 3
    EXPECT_LT(relativeDifference(runTruncSVD(wide, reference("tsvd_wide_A"), true), reference("tsvd_wide_inverse")),
              1e-10);
}

TEST(TruncSVD, CutOffRules)
{
    // diag(4, 2, 1) with the rows swapped: its singular values are exact.
    const CON_Matrix_t<double> A = matrix({{0, 2, 0}, {4, 0, 0}, {0, 0, 1}});
    const struct {
        const char* what;
        std::vector<double> settings;  // empty: defaults
        bool invert;
        CON_Matrix_t<double> expected;
    } cases[] = {
        {"defaults keep all", {}, true, matrix({{0, 0.25, 0}, {0.5, 0, 0}, {0, 0, 1}})},
        {"relative 0.25: the value equal to the threshold stays", {2, 0, 0.25}, true,
         matrix({{0, 0.25, 0}, {0.5, 0, 0}, {0, 0, 1}})},
        {"relative 0.26 drops 1", {2, 0, 0.26}, true, matrix({{0, 0.25, 0}, {0.5, 0, 0}, {0, 0, 0}})},
        {"absolute 2 keeps 4 and 2", {1, 2, 0}, false, matrix({{0, 2, 0}, {4, 0, 0}, {0, 0, 0}})},
        {"absolute 1e-25 keeps all", {1, 1e-25, 0.9}, false, A},
        {"absolute above every value: zero", {1, 5, 0}, true, matrix({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}})},
        {"relative above 1: zero", {2, 0, 1.5}, false, matrix({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}})},
    };
    for (const auto& c : cases) {
        DV_REG_RegularizerTruncSVD_c tsvd;
        if (!c.settings.empty()) {
            ASSERT_TRUE(tsvd.setSettings(vector(c.settings))) << c.what;
        }
        EXPECT_LT(relativeDifference(runTruncSVD(tsvd, A, c.invert), c.expected), 1e-15) << c.what;
    }
}

TEST(TruncSVD, ZeroSingularValuesAreNeverInverted)
{
    // A singular value that is exactly 0 with an absolute cut-off of 0, and the zero matrix
    // at the defaults: the zero values are dropped instead of becoming infinite.
    DV_REG_RegularizerTruncSVD_c absoluteZero;
    ASSERT_TRUE(absoluteZero.setSettings(vector({1, 0, 0})));
    EXPECT_EQ(relativeDifference(runTruncSVD(absoluteZero, matrix({{0, 0}, {3, 0}}), true), matrix({{0, 1 / 3.0}, {0, 0}})),
              0.0);
    DV_REG_RegularizerTruncSVD_c defaults;
    EXPECT_EQ(relativeDifference(runTruncSVD(defaults, matrix({{0, 0}, {0, 0}}), true), matrix({{0, 0}, {0, 0}})), 0.0);
}

TEST(TruncSVD, Settings)
{
    const CON_Matrix_t<double> A = matrix({{0, 2, 0}, {4, 0, 0}, {0, 0, 1}});
    const std::vector<double> refused[] = {
        {0, 1e-25, 1e-6}, {3, 1e-25, 1e-6}, {1.5, 0, 0}, {1, -1e-9, 0}, {2, 0, -0.5}, {2, 0, NAN}, {1, 0}, {1, 0, 0, 0},
    };
    for (const auto& settings : refused) {
        DV_REG_RegularizerTruncSVD_c tsvd;
        ASSERT_TRUE(tsvd.setSettings(vector({2, 0, 0.26})));
        EXPECT_FALSE(tsvd.setSettings(vector(settings))) << settings.size() << " " << settings[0];
        // The earlier relative cut-off 0.26 is still in force.
        EXPECT_LT(relativeDifference(runTruncSVD(tsvd, A, false), matrix({{0, 2, 0}, {4, 0, 0}, {0, 0, 0}})), 1e-15);
    }
    DV_REG_RegularizerTruncSVD_c tsvd;
    EXPECT_TRUE(tsvd.setSettings(vector({1, 0, 0})));
    EXPECT_TRUE(tsvd.isValidRegularizer());
}

TEST(TruncSVD, Pythag)
{
    const struct {
        double a, b, expected;
    } cases[] = {{3, 4, 5}, {-4, 3, 5}, {0, 0, 0}, {0, -2, 2}, {1e200, 1e200, 1e200 * std::sqrt(2.0)}, {1e-200, 0, 1e-200}};
    for (const auto& c : cases)
        EXPECT_NEAR(DV_REG_RegularizerTruncSVD_c::Pythag(c.a, c.b), c.expected, 1e-15 * c.expected) << c.a << " " << c.b;
}
