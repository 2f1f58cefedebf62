/*
 * Checks the matrix arithmetic on small literal cases worked out by hand. Nested lists are turned
 * into matrices, the operation runs, and the result is turned back into lists that compare with
 * ==. Where an operation may work in place, the tests also look at the block address and at who
 * owns it afterwards. Failures come in different forms: broken preconditions abort and are run in
 * a child process, unequal inner sizes in a product throw, and a Cholesky inverse that cannot be
 * formed returns false.
 */
#include "toolbox/container/CON_Matrix_t.h"

#include "testsupport/RunInChild.h"

#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <vector>

namespace {

using Rows = std::vector<std::vector<double>>;

// The first row sets the column count, so no later row may be longer than it. An empty list
// returns early, because there is no first row to measure, and gives an empty matrix.
CON_Matrix_t<double> mat(const Rows& values)
{
    CON_Matrix_t<double> m;
    if (values.empty()) return m;
    m.allocate(static_cast<long>(values.size()), static_cast<long>(values[0].size()));
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = 0; j < values[i].size(); ++j) m[int(i)][int(j)] = values[i][j];
    return m;
}

// Goes through rowdata row by row and not through the block as a whole, so it also reads views
// whose rows are not adjacent. An empty matrix gives an empty list.
Rows rowsOf(const CON_Matrix_t<double>& m)
{
    Rows out;
    for (unsigned i = 0; i < m.height(); ++i) {
        const double* r = m.rowdata(int(i));
        out.emplace_back(r, r + m.length());
    }
    return out;
}

std::vector<double> elements(const CON_Vector_t<double>& v)
{
    return std::vector<double>(v.getdata(), v.getdata() + v.length());
}

CON_Vector_t<double> vec(const std::vector<double>& values)
{
    CON_Vector_t<double> v(int(values.size()), 0.0);
    for (size_t i = 0; i < values.size(); ++i) v[int(i)] = values[i];
    return v;
}

// text must be the asserted expression exactly as written in the source. "0" stands for a plain
// assertion of 0, which is what the shape checks report.
void expectContractFailure(const std::function<void()>& body, const std::string& text)
{
    ChildOutcome outcome = runInChild(body);
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.err.find("Assertion `" + text + "' failed."), std::string::npos) << outcome.err;
}

}  // namespace

TEST(MatrixArithmetic, ElementWiseOperationsMatchHandComputedValues)
{
    const CON_Matrix_t<double> a = mat({{1, 2, 3}, {4, 5, 6}});
    const CON_Matrix_t<double> b = mat({{0.5, -1, 2}, {1, 1, -6}});
    EXPECT_EQ(rowsOf(a * 2.0), (Rows{{2, 4, 6}, {8, 10, 12}}));
    EXPECT_EQ(rowsOf(a - b), (Rows{{0.5, 3, 1}, {3, 4, 12}}));
    CON_Matrix_t<double> sum = a;
    sum += b;
    EXPECT_EQ(rowsOf(sum), (Rows{{1.5, 1, 5}, {5, 6, 0}}));
    sum *= -1.0;
    // 0 times -1 is -0.0, which compares equal to 0.0, so the sign of that zero is not tested
    // here.
    EXPECT_EQ(rowsOf(sum), (Rows{{-1.5, -1, -5}, {-5, -6, -0.0}}));
    // Each row is multiplied with the vector: 1 - 3 = -2 and 4 - 6 = -2.
    EXPECT_EQ(elements(a * vec({1, 0, -1})), (std::vector<double>{-2, -2}));
    EXPECT_FALSE((CON_Matrix_t<double>() * 3.0).exist());

    CON_Matrix_t<float> f(2, 2, 1.5f);
    f *= 2.0f;
    EXPECT_EQ(f[1][1], 3.0f);
}

TEST(MatrixArithmetic, ShapeViolationsStopTheProcess)
{
    // 1 x 2 and 2 x 1 have the same number of elements, so the check must compare both sizes and
    // not their product.
    expectContractFailure([] { mat({{1, 2}}) += mat({{1}, {2}}); }, "0");
    expectContractFailure([] { (void)(mat({{1, 2}}) - CON_Matrix_t<double>()); }, "0");
    expectContractFailure([] { (void)(mat({{1, 2}}) * vec({1, 2, 3})); }, "0");
    // The right-hand diagonal needs one entry per column, here 2, and the left-hand one needs one
    // per row, here 1. Each call passes the length that would suit the other side.
    expectContractFailure([] {
        CON_Matrix_t<double> out;
        mat({{1, 2}}).multiplyrightdiagonal(vec({1}), out);
    }, "0");
    expectContractFailure([] {
        CON_Matrix_t<double> out;
        mat({{1, 2}}).multiplyleftdiagonal(vec({1, 2}), out);
    }, "0");
}

TEST(MatrixArithmetic, DiagonalProductsScaleColumnsOrRows)
{
    const CON_Matrix_t<double> a = mat({{1, 2, 3}, {4, 5, 6}});
    CON_Matrix_t<double> right, left;
    // The right-hand diagonal scales column j by its entry j, so 3 * -2 = -6 ends row 0. The
    // left-hand one scales row i by its entry i, so 5 * 0.5 = 2.5 stands in row 1.
    a.multiplyrightdiagonal(vec({1, 0, -2}), right);
    a.multiplyleftdiagonal(vec({3, 0.5}), left);
    EXPECT_EQ(rowsOf(right), (Rows{{1, 0, -6}, {4, 0, -12}}));
    EXPECT_EQ(rowsOf(left), (Rows{{3, 6, 9}, {2, 2.5, 3}}));
}

TEST(MatrixArithmetic, ColumnOutsideTheMatrixIsEmpty)
{
    const CON_Matrix_t<double> a = mat({{1, 2}, {3, 4}, {5, 6}});
    EXPECT_EQ(elements(a.column(1)), (std::vector<double>{2, 4, 6}));
    // The nearest columns outside 0 and 1. Unlike a bad row index, a bad column is no contract
    // failure, so callers have to test the returned vector.
    for (int j : {-1, 2}) {
        CON_Vector_t<double> c = a.column(j);
        EXPECT_EQ(c.length(), 0u);
        EXPECT_FALSE(c.exist());
    }
}

TEST(MatrixArithmetic, TransposeReshapesOrSwapsInPlace)
{
    struct Case {
        Rows in, out;
    };
    const std::vector<Case> cases = {
        {{{1, 2, 3}, {4, 5, 6}}, {{1, 4}, {2, 5}, {3, 6}}},
        {{{1, 2, 3}}, {{1}, {2}, {3}}},
        {{{1, 2}, {3, 4}}, {{1, 3}, {2, 4}}},
        {{{7}}, {{7}}},
    };
    for (const Case& c : cases) {
        CON_Matrix_t<double> m = mat(c.in);
        m.transpose();
        EXPECT_EQ(rowsOf(m), c.out);
    }
    CON_Matrix_t<double> square = mat({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
    const double* block = square.getdata();
    // Taken before the transpose to show that a square matrix keeps its row objects as well as its
    // block: the old reference then shows the first column, 1, 4, 7.
    CON_Vector_t<double>& row0 = square[0];
    square.transpose();
    EXPECT_EQ(square.getdata(), block);
    EXPECT_EQ(elements(row0), (std::vector<double>{1, 4, 7}));
    CON_Matrix_t<double> empty;
    empty.transpose();
    EXPECT_FALSE(empty.exist());
}

TEST(MatrixArithmetic, TransposeOfAnAdoptedBlockRewritesTheOwnersMemory)
{
    double storage[6] = {1, 2, 3, 4, 5, 6};
    CON_Matrix_t<double> m;
    m.assign(2, 3, storage);
    // The matrix does not own the six values, yet they are rearranged where they are. Element (i,
    // j) moves from 3 * i + j to 2 * j + i, so the 2 goes from index 1 to index 2. Anyone else
    // reading storage sees the new order.
    m.transpose();
    EXPECT_EQ(m.getdata(), storage);
    EXPECT_EQ(rowsOf(m), (Rows{{1, 4}, {2, 5}, {3, 6}}));
    EXPECT_EQ(std::vector<double>(storage, storage + 6), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    EXPECT_FALSE(m.owns_storage());
}

TEST(MatrixArithmetic, TransposedHandOverSourceStillHandsItsBlockOver)
{
    CON_Matrix_t<double> source = mat({{1, 2, 3}, {4, 5, 6}});
    const double* block = source.getdata();
    source.mark_handover();
    // The transpose changes the shape but must keep both the block and the hand-over mark, since
    // the copy below relies on the two together.
    source.transpose();
    CON_Matrix_t<double> owner(source);  // takes the block over; the leak check sees a lost one
    EXPECT_EQ(owner.getdata(), block);
    EXPECT_TRUE(owner.owns_storage());
    EXPECT_EQ(rowsOf(owner), (Rows{{1, 4}, {2, 5}, {3, 6}}));
}

TEST(MatrixArithmetic, TransposeOfAPartialViewGetsItsOwnBlock)
{
    CON_Matrix_t<double> full = mat({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
    CON_Vector_t<bool> select(3, false);
    select[0] = true;
    select[2] = true;
    CON_Matrix_t<double> view;
    view.assign_reduced(full, select, 1, 3);
    // The view covers 6 of the 12 elements, in two separate runs. Rearranging them in place would
    // write into full, so the result moves to a block of its own and full stays as it was.
    view.transpose();
    EXPECT_EQ(rowsOf(view), (Rows{{2, 10}, {3, 11}, {4, 12}}));
    EXPECT_TRUE(view.owns_storage());
    EXPECT_EQ(rowsOf(full), (Rows{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}));
}

TEST(MatrixArithmetic, RemovingRowsAndColumnsGivesAnOwnedReducedMatrix)
{
    struct Case {
        bool row;
        int index;
        Rows in, out;
    };
    // Covers the first, a middle and the last index. Removing the only column or row gives a
    // matrix with both sizes 0, not a 3 x 0 or 0 x 3 one.
    const std::vector<Case> cases = {
        {false, 1, {{1, 2, 3}, {4, 5, 6}}, {{1, 3}, {4, 6}}},
        {false, 0, {{1, 2, 3}, {4, 5, 6}}, {{2, 3}, {5, 6}}},
        {false, 2, {{1, 2, 3}, {4, 5, 6}}, {{1, 2}, {4, 5}}},
        {true, 0, {{1, 2}, {3, 4}, {5, 6}}, {{3, 4}, {5, 6}}},
        {true, 2, {{1, 2}, {3, 4}, {5, 6}}, {{1, 2}, {3, 4}}},
        {false, 0, {{1}, {2}, {3}}, {}},
        {true, 0, {{1, 2, 3}}, {}},
    };
    for (const Case& c : cases) {
        CON_Matrix_t<double> m = mat(c.in);
        if (c.row) m.removerow(c.index);
        else m.removecolumn(c.index);
        EXPECT_EQ(rowsOf(m), c.out);
        if (c.out.empty()) {
            EXPECT_EQ(m.height(), 0u);
            EXPECT_EQ(m.length(), 0u);
        } else {
            EXPECT_TRUE(m.owns_storage());
        }
    }
    // Index 2 is the first one past the two rows. The assertion must stop it, as no row would be
    // left to skip.
    expectContractFailure([] { mat({{1, 2}, {3, 4}}).removerow(2); }, "index >= 0 && index < rows");
    expectContractFailure([] { mat({{1, 2}, {3, 4}}).removecolumn(-1); }, "index >= 0 && index < columns");
}

// | puts the matrices side by side and needs equal heights; & stacks them and needs equal widths.
// Two empty operands give an empty result, but a single empty one is a contract failure, so a
// result cannot be built up starting from an empty matrix.
TEST(MatrixArithmetic, ConcatenationPutsThisMatrixFirst)
{
    const CON_Matrix_t<double> a = mat({{1, 2}, {3, 4}});
    const CON_Matrix_t<double> b = mat({{5}, {6}});
    const CON_Matrix_t<double> c = mat({{7, 8}});
    EXPECT_EQ(rowsOf(a | b), (Rows{{1, 2, 5}, {3, 4, 6}}));
    EXPECT_EQ(rowsOf(a & c), (Rows{{1, 2}, {3, 4}, {7, 8}}));
    EXPECT_EQ(rowsOf(c & a), (Rows{{7, 8}, {1, 2}, {3, 4}}));
    EXPECT_FALSE((CON_Matrix_t<double>() | CON_Matrix_t<double>()).exist());
    EXPECT_FALSE((CON_Matrix_t<double>() & CON_Matrix_t<double>()).exist());
    expectContractFailure([] { (void)(CON_Matrix_t<double>() | mat({{1}})); }, "0");
    expectContractFailure([] { (void)(mat({{1}}) & CON_Matrix_t<double>()); }, "0");
    expectContractFailure([] { (void)(mat({{1, 2}}) | mat({{1}, {2}})); }, "0");
    expectContractFailure([] { (void)(mat({{1, 2}}) & mat({{1}})); }, "0");
}

TEST(MatrixArithmetic, MultiplyRefusesUnequalInnerSizesAndLeavesTheResult)
{
    const CON_Matrix_t<double> a = mat({{1, 2, 3}, {4, 5, 6}});
    CON_Matrix_t<double> r = mat({{9}});
    try {
        // The inner sizes are 3 and 2. The check comes before the result is touched, so r still
        // holds its 9 after the Error.
        CON_Matrix_t<double>::multiply(a, a, r);
        FAIL() << "no Error";
    } catch (Error e) {
        EXPECT_EQ(e.code, 4u);
        EXPECT_EQ(e.What(), "Dimension mismatch!");
        EXPECT_EQ(e.Where(), "CON_Matrix_t::multiply(...)");
    }
    EXPECT_EQ(rowsOf(r), (Rows{{9}}));
    EXPECT_THROW((void)(a * a), Error);
    // The result is zeroed before the operands are read: an alias is refused.
    expectContractFailure([] {
        CON_Matrix_t<double> m = mat({{1, 2}, {3, 4}});
        CON_Matrix_t<double>::multiply(m, m, m);
    }, "&R != &A && &R != &B");
}

// Plain arithmetic would make NaN * 0 and infinity * 0 NaN and spoil the whole result. With those
// terms left out, row 0 is 2 * 3 = 6 and 2 * 1 = 2. The zeros are in b while no entry of a is
// zero, so testing only the left factor would not be enough.
TEST(MatrixArithmetic, MultiplySkipsZeroFactorsSoNaNTimesZeroAddsNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const CON_Matrix_t<double> a = mat({{nan, 2}, {inf, -1}});
    const CON_Matrix_t<double> b = mat({{0, 0}, {3, 1}});
    CON_Matrix_t<double> r;
    CON_Matrix_t<double>::multiply(a, b, r);
    EXPECT_EQ(rowsOf(r), (Rows{{6, 2}, {-3, -1}}));

    CON_Matrix_t<double> empty;
    CON_Matrix_t<double>::multiply(CON_Matrix_t<double>(), CON_Matrix_t<double>(), empty);
    EXPECT_FALSE(empty.exist());
    EXPECT_EQ(rowsOf(mat({{1, 2}}) * mat({{3}, {4}})), (Rows{{11}}));
}

TEST(MatrixArithmetic, CholeskyInverseOfASmallMatrixIsExact)
{
    // The second input has 99 below the diagonal and must give the same inverse, so only the
    // diagonal and the part above it count as input. The result is written to both halves.
    for (const Rows& in : {Rows{{4, 2}, {2, 3}}, Rows{{4, 2}, {99, 3}}}) {
        CON_Matrix_t<double> m = mat(in);
        ASSERT_TRUE(m.invertCholesky());
        // Analytic inverse [[3, -2], [-2, 4]] / 8; the factor holds sqrt(2), so within rounding.
        const Rows expected = {{0.375, -0.25}, {-0.25, 0.5}};
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) EXPECT_NEAR(m[i][j], expected[i][j], 1e-15);
    }
    // float has no compiled kernel and takes the plain form.
    CON_Matrix_t<float> f(2, 2, 2.0f);
    // The constructor set all entries to 2, so changing the diagonal gives the same matrix as
    // above, [[4, 2], [2, 3]].
    f[0][0] = 4.0f;
    f[1][1] = 3.0f;
    ASSERT_TRUE(f.invertCholesky());
    EXPECT_NEAR(f[0][0], 0.375f, 1e-6f);
    EXPECT_NEAR(f[1][0], -0.25f, 1e-6f);
    EXPECT_NEAR(f[1][1], 0.5f, 1e-6f);
    CON_Matrix_t<double> one = mat({{4}});
    ASSERT_TRUE(one.invertCholesky());
    // The root of 4 is exactly 2 and its inverse 0.5 squares to exactly 0.25, so no tolerance is
    // needed.
    EXPECT_EQ(one[0][0], 0.25);
}

// The factor is built in place, column by column, on and below the diagonal, and stops at the
// first pivot that is not above zero. In the 3 x 3 case, 4 becomes 2, the column below it becomes
// 2 / 2 = 1 and 6 / 2 = 3, and the next pivot 1 - 1 * 1 = 0 ends the work with its old value kept.
// A caller that needs the input after a failure must copy it first.
TEST(MatrixArithmetic, CholeskyInverseReportsFailureAndLeavesThePartialFactor)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Rows in, after;
    };
    const std::vector<Case> cases = {
        // Second pivot 1 - 4 = -3: row 0's diagonal and column 0 below it hold L.
        {{{1, 2}, {2, 1}}, {{1, 2}, {2, 1}}},
        {{{4, 2, 6}, {0, 1, 1}, {0, 0, 9}}, {{2, 2, 6}, {1, 1, 1}, {3, 0, 9}}},  // 1 - 1 = 0
        {{{0, 1}, {1, 1}}, {{0, 1}, {1, 1}}},
        {{{nan, 1}, {1, 1}}, {{nan, 1}, {1, 1}}},  // a NaN pivot is a failure too
        {{{4, 2}, {2, nan}}, {{2, 2}, {1, nan}}},
    };
    for (const Case& c : cases) {
        CON_Matrix_t<double> m = mat(c.in);
        EXPECT_FALSE(m.invertCholesky());
        const Rows got = rowsOf(m);
        for (size_t i = 0; i < got.size(); ++i)
            for (size_t j = 0; j < got[i].size(); ++j) {
                // NaN is unequal even to itself, so an expected NaN needs a test of its own.
                if (std::isnan(c.after[i][j])) EXPECT_TRUE(std::isnan(got[i][j]));
                else EXPECT_EQ(got[i][j], c.after[i][j]) << i << "," << j;
            }
    }
    // A matrix that is not square is refused before any element changes, and an empty one is
    // refused too.
    CON_Matrix_t<double> wide = mat({{1, 0, 0}, {0, 1, 0}});
    EXPECT_FALSE(wide.invertCholesky());
    EXPECT_EQ(rowsOf(wide), (Rows{{1, 0, 0}, {0, 1, 0}}));
    CON_Matrix_t<double> empty;
    EXPECT_FALSE(empty.invertCholesky());
}

TEST(MatrixArithmetic, StreamFormSeparatesRowsBySemicolons)
{
    std::ostringstream os;
    // Blanks separate columns and "; " separates rows, with no line end after the bracket. An
    // empty matrix still prints "[]", so its place in the output stays visible.
    os << mat({{1, 2}, {3, 4}}) << CON_Matrix_t<double>() << mat({{0.5, -1, 2}});
    EXPECT_EQ(os.str(), "[1 2; 3 4][][0.5 -1 2]");
}
