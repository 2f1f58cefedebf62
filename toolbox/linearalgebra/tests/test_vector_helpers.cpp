/*
 * Checks the strided vector helpers, which take scalars, lengths and increments by pointer: fill,
 * copy, sum and position of the extremes. The tests are independent tables of small cases, each
 * covering zero lengths and several of them zero or negative increments. Fill and copy compare the
 * whole target array, so a write outside the addressed positions fails as well.
 */
#include "toolbox/linearalgebra/LIN_VectorHelpers.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

TEST(VectorHelpers, FillSetsTheStridedPositionsForEitherSignOfTheIncrement)
{
    struct Case {
        int32_t n, inc;
        std::vector<double> expected;
    };
    const double o = -1, f = 2.5;
    // A negative increment starts at offset (1 - n) * inc and walks back to 0: n = 2, inc = -5
    // writes offsets 5 and 0. Increment 0 writes offset 0 each time, and n <= 0 writes nothing.
    const std::vector<Case> cases = {
        {3, 2, {f, o, f, o, f, o}},  {3, -2, {f, o, f, o, f, o}}, {6, 1, {f, f, f, f, f, f}},
        {5, 1, {f, f, f, f, f, o}},  {2, 0, {f, o, o, o, o, o}},  {0, 1, {o, o, o, o, o, o}},
        {-4, 1, {o, o, o, o, o, o}}, {2, -5, {f, o, o, o, o, f}},
    };
    for (const Case& c : cases) {
        std::vector<double> x(6, o);
        const double alpha = f;
        dset_(&c.n, &alpha, x.data(), &c.inc);
        EXPECT_EQ(x, c.expected) << "n=" << c.n << " inc=" << c.inc;

        std::vector<int32_t> ix(6, -1), iexpected;
        // Derives the integer expectation from the same table: filled places become 7, untouched
        // ones stay -1.
        for (double e : c.expected) iexpected.push_back(e == f ? 7 : -1);
        const int32_t ia = 7;
        iset_(&c.n, &ia, ix.data(), &c.inc);
        EXPECT_EQ(ix, iexpected) << "n=" << c.n << " inc=" << c.inc;
    }
}

TEST(VectorHelpers, CopyAddressesEachVectorByItsOwnIncrement)
{
    struct Case {
        int32_t n, incx, incy;
        std::vector<int32_t> expected;
    };
    // With incy = -1 and n = 3 the target starts at offset 2, so 1, 2, 3 arrives reversed. With
    // incx = -1 and incy = 2 the source is read as 3, 2, 1 into offsets 0, 2 and 4. An incx of 0
    // repeats the first element.
    const std::vector<Case> cases = {
        {3, 1, -1, {3, 2, 1, 0, 0, 0}},
        {3, 1, 1, {1, 2, 3, 0, 0, 0}},
        {3, -1, 2, {3, 0, 2, 0, 1, 0}},
        {3, 2, 1, {1, 3, 5, 0, 0, 0}},
        {3, 0, 1, {1, 1, 1, 0, 0, 0}},
        {0, 1, 1, {0, 0, 0, 0, 0, 0}},
    };
    const std::vector<int32_t> x = {1, 2, 3, 4, 5, 6};
    for (const Case& c : cases) {
        // Zero does not occur in x, so a remaining 0 marks a place that was not written.
        std::vector<int32_t> y(6, 0);
        icopy_(&c.n, x.data(), &c.incx, y.data(), &c.incy);
        EXPECT_EQ(y, c.expected) << "n=" << c.n << " incx=" << c.incx << " incy=" << c.incy;
    }
}

TEST(VectorHelpers, SumsAddInOrderAndTheIntegerSumWraps)
{
    const std::vector<double> x = {1, 2, 3, 4};
    int32_t two = 2, one = 1, zero = 0, four = 4, three = 3;
    // Two elements at stride 2 are 1 and 3, giving 4.
    EXPECT_EQ(dsum_(&two, x.data(), &two), 4.0);
    EXPECT_EQ(dsum_(&four, x.data(), &one), 10.0);
    EXPECT_EQ(dsum_(&zero, x.data(), &one), 0.0);
    // In-order float64 addition: (1e16 + 1) + 1 loses both ones.
    const std::vector<double> order = {1e16, 1.0, 1.0};
    EXPECT_EQ(dsum_(&three, order.data(), &one), 1e16);

    const std::vector<int32_t> big = {2147483647, 1};
    EXPECT_EQ(isum_(&two, big.data(), &one), std::numeric_limits<int32_t>::min());
    // The minimum is written as a difference because 2147483648 does not fit an int. Adding -1
    // wraps to 2147483647, and adding 5 wraps again to -2147483644.
    const std::vector<int32_t> small = {-2147483647 - 1, -1, 5};
    EXPECT_EQ(isum_(&three, small.data(), &one), -2147483644);  // wraps down, then back up
    const std::vector<int32_t> ints = {1, 2, 3, 4, 5, 6, 7};
    int32_t seven = 7;
    EXPECT_EQ(isum_(&seven, ints.data(), &one), 28);
    EXPECT_EQ(isum_(&zero, ints.data(), &one), 0);
}

TEST(VectorHelpers, ExtremesReturnTheFirstPositionAndIgnoreNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The expected positions are 1-based and count the visited elements, not array places: {1, 9,
    // 3, 0, 5} with stride 2 visits 1, 3, 5, so its maximum is at 3. Ties give the first position,
    // and n = 0 gives 0.
    struct Case {
        std::vector<double> x;
        int32_t n, inc, max, min;
    };
    const std::vector<Case> cases = {
        {{1, 5, 5, 2}, 4, 1, 2, 1},
        {{3, 1, 1}, 3, 1, 1, 2},
        {{7}, 1, 1, 1, 1},
        {{7}, 0, 1, 0, 0},
        {{4, 9, 2}, 1, -3, 1, 1},            // n = 1: the increment is not read
        {{nan, 5, -5}, 3, 1, 1, 1},          // a NaN first element is never replaced
        {{1, nan, 3, nan, -2}, 5, 1, 3, 5},  // NaN elements never replace the extreme
        {{1, 9, 3, 0, 5}, 3, 2, 3, 1},       // elements 1, 3, 5 of the array
        {{2, 8}, 2, 0, 1, 1},                // stride 0 compares element 1 with itself
    };
    for (const Case& c : cases) {
        EXPECT_EQ(idmax_(&c.n, c.x.data(), &c.inc), c.max) << "n=" << c.n;
        EXPECT_EQ(idmin_(&c.n, c.x.data(), &c.inc), c.min) << "n=" << c.n;
    }
}
