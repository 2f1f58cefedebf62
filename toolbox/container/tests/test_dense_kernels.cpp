// The compiled product and Cholesky kernels against plain loops written from the rules,
// bit for bit, over shapes that exercise partial tiles, several panels and threads; and
// the refusal of a product whose packing buffers cannot be had.
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/utilities/Error.h"
#include "testsupport/AddressSpaceLimit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

/// Random entries with many exact 0, 1 and -1 and a few NaN and infinities.
template <class T>
CON_Matrix_t<T> randomMatrix(unsigned rows, unsigned columns, std::mt19937& gen, double specialRate)
{
    CON_Matrix_t<T> m;
    m.allocate(rows, columns);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (unsigned i = 0; i < rows; ++i)
        for (unsigned j = 0; j < columns; ++j) {
            const double pick = u(gen);
            T x;
            if (pick < 0.15) x = T(0);
            else if (pick < 0.25) x = T(1);
            else if (pick < 0.35) x = T(-1);
            else if (pick < 0.35 + specialRate) x = std::numeric_limits<T>::quiet_NaN();
            else if (pick < 0.35 + 2 * specialRate) x = std::numeric_limits<T>::infinity();
            else if (pick < 0.35 + 3 * specialRate) x = -std::numeric_limits<T>::infinity();
            else x = static_cast<T>(normal(gen));
            m[int(i)][int(j)] = x;
        }
    return m;
}

/// The product as the rules state it: per entry, terms in increasing k from 0.
template <class T>
std::vector<T> referenceProduct(const CON_Matrix_t<T>& A, const CON_Matrix_t<T>& B)
{
    const unsigned m = A.height(), n = B.length(), k = A.length();
    std::vector<T> r(size_t(m) * n);
    for (unsigned i = 0; i < m; ++i)
        for (unsigned j = 0; j < n; ++j) {
            T sum = 0;
            const T* arow = A.rowdata(int(i));
            for (unsigned p = 0; p < k; ++p) {
                const T a = arow[p], b = B.rowdata(int(p))[j];
                if (a == 0 || b == 0) continue;
                if (a == 1) sum += b;
                else if (b == 1) sum += a;
                else if (a == -1) sum -= b;
                else if (b == -1) sum -= a;
                else sum += a * b;
            }
            r[size_t(i) * n + j] = sum;
        }
    return r;
}

/// Bitwise equality; NaNs compare by being NaN (their sign and payload are not defined).
template <class T>
::testing::AssertionResult sameBits(const std::vector<T>& expected, const CON_Matrix_t<T>& got)
{
    const unsigned n = got.length();
    if (expected.size() != size_t(got.height()) * n) return ::testing::AssertionFailure() << "shape";
    for (unsigned i = 0; i < got.height(); ++i)
        for (unsigned j = 0; j < n; ++j) {
            const T e = expected[size_t(i) * n + j], g = got.rowdata(int(i))[j];
            const bool same = (std::isnan(e) && std::isnan(g)) || std::memcmp(&e, &g, sizeof(T)) == 0;
            if (!same) return ::testing::AssertionFailure() << "entry (" << i << "," << j << "): " << g << " != " << e;
        }
    return ::testing::AssertionSuccess();
}

struct Shape {
    unsigned m, k, n;
};

const std::vector<Shape> shapes = {
    {1, 1, 1}, {2, 3, 2}, {7, 13, 5}, {3, 3, 3}, {40, 50, 60}, {20, 30, 1600}, {6, 256, 8}, {13, 257, 17}, {67, 300, 45}, {150, 520, 61}, {250, 260, 270},
};

class ThreadCount : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override { con_set_kernel_threads(GetParam()); }
    void TearDown() override { con_set_kernel_threads(0); }
};

}  // namespace

TEST_P(ThreadCount, DoubleProductEqualsThePlainLoopBitForBit)
{
    std::mt19937 gen(7);
    for (const Shape& s : shapes) {
        for (double special : {0.0, 0.02}) {
            const CON_Matrix_t<double> A = randomMatrix<double>(s.m, s.k, gen, special);
            const CON_Matrix_t<double> B = randomMatrix<double>(s.k, s.n, gen, special);
            CON_Matrix_t<double> R;
            CON_Matrix_t<double>::multiply(A, B, R);
            EXPECT_TRUE(sameBits(referenceProduct(A, B), R)) << s.m << "x" << s.k << "x" << s.n;
        }
    }
}

TEST_P(ThreadCount, FloatProductEqualsThePlainLoopBitForBit)
{
    std::mt19937 gen(11);
    for (const Shape& s : shapes) {
        const CON_Matrix_t<float> A = randomMatrix<float>(s.m, s.k, gen, 0.02);
        const CON_Matrix_t<float> B = randomMatrix<float>(s.k, s.n, gen, 0.02);
        CON_Matrix_t<float> R;
        CON_Matrix_t<float>::multiply(A, B, R);
        EXPECT_TRUE(sameBits(referenceProduct(A, B), R)) << s.m << "x" << s.k << "x" << s.n;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ThreadCount, ::testing::Values(1u, 3u, 0u));

TEST(DenseKernels, ProductReadsViewsAndReusesAnOwnedResultOfTheSameShape)
{
    std::mt19937 gen(3);
    const CON_Matrix_t<double> full = randomMatrix<double>(40, 30, gen, 0.01);
    CON_Vector_t<bool> select(40, false);
    for (int i = 0; i < 40; i += 3) select[i] = true;
    CON_Matrix_t<double> view;
    view.assign_reduced(full, select, 4, 20);  // 14 x 20, rows not adjacent
    const CON_Matrix_t<double> B = randomMatrix<double>(20, 33, gen, 0.01);
    CON_Matrix_t<double> R = randomMatrix<double>(14, 33, gen, 0.0);
    const double* block = R.getdata();
    CON_Matrix_t<double>::multiply(view, B, R);
    EXPECT_EQ(R.getdata(), block);
    EXPECT_TRUE(sameBits(referenceProduct(view, B), R));

    // Element types without a compiled kernel take the plain loop.
    CON_Matrix_t<int> ia(2, 3, 2), ib(3, 2, -1), ir;
    ia[0][0] = 0;
    CON_Matrix_t<int>::multiply(ia, ib, ir);
    EXPECT_EQ(ir[0][0], -4);
    EXPECT_EQ(ir[1][1], -6);
}

namespace {

/// The Cholesky inverse written step by step from its definition (factor, inverse of
/// the factor, product), on a compact n x n array.
bool referenceCholesky(std::vector<double>& a, unsigned n)
{
    auto at = [&](unsigned i, unsigned j) -> double& { return a[size_t(i) * n + j]; };
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = i; j < n; ++j) {
            double s = at(i, j);
            for (int k = int(i) - 1; k >= 0; --k) s -= at(i, unsigned(k)) * at(j, unsigned(k));
            if (j == i) {
                if (!(s > 0)) return false;
                at(i, i) = std::sqrt(s);
            } else {
                at(j, i) = s / at(i, i);
            }
        }
    for (unsigned i = 0; i < n; ++i) {
        at(i, i) = 1.0 / at(i, i);
        for (unsigned j = i + 1; j < n; ++j) {
            double s = 0;
            for (unsigned k = i; k < j; ++k) s -= at(j, k) * at(i, k);
            s /= at(j, j);
            at(j, i) = s;
            at(i, j) = s;
        }
    }
    for (unsigned r = 0; r < n; ++r)
        for (unsigned c = r; c < n; ++c) {
            double s = 0;
            for (unsigned k = c; k < n; ++k) s += at(r, k) * at(c, k);
            at(r, c) = s;
            at(c, r) = s;
        }
    return true;
}

/// B B^T + n I with random junk in the strictly lower triangle, which must be ignored.
std::vector<double> randomSpd(unsigned n, std::mt19937& gen)
{
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<double> b(size_t(n) * n), a(size_t(n) * n);
    for (double& x : b) x = normal(gen);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) {
            double s = i == j ? n : 0.0;
            for (unsigned k = 0; k < n; ++k) s += b[size_t(i) * n + k] * b[size_t(j) * n + k];
            a[size_t(i) * n + j] = j >= i ? s : normal(gen) * 100;
        }
    return a;
}

CON_Matrix_t<double> toMatrix(const std::vector<double>& a, unsigned n)
{
    CON_Matrix_t<double> m;
    m.allocate(n, n);
    std::memcpy(m.getdata(), a.data(), sizeof(double) * a.size());
    return m;
}

::testing::AssertionResult sameMatrix(const std::vector<double>& expected, const CON_Matrix_t<double>& got)
{
    if (std::memcmp(expected.data(), got.getdata(), sizeof(double) * expected.size()) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "matrices differ";
}

}  // namespace

TEST(DenseKernels, CholeskyInverseEqualsTheStepwiseFormBitForBit)
{
    std::mt19937 gen(5);
    for (unsigned n : {1u, 2u, 3u, 17u, 130u, 300u}) {
        std::vector<double> expected = randomSpd(n, gen);
        CON_Matrix_t<double> m = toMatrix(expected, n);
        ASSERT_TRUE(referenceCholesky(expected, n));
        ASSERT_TRUE(m.invertCholesky()) << n;
        EXPECT_TRUE(sameMatrix(expected, m)) << n;
    }
}

TEST(DenseKernels, CholeskyInverseOfAViewWritesThroughToTheViewedRows)
{
    std::mt19937 gen(21);
    const unsigned n = 40;
    std::vector<double> expected = randomSpd(n, gen);
    // The matrix sits in every other row, columns 3 .. n+2, of a larger block.
    CON_Matrix_t<double> full;
    full.allocate(2 * n, n + 5);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) full[int(2 * i)][int(j + 3)] = expected[size_t(i) * n + j];
    CON_Vector_t<bool> select(int(2 * n), false);
    for (unsigned i = 0; i < n; ++i) select[int(2 * i)] = true;
    CON_Matrix_t<double> view;
    view.assign_reduced(full, select, 3, n);
    ASSERT_TRUE(referenceCholesky(expected, n));
    ASSERT_TRUE(view.invertCholesky());
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) ASSERT_EQ(full[int(2 * i)][int(j + 3)], expected[size_t(i) * n + j]);
    EXPECT_EQ(full[1][3], 0.0);
}

TEST(DenseKernels, CholeskyFailureLeavesTheSameStateAsTheStepwiseForm)
{
    std::mt19937 gen(9);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (unsigned n : {5u, 64u, 200u}) {
        for (double bad : {-1e9, nan}) {
            std::vector<double> expected = randomSpd(n, gen);
            expected[size_t(n / 2) * n + n / 2] = bad;  // breaks the pivot of row n/2
            CON_Matrix_t<double> m = toMatrix(expected, n);
            EXPECT_FALSE(referenceCholesky(expected, n));
            EXPECT_FALSE(m.invertCholesky());
            // NaN entries compare by bits as well: both forms copy the same values.
            EXPECT_TRUE(sameMatrix(expected, m)) << n << " " << bad;
        }
    }
}

TEST(DenseKernels, CholeskyInverseTimesTheMatrixIsTheIdentity)
{
    std::mt19937 gen(13);
    const unsigned n = 90;
    std::vector<double> a = randomSpd(n, gen);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < i; ++j) a[size_t(i) * n + j] = a[size_t(j) * n + i];
    CON_Matrix_t<double> m = toMatrix(a, n);
    const CON_Matrix_t<double> original = m;
    ASSERT_TRUE(m.invertCholesky());
    const CON_Matrix_t<double> product = original * m;
    double worst = 0;
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) worst = std::max(worst, std::fabs(product[int(i)][int(j)] - (i == j)));
    EXPECT_LT(worst, 1e-12);  // well-conditioned (B B^T + n I): residual near machine precision
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace {

/// Multiplies a 6 x 256 by a 256 x 768 matrix (one thread, one tile of rows) with the
/// address space limited to what the process holds plus 1 MiB: room for the result and the
/// small packing buffer, not for the 1.5 MiB one of B's panel. Ends with 2 when that was
/// refused with Error code 2 and the result is all zeros, 5 for another refusal, 4 when the
/// product went through.
[[noreturn]] void multiplyWithoutRoomForPanels()
{
    const unsigned m = 6, k = 256;
    CON_Matrix_t<double> A, B, R;
    A.allocate(m, k);
    B.allocate(k, 768);
    for (unsigned i = 0; i < m; ++i) A[int(i)][0] = 1.5;
    for (unsigned j = 0; j < 768; ++j) B[0][int(j)] = 2.5;
    if (!limitAddressSpaceToHeldPlus(1u << 20)) std::_Exit(3);
    int status = 4;
    try {
        CON_Matrix_t<double>::multiply(A, B, R);
    } catch (const Error& e) {
        bool zeros = R.height() == m && R.length() == 768;
        for (unsigned i = 0; zeros && i < m; ++i)
            for (unsigned j = 0; j < 768; ++j) zeros = zeros && R[int(i)][int(j)] == 0.0;
        status = e.code == 2u && zeros ? 2 : 5;
    }
    std::_Exit(status);
}

}  // namespace

// Packing buffers that cannot be had refuse the product as a failed allocation, as the
// containers refuse theirs. In a fresh child process (the limit stays there, and no memory
// that earlier tests freed can hold the buffer).
TEST(DenseKernels, PackingBuffersThatCannotBeHadRefuseTheProductAsAFailedAllocation)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(multiplyWithoutRoomForPanels(), ::testing::ExitedWithCode(2), "");
}
#endif
