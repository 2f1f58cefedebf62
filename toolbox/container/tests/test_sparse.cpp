/*
 * Checks sparse storage from insertion through validation to the products, the transpose and the
 * dense expansion. fromRows() builds and validates a matrix from nested position/value lists, and
 * rowsOf() turns a result back into such lists, so most expectations compare plain data.
 * Operations that need a validated operand come after validate(), because insertion leaves the
 * matrix unsorted and not valid. Broken preconditions abort the process, so those cases run in a
 * child whose signal and error text are examined. Larger products are compared with row dot
 * products or with matrices read from a fixture file.
 */
#include "toolbox/container/CON_SparseMatrix_t.h"

#include "testsupport/RunInChild.h"

#include <cmath>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <tuple>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<unsigned, double>>;

// Entries come out in stored order, so comparing the result with a list checks the sorting by
// position as well as the values.
template <class T>
std::vector<std::pair<unsigned, T>> entriesOf(const CON_SparseVector_t<T>& v)
{
    std::vector<std::pair<unsigned, T>> out;
    for (unsigned k = 0; k < v.nonZeros(); ++k) out.emplace_back(v.getNonZeroIndex(k), v.getNonZeroEntry(k));
    return out;
}

// The text must match the asserted expression character for character, spacing included, since it
// is searched for between the quotes of the assertion message. Rewording a condition in the
// container therefore breaks the matching test.
void expectContractFailure(const std::function<void()>& body, const std::string& text)
{
    ChildOutcome outcome = runInChild(body);
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.err.find("Assertion `" + text + "' failed."), std::string::npos) << outcome.err;
}

// Inner list r becomes row r, and an empty list leaves that row without entries. The column count
// is passed separately because the lists cannot show empty columns at the right edge. A failed
// validation is reported without stopping, as the fatal gtest macros cannot be used in a function
// that returns a value.
CON_SparseMatrix_t<double> fromRows(unsigned columns, const std::vector<Entries>& rows)
{
    CON_SparseMatrix_t<double> s(unsigned(rows.size()), columns, 7);
    for (unsigned r = 0; r < rows.size(); ++r)
        for (auto [c, v] : rows[r]) s.insert(r, c, v);
    EXPECT_TRUE(s.validate());
    return s;
}

// Empty rows give empty lists, so a comparison also covers the height; the number of columns needs
// its own check.
std::vector<Entries> rowsOf(const CON_SparseMatrix_t<double>& s)
{
    std::vector<Entries> out;
    for (unsigned r = 0; r < s.height(); ++r) out.push_back(entriesOf(s[r]));
    return out;
}

}  // namespace

TEST(SparseMatrix, InsertionAndValidationFollowTheStoredRules)
{
    // Each case fills row 1 of a 2 x 6 matrix and leaves row 0 empty, so validation also has to
    // accept a row without entries.
    struct Case {
        std::vector<std::pair<unsigned, double>> inserts;
        Entries after;
    };
    const std::vector<Case> cases = {
        {{{4, 4.0}, {1, 1.0}, {3, 3.0}}, {{1, 1.0}, {3, 3.0}, {4, 4.0}}},
        {{{2, 2.0}, {2, 5.0}}, {{2, 5.0}}},                             // the last duplicate wins
        {{{3, 1.0}, {0, 7.0}, {3, 2.0}, {3, 6.0}}, {{0, 7.0}, {3, 6.0}}},  // values are not added
        {{{2, 0.0}}, {}},                                               // zero is not stored
        {{}, {}},
    };
    for (const Case& c : cases) {
        CON_SparseMatrix_t<double> s(2, 6, 0);
        EXPECT_FALSE(s.isValid());
        for (auto [col, v] : c.inserts) s.insert(1, col, v);
        // Inserting never sets the valid mark, not even when no insert took place; validate() has
        // to follow the last one.
        EXPECT_FALSE(s.isValid());
        EXPECT_TRUE(s.validate());
        EXPECT_TRUE(s.isValid());
        // In the third case the inserts at 3, 0, 3, 3 end as 0 and 3. Position 3 keeps its last
        // value, 6, and not the sum 9.
        EXPECT_EQ(entriesOf(s[1]), c.after);
        EXPECT_EQ(s[1].length(), 6u);
    }
}

TEST(SparseMatrix, FreshMatrixBecomesValidOnlyByValidation)
{
    CON_SparseMatrix_t<double> s;
    s.allocate(3, 4);
    EXPECT_FALSE(s.isValid());
    EXPECT_TRUE(s.validate());
    s.insert(0, 1, 0.0);  // stores nothing but marks the matrix unsorted
    EXPECT_FALSE(s.isValid());
    EXPECT_EQ(s[0].nonZeros(), 0u);
    // Clearing drops the shape together with the entries, and the empty matrix has to be validated
    // again before use.
    s.clear();
    EXPECT_EQ(s.height(), 0u);
    EXPECT_EQ(s.length(), 0u);
    EXPECT_FALSE(s.isValid());
}

TEST(SparseVector, InsertGrowsTheLengthAndStoresNaN)
{
    CON_SparseVector_t<double> v;
    // The length follows the highest position named, plus one, even when the value is zero and
    // nothing is stored.
    v.insert(5, 0.0);
    EXPECT_EQ(v.length(), 6u);
    EXPECT_EQ(v.nonZeros(), 0u);
    // NaN is not equal to zero, so it counts as an entry. Position 2 lies below the length of 6
    // already reached.
    v.insert(2, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(v.nonZeros(), 1u);
    EXPECT_TRUE(v.validate());
}

TEST(SparseVector, APositionBeyondAWrappedLengthFailsValidation)
{
    // Position 2^32 - 1 wraps the length to 0; a valid mark would let full() and the
    // products index far past their storage, so validation refuses it.
    CON_SparseVector_t<double> v;
    v.insert(0xffffffffu, 1.0);
    EXPECT_EQ(v.length(), 0u);
    EXPECT_FALSE(v.validate());
    EXPECT_FALSE(v.isValid());
    expectContractFailure([v] {
        CON_Vector_t<double> dense;
        v.full(dense);
    }, "isValid()");
}

TEST(SparseVector, DotProductsNeedValidVectorsOfOneLength)
{
    CON_SparseVector_t<double> a, b;
    a.insert(1, 2.0);
    a.insert(4, 3.0);
    b.insert(4, -1.0);
    b.insert(0, 5.0);
    b.insert(1, 0.5);
    ASSERT_TRUE(a.validate() && b.validate());
    // Only positions 1 and 4 occur in both vectors: 2 * 0.5 + 3 * -1 = -2. The 5 at position 0 of
    // b has no partner and adds nothing.
    EXPECT_EQ(a * b, -2.0);
    CON_Vector_t<double> dense(5, 1.0);
    EXPECT_EQ(a * dense, 5.0);
    CON_Vector_t<double> full;
    b.full(full);
    // Positions without an entry, here 2 and 3, become zeros in the dense vector.
    EXPECT_EQ(std::vector<double>(full.getdata(), full.getdata() + 5), (std::vector<double>{5, 0.5, 0, 0, -1}));

    // The zero inserts give lengths 3 and 4 with no entries. Both vectors are validated, so the
    // unequal lengths are the only part of the condition that can fail.
    expectContractFailure([] {
        CON_SparseVector_t<double> x, y;
        x.insert(2, 0.0);
        y.insert(3, 0.0);
        x.validate();
        y.validate();
        (void)(x * y);
    }, "isValid() && v.isValid() && length() == v.length()");
    // A dense operand has no valid mark, so the condition names only the sparse side and the
    // lengths.
    expectContractFailure([a] { (void)(a * CON_Vector_t<double>(4, 1.0)); }, "isValid() && length() == v.length()");
}

TEST(SparseMatrix, ContractViolationsNameTheirConditions)
{
    // Both inserts name the first index past the edge, column 3 of 3 and then row 2 of 2, to pin
    // the strict comparison.
    expectContractFailure([] { CON_SparseMatrix_t<double>(2, 3, 0).insert(0, 3, 1.0); },
                          "row < height() && column < length()");
    expectContractFailure([] { CON_SparseMatrix_t<double>(2, 3, 0).insert(2, 0, 1.0); },
                          "row < height() && column < length()");
    expectContractFailure([] { (void)CON_SparseMatrix_t<int>(2, 3, 0)[2]; }, "i<height()");
    expectContractFailure([] {
        CON_SparseMatrix_t<double> s(2, 3, 0), out;
        s.transpose(out);
    }, "isValid()");
    // A diagonal factor on the left scales rows, so it needs one element per row. Three elements
    // would fit the columns of this 2 x 3 matrix but not its 2 rows.
    expectContractFailure([] {
        CON_SparseMatrix_t<double> s(2, 3, 0);
        s.validate();
        s.multiplyLeftDiagonal(CON_Vector_t<double>(3, 1.0));
    }, "isValid() && v.length() == height()");
    // Multiplying by the transpose pairs rows of A with rows of B, so both need the same number of
    // columns; here they have 4 and 3.
    expectContractFailure([] {
        CON_SparseMatrix_t<double> s(2, 3, 0);
        s.validate();
        CON_Matrix_t<double> a(2, 4, 1.0), r;
        CON_SparseMatrix_t<double>::A_BT(a, s, r);
    }, "B.isValid() && A.length() == B.length()");
}

TEST(SparseMatrix, AATOfTwoRowsPrintsOnceAndIsValid)
{
    // The product writes to standard output, so the child's output can be compared as a whole. A
    // failed expectation inside the child would not reach this process, which is why a wrong
    // result is reported as exit status 3. By hand, the rows (1, 0, 2) and (0, 0, 3) give 1 + 4 =
    // 5, 2 * 3 = 6 and 9, and the 6 is stored on both sides of the diagonal.
    ChildOutcome outcome = runInChild([] {
        const CON_SparseMatrix_t<double> s = fromRows(3, {{{0, 1.0}, {2, 2.0}}, {{2, 3.0}}});
        CON_SparseMatrix_t<double> out;
        s.A_AT(out);
        if (!out.isValid() || rowsOf(out) != std::vector<Entries>{{{0, 5.0}, {1, 6.0}}, {{0, 6.0}, {1, 9.0}}})
            std::exit(3);
    });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.out, "jo \n");
}

TEST(SparseMatrix, AATStoresNoEntryForRowsWithoutCommonPositions)
{
    const CON_SparseMatrix_t<double> s = fromRows(4, {{{0, 2.0}}, {{1, 3.0}, {3, 1.0}}, {}});
    CON_SparseMatrix_t<double> out;
    // A_AT() prints while it works; capturing keeps that out of the test log.
    testing::internal::CaptureStdout();
    s.A_AT(out);
    testing::internal::GetCapturedStdout();
    // Rows 0 and 1 share no position, so no zero is stored for the pair. Row 1 gives 9 + 1 = 10 on
    // the diagonal, and the empty row gets no diagonal entry at all.
    EXPECT_EQ(rowsOf(out), (std::vector<Entries>{{{0, 4.0}}, {{1, 10.0}}, {}}));
}

TEST(SparseMatrix, AATEqualsTheRowPairDotProductsBitForBit)
{
    // The fixed seed repeats the same matrix on each run with the same standard library. Adding or
    // reordering draws changes every later entry.
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> normal(0.0, 1.0);
    const unsigned rows = 60, columns = 80;
    CON_SparseMatrix_t<double> s(rows, columns, 7);
    // About 12 percent of the cells are filled, some 10 of 80 in a row. The entries mix exact ones
    // with values scaled by 1000, so that a different order of summation can show in the last
    // bits.
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c)
            if (u(gen) < 0.12) s.insert(r, c, u(gen) < 0.2 ? 1.0 : normal(gen) * 1e3);
    ASSERT_TRUE(s.validate());
    CON_SparseMatrix_t<double> out;
    testing::internal::CaptureStdout();
    s.A_AT(out);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(out.isValid());
    CON_Matrix_t<double> dense;
    out.full(dense);
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < rows; ++c) {
            // The row with the higher index is the left operand in both branches, so the two
            // mirrored cells are compared with one and the same product. The comparison has no
            // tolerance: a change in how A_AT() accumulates its sums can fail here while still
            // being numerically sound.
            const double pairwise = c >= r ? s[c] * s[r] : s[r] * s[c];
            EXPECT_EQ(dense[int(r)][int(c)], pairwise) << r << "," << c;
        }
}

TEST(SparseMatrix, TransposeTwiceGivesBackTheEntries)
{
    const CON_SparseMatrix_t<double> s = fromRows(3, {{{0, 1.0}, {2, -2.0}}, {{1, 3.0}}});
    CON_SparseMatrix_t<double> t, back;
    s.transpose(t);
    EXPECT_EQ(t.height(), 3u);
    EXPECT_EQ(t.length(), 2u);
    EXPECT_TRUE(t.isValid());
    // Column 2 of the 2 x 3 source holds only -2 in row 0, so row 2 of the transpose holds -2 at
    // position 0.
    EXPECT_EQ(rowsOf(t), (std::vector<Entries>{{{0, 1.0}}, {{1, 3.0}}, {{0, -2.0}}}));
    t.transpose(back);
    EXPECT_EQ(rowsOf(back), rowsOf(s));
}

TEST(SparseMatrix, ScaledToZeroEntriesStayUntilATransposeDropsThem)
{
    CON_SparseMatrix_t<double> s = fromRows(2, {{{0, 1.0}, {1, 2.0}}, {{1, 3.0}}});
    CON_Vector_t<double> d(2, 1.0);
    d[0] = 0.0;
    // Row 0 is multiplied by 0 and row 1 by 1. Scaling changes the values in place and leaves the
    // positions alone, so the two zeros remain as entries and the matrix stays valid.
    s.multiplyLeftDiagonal(d);
    EXPECT_TRUE(s.isValid());
    EXPECT_EQ(entriesOf(s[0]), (Entries{{0, 0.0}, {1, 0.0}}));
    CON_SparseMatrix_t<double> t;
    s.transpose(t);
    // The number of stored entries can thus shrink in a transpose: the zeros from row 0 are gone
    // and only the 3 remains.
    EXPECT_EQ(rowsOf(t), (std::vector<Entries>{{}, {{1, 3.0}}}));
}

TEST(SparseMatrix, FullOfAnEmptyMatrixLeavesTheTargetAlone)
{
    CON_SparseMatrix_t<double> s;
    ASSERT_TRUE(s.validate());
    CON_Matrix_t<double> target(2, 2, 4.0);
    // The target is neither resized nor cleared for a 0 x 0 source, so a caller that reuses a
    // target has to expect its old contents.
    s.full(target);
    EXPECT_EQ(target.height(), 2u);
    EXPECT_EQ(target[1][1], 4.0);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Sanitizer allocators may stop the process on such a huge request instead of reporting a failed
// allocation, so the test is left out of those builds.
TEST(SparseMatrix, AllocationFailureThrowsCodeTwoAndClears)
{
    CON_SparseMatrix_t<double> s(2, 3, 0);
    try {
        s.allocate(0xffffffffu, 3);  // some 250 GB of row records
        FAIL() << "no Error";
    } catch (Error e) {
        EXPECT_EQ(e.code, 2u);
        EXPECT_EQ(e.What(), "Allocation failed!");
        EXPECT_EQ(e.Where(), "wqSparseMatrix::allocate()");
    }
    // The former 2 x 3 shape is lost too; after the error the matrix is empty and not restored.
    EXPECT_EQ(s.height(), 0u);
    EXPECT_EQ(s.length(), 0u);
}
#endif

namespace {

// Triplets are kept in file order, because the last of several inserts at one position decides its
// value. The dense matrices are lists of rows, found by name.
struct Fixture {
    std::vector<std::tuple<unsigned, unsigned, double>> inserts;
    unsigned rows = 0, columns = 0;
    std::map<std::string, std::vector<std::vector<double>>> dense;
};

// The file starts with a name, which is dropped, then the triplet count and the shape. That many
// row, column and value triplets follow, and then the dense blocks.
Fixture readFixture(const std::string& path)
{
    Fixture f;
    std::ifstream in(path);
    std::string name;
    size_t count;
    in >> name >> count >> f.rows >> f.columns;
    for (size_t i = 0; i < count; ++i) {
        unsigned r, c;
        double v;
        in >> r >> c >> v;
        f.inserts.emplace_back(r, c, v);
    }
    unsigned h, w;
    // Each block has a name, its height and width, and then height times width numbers row by row.
    // The loop ends when no further block header can be read.
    while (in >> name >> h >> w) {
        auto& m = f.dense[name];
        m.assign(h, std::vector<double>(w));
        for (auto& row : m)
            for (double& x : row) in >> x;
    }
    return f;
}

// The tolerance is absolute and leaves room for another order of summation. At least one expected
// row is needed, as the width is taken from the first. A shape mismatch ends this helper but not
// the calling test.
void expectNear(const CON_Matrix_t<double>& got, const std::vector<std::vector<double>>& expected)
{
    ASSERT_EQ(got.height(), expected.size());
    ASSERT_EQ(got.length(), expected[0].size());
    for (unsigned i = 0; i < got.height(); ++i)
        for (unsigned j = 0; j < got.length(); ++j) EXPECT_NEAR(got[int(i)][int(j)], expected[i][j], 1e-12) << i << "," << j;
}

}  // namespace

TEST(SparseMatrix, ProductsAndTransposeMatchNumpy)
{
    const Fixture f = readFixture("data/sparse_products.txt");
    ASSERT_EQ(f.dense.size(), 4u);
    CON_SparseMatrix_t<double> s(f.rows, f.columns, 7);
    // Inserts are replayed in file order before the single validation.
    for (auto [r, c, v] : f.inserts) s.insert(r, c, v);
    ASSERT_TRUE(s.validate());

    CON_SparseMatrix_t<double> t, sst;
    CON_Matrix_t<double> dense;
    s.transpose(t);
    // The same dense matrix receives the transpose and later the product, so full() has to give it
    // the shape of each source.
    t.full(dense);
    expectNear(dense, f.dense.at("ST"));

    testing::internal::CaptureStdout();
    s.A_AT(sst);
    testing::internal::GetCapturedStdout();
    sst.full(dense);
    expectNear(dense, f.dense.at("SST"));

    const auto& a = f.dense.at("A");
    CON_Matrix_t<double> A(long(a.size()), long(a[0].size()), 0.0), R;
    for (unsigned i = 0; i < a.size(); ++i)
        for (unsigned j = 0; j < a[0].size(); ++j) A[int(i)][int(j)] = a[i][j];
    // The result is A times the transpose of s, so A needs as many columns as s, and R gets one
    // column per row of s.
    CON_SparseMatrix_t<double>::A_BT(A, s, R);
    expectNear(R, f.dense.at("AST"));
}
