// Data covariance: blocks against numpy.cov(ddof=1) and the second moment, block
// weighting, weighted covariances, regularisation, the inverse on the numerical range of
// a rank-deficient covariance, the missing inverse of a matrix that is no covariance or
// zero, noise variances and the fatal reports.
#include "toolbox/inverse/beamf/tests/BeamformerReference.h"
#include "toolbox/inverse/beamf/INV_DataCov_c.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Each test feeds an INV_DataCov_c through add_data or add_cov and compares its answers with
// stored reference matrices, with small results worked out by hand, or with algebraic identities
// of the inverse. The helpers cut sample ranges out of a recording and compute the covariance of
// one block, so that results over several blocks can be put together from single ones. In the data
// matrices a row is a sensor and a column is a sample. Calls that must end the program run in a
// child process, whose exit status and error text are examined.
CON_Matrix_t<double> matrix(int rows, int columns, std::initializer_list<double> values)
{
    CON_Matrix_t<double> M(rows, columns, 0.0);
    auto v = values.begin();
    // The list is consumed row by row and its length is not checked, so it must hold at least rows
    // * columns values.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) M[r][c] = *v++;
    return M;
}

/// Columns first ... first + count - 1 of M.
CON_Matrix_t<double> columns(const CON_Matrix_t<double>& M, int first, int count)
{
    // first + count must not exceed the number of columns of M, as nothing is clipped here.
    CON_Matrix_t<double> R(M.height(), count, 0.0);
    for (unsigned r = 0; r < M.height(); ++r)
        for (int c = 0; c < count; ++c) R[r][c] = M[r][first + c];
    return R;
}

// Treats data as a single block. The result is returned by value because cov0() refers to a matrix
// inside the local object, which is gone after the return.
CON_Matrix_t<double> covarianceOf(const CON_Matrix_t<double>& data, INV_DataCov_c::covTypeT type)
{
    INV_DataCov_c cov(type);
    cov.add_data(data);
    return cov.cov0();
}

}  // namespace

TEST(DataCovariance, OneBlockEqualsNumpyCovAndTheSecondMoment)
{
    const CON_Matrix_t<double>& data = reference("data");
    EXPECT_LT(relativeDifference(covarianceOf(data, INV_DataCov_c::covariance), reference("cov")), 1e-12);
    EXPECT_LT(relativeDifference(covarianceOf(data, INV_DataCov_c::second_moment), reference("secmoment")), 1e-12);
}

TEST(DataCovariance, InverseAndSquaredInverseOfTheSecondMoment)
{
    INV_DataCov_c cov(INV_DataCov_c::second_moment);
    cov.add_data(reference("data"));
    // Stops here when there is no inverse: a zero inverse would only make the product checks below
    // fail with less telling messages.
    ASSERT_TRUE(cov.inv_valid());
    const CON_Matrix_t<double> product = cov.cov() * cov.inv();
    CON_Matrix_t<double> identity(product.height(), product.length(), 0.0);
    for (unsigned i = 0; i < identity.height(); ++i) identity[i][i] = 1.0;
    // The error of a computed inverse grows with the condition number of the matrix, hence the
    // wide 1e-8. inv2() is compared with the square of the very same inverse, so little more than
    // rounding separates the two and 1e-12 is enough.
    EXPECT_LT(relativeDifference(product, identity), 1e-8);
    EXPECT_LT(relativeDifference(cov.inv2(), cov.inv() * cov.inv()), 1e-12);
}

TEST(DataCovariance, SingleSampleBlocks)
{
    // With one sample the divisor n - 1 is 0, and the covariance must come out as exact zeros, not
    // as 0 / 0. The second moment keeps the mean: 2 * 2 = 4, 2 * -3 = -6 and -3 * -3 = 9.
    const CON_Matrix_t<double> x = matrix(2, 1, {2.0, -3.0});
    const CON_Matrix_t<double> zero = covarianceOf(x, INV_DataCov_c::covariance);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) EXPECT_EQ(zero[i][j], 0.0);
    EXPECT_EQ(relativeDifference(covarianceOf(x, INV_DataCov_c::second_moment), matrix(2, 2, {4, -6, -6, 9})), 0.0);
}

TEST(DataCovariance, BlocksHaveEqualWeightsAndAnOpenBlockPoolsItsSamples)
{
    const CON_Matrix_t<double>& data = reference("data");
    // With 40 and 90 samples, equal block weights and pooled samples lead to different matrices,
    // so neither half of the loop can pass with the other's rule.
    const CON_Matrix_t<double> first = columns(data, 0, 40), second = columns(data, 40, 90);
    for (INV_DataCov_c::covTypeT type : {INV_DataCov_c::covariance, INV_DataCov_c::second_moment}) {
        INV_DataCov_c blocks(type);
        blocks.add_data(first);
        blocks.add_data(second);
        EXPECT_EQ(blocks.number_of_datasets(), 2);
        EXPECT_EQ(blocks.min_number_of_samples(), 40);
        EXPECT_EQ(blocks.max_number_of_samples(), 90);
        // Each add_data call outside begin() and end() counts as a dataset of its own. The
        // expected matrix is the plain mean of the two, with weights 1/2 and 1/2 and not 40/130
        // and 90/130.
        CON_Matrix_t<double> mean = covarianceOf(first, type);
        mean += covarianceOf(second, type);
        EXPECT_LT(relativeDifference(blocks.cov0(), mean * 0.5), 1e-13);

        INV_DataCov_c pooled(type);
        // Between begin() and end() both calls extend one dataset. The result must equal that of
        // columns 0 to 129 taken at once, which for the covariance type means one common mean for
        // both parts.
        pooled.begin();
        pooled.add_data(first);
        pooled.add_data(second);
        pooled.end();
        EXPECT_EQ(pooled.number_of_datasets(), 1);
        EXPECT_LT(relativeDifference(pooled.cov0(), covarianceOf(columns(data, 0, 130), type)), 1e-12);
    }
}

TEST(DataCovariance, WeightedCovarianceAndPackedForm)
{
    const CON_Matrix_t<double> a = matrix(2, 3, {1, 2, 4, 0, -1, 3});
    INV_DataCov_c cov(INV_DataCov_c::second_moment);
    cov.add_data(a);
    cov.add_data(a);
    // A copy, since the add_cov call below changes the matrix that cov0() refers to.
    const CON_Matrix_t<double> C = cov.cov0();
    const CON_Matrix_t<double> M = matrix(2, 2, {2, 1, 1, 3});
    // M counts as three datasets beside the two equal ones from a, so the mean is (2 C + 3 M) / 5,
    // which is the factor 0.2 below. The last argument raises the largest sample number from 3 to
    // 7.
    cov.add_cov(&M, true, 3, -1, 7);
    EXPECT_EQ(cov.number_of_datasets(), 5);
    EXPECT_EQ(cov.max_number_of_samples(), 7);
    CON_Matrix_t<double> expected = C * 2.0;
    expected += M * 3.0;
    EXPECT_LT(relativeDifference(cov.cov0(), expected * 0.2), 1e-15);

    // Six entries make a 3 x 3 matrix, since 3 * 4 / 2 = 6. Each entry off the diagonal is
    // mirrored: the 2 at packed index 1 lands at [0][1] and at [1][0].
    CON_Vector_t<double> packed(6, 0.0);
    for (int k = 0; k < 6; ++k) packed[k] = k + 1;  // rows (1 2 3), (4 5), (6)
    INV_DataCov_c fromPacked(INV_DataCov_c::covariance);
    fromPacked.add_cov(&packed, false, 1, -1, -1);
    EXPECT_EQ(relativeDifference(fromPacked.cov0(), matrix(3, 3, {1, 2, 3, 2, 4, 5, 3, 5, 6})), 0.0);
}

TEST(DataCovariance, Regularisation)
{
    INV_DataCov_c cov(INV_DataCov_c::second_moment);
    cov.add_data(reference("data"));
    // Addresses are compared: without regularisation cov() is the same object as cov0(), not an
    // equal copy.
    EXPECT_EQ(&cov.cov(), &cov.cov0());
    const CON_Matrix_t<double> inverse = cov.inv();
    cov.set_regularization(0.0);  // from -1 to 0: still no regularisation
    EXPECT_EQ(relativeDifference(cov.inv(), inverse), 0.0);
    // Now cov() is a separate matrix, cov0() with 0.5 added to its diagonal, while cov0() keeps
    // the plain value. The inverse has to be computed anew; one kept from before would give a
    // difference of 0 below.
    cov.set_regularization(0.5);
    EXPECT_NE(&cov.cov(), &cov.cov0());
    CON_Matrix_t<double> difference = cov.cov() - cov.cov0();
    for (unsigned i = 0; i < difference.height(); ++i)
        for (unsigned j = 0; j < difference.length(); ++j) EXPECT_DOUBLE_EQ(difference[i][j], i == j ? 0.5 : 0.0);
    EXPECT_GT(relativeDifference(cov.inv(), inverse), 0.5);
    // The type is chosen before the regularisation changes, so the noise variance has to follow
    // the later value. It is the smallest singular value plus 0.2, which also shows that a new
    // regularisation replaces the old 0.5 and is not added to it.
    cov.set_noise_variance_type(INV_DataCov_c::smallest_singular_value_after_regularization, 0.0);
    cov.set_regularization(0.2);
    EXPECT_DOUBLE_EQ(cov.noise_variance(), cov.get_smallest_singular_value() + 0.2);
    cov.set_noise_variance_type(INV_DataCov_c::smallest_singular_value, 0.0);
    // Singular values are in descending order, so the last one is the smallest.
    const CON_Vector_t<double>& s = cov.singular_values();
    EXPECT_EQ(cov.noise_variance(), s[s.length() - 1]);
    cov.set_noise_variance_type(INV_DataCov_c::predetermined_value, 3.5);
    EXPECT_EQ(cov.noise_variance(), 3.5);
}

TEST(DataCovariance, MatrixThatIsNotPositiveDefiniteHasAZeroInverse)
{
    INV_DataCov_c cov(INV_DataCov_c::covariance);
    // Symmetric and even its own inverse, but with eigenvalues 1 and -1. It is refused for the
    // negative eigenvalue, not for being singular.
    const CON_Matrix_t<double> M = matrix(2, 2, {0, 1, 1, 0});
    cov.add_cov(&M, true, 1, -1, -1);
    EXPECT_FALSE(cov.inv_valid());
    // Both inverses keep the full 2 x 2 size and hold zeros, so they can be indexed even when
    // inv_valid() is false.
    for (const CON_Matrix_t<double>* R : {&cov.inv(), &cov.inv2()})
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) EXPECT_EQ((*R)[i][j], 0.0);
}

TEST(DataCovariance, RankDeficientCovarianceIsInvertedOnItsRangeAndZeroDataAreNot)
{
    // Average-referenced data: rank n - 1, the constant vector the null direction.
    CON_Matrix_t<double> data = reference("data");
    for (unsigned t = 0; t < data.length(); ++t) {
        double mean = 0.0;
        for (unsigned c = 0; c < data.height(); ++c) mean += data[c][t] / data.height();
        for (unsigned c = 0; c < data.height(); ++c) data[c][t] -= mean;
    }
    INV_DataCov_c cov(INV_DataCov_c::second_moment);
    cov.add_data(data);
    ASSERT_TRUE(cov.inv_valid());
    const CON_Matrix_t<double>& C = cov.cov();
    const CON_Matrix_t<double> P = cov.inv();
    // These are two of the Penrose conditions of a pseudo-inverse; C * P = 1 cannot hold for a
    // singular C.
    EXPECT_LT(relativeDifference(C * P * C, C), 1e-10);
    EXPECT_LT(relativeDifference(P * C * P, P), 1e-10);
    double largest = 0.0, null = 0.0;  // the entries of P, and of P 1 / n
    for (unsigned i = 0; i < P.height(); ++i) {
        double sum = 0.0;
        for (unsigned j = 0; j < P.length(); ++j) {
            largest = std::max(largest, std::fabs(P[i][j]));
            sum += P[i][j];
        }
        // The row sums of P are P applied to the constant vector. Had the tiny rounding-level
        // singular value been inverted too, its huge reciprocal would show up here.
        null = std::max(null, std::fabs(sum) / P.length());
    }
    EXPECT_LT(null, 1e-10 * largest);
    EXPECT_LT(relativeDifference(cov.inv2(), P * P), 1e-12);

    INV_DataCov_c zero(INV_DataCov_c::second_moment);
    // Zero data leave no positive singular value, so there is no range to invert on.
    zero.add_data(CON_Matrix_t<double>(4, 10, 0.0));
    EXPECT_FALSE(zero.inv_valid());
    for (const CON_Matrix_t<double>* R : {&zero.inv(), &zero.inv2()})
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) EXPECT_EQ((*R)[i][j], 0.0);
}

TEST(DataCovariance, EmptyObjectAnswersWithEmptyResults)
{
    INV_DataCov_c cov(INV_DataCov_c::covariance);
    EXPECT_EQ(cov.inv().height(), 0u);
    EXPECT_EQ(cov.inv2().height(), 0u);
    EXPECT_EQ(cov.singular_values().length(), 0u);
    cov.end();  // no open block: nothing happens
    EXPECT_EQ(cov.number_of_datasets(), 0);
}

TEST(DataCovariance, ContractViolationsEndTheProgram)
{
    // wide is 2 x 3 and so never a covariance matrix, yet a dataset count of 0 and a wrong sensor
    // number are reported first, which fixes the order of the checks. A packed length of 5 fits no
    // n, as n = 2 needs 3 and n = 3 needs 6.
    const CON_Matrix_t<double> none, two = matrix(2, 1, {1, 2}), three = matrix(3, 1, {1, 2, 3}), wide = matrix(2, 3, {1, 2, 3, 4, 5, 6});
    CON_Vector_t<double> empty, five(5, 1.0);
    struct Case {
        const char* function;
        const char* message;
        std::function<void(INV_DataCov_c&)> call;
    } cases[] = {
        {"INV_DataCov_c::add_data()", "data is empty (data.height() == 0)", [&](INV_DataCov_c& c) { c.add_data(none); }},
        {"INV_DataCov_c::add_data()", "incompatible number of sensors",
         [&](INV_DataCov_c& c) { c.add_data(two), c.add_data(three); }},
        {"INV_DataCov_c::add_cov()", "numberOfDatasets must be greater than 0",
         [&](INV_DataCov_c& c) { c.add_cov(&wide, true, 0, -1, -1); }},
        {"INV_DataCov_c::add_cov()", "covmat is empty (covmat.height() == 0)",
         [&](INV_DataCov_c& c) { c.add_cov(&none, true, 1, -1, -1); }},
        {"INV_DataCov_c::add_cov()", "covmat is empty (covmat.length() == 0)",
         [&](INV_DataCov_c& c) { c.add_cov(&empty, false, 1, -1, -1); }},
        {"INV_DataCov_c::add_cov()", "covmat is not a covariance matrix",
         [&](INV_DataCov_c& c) { c.add_cov(&wide, true, 1, -1, -1); }},
        {"INV_DataCov_c::add_cov()", "covmat is not a packed covariance matrix (length != n(n+1)/2)",
         [&](INV_DataCov_c& c) { c.add_cov(&five, false, 1, -1, -1); }},
        {"INV_DataCov_c::add_cov()", "incompatible number of sensors",
         [&](INV_DataCov_c& c) { c.add_data(three), c.add_cov(&wide, true, 1, -1, -1); }},
        {"INV_DataCov_c::set_noise_variance_type()", "noise_value < 0 is invalid.",
         [&](INV_DataCov_c& c) { c.set_noise_variance_type(INV_DataCov_c::predetermined_value, -1e-9); }},
        {"INV_DataCov_c::INV_DataCov_c(const INV_DataCov_c &other)", "Copy constructor should not be called.",
         [&](INV_DataCov_c& c) { INV_DataCov_c copy(c); }},
    };
    for (const Case& k : cases) {
        // A fatal report ends the process with status 1, so each case gets its own child and a new
        // object.
        const ChildOutcome outcome = runInChild([&] {
            INV_DataCov_c cov(INV_DataCov_c::covariance);
            k.call(cov);
        });
        EXPECT_TRUE(outcome.exited && outcome.exitStatus == 1) << k.message;
        EXPECT_NE(outcome.err.find(std::string("\aFatal error in ") + k.function), std::string::npos) << outcome.err;
        // The message stands on its own line, indented by two spaces. The closing newline in the
        // search text rules out a longer message that merely starts the same way.
        EXPECT_NE(outcome.err.find(std::string(":\n  ") + k.message + "\n"), std::string::npos) << outcome.err;
    }
}
