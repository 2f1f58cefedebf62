/*
 * Pins down who owns a vector's storage and what happens to it on allocation, copy, hand-over,
 * move and assignment to a matrix row. Data pointers are compared to tell reused or taken-over
 * storage from a fresh copy, and values are then changed on one side to show that the other does
 * not follow. Calls that break a precondition run in a child process, since they abort.
 */
#include "toolbox/container/CON_Matrix_t.h"
#include "toolbox/container/CON_Vector_t.h"

#include "testsupport/RunInChild.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

void expectContractViolation(const std::function<void()>& body, const char* condition)
{
    ChildOutcome outcome = runInChild(body);
    EXPECT_FALSE(outcome.exited);
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_NE(outcome.err.find(std::string("Assertion `") + condition + "' failed."), std::string::npos)
        << outcome.err;
}

}  // namespace

TEST(Vector, AllocateZeroReleasesAndSameLengthReusesStorage)
{
    CON_Vector_t<double> v(5, 2.5);
    double* before = v.getdata();
    // The same length keeps the array but resets its contents, so 2.5 becomes 0 while older
    // pointers stay usable.
    v.allocate(5);
    EXPECT_EQ(v.getdata(), before);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], 0.0);

    v.allocate(0);
    EXPECT_EQ(v.length(), 0u);
    EXPECT_EQ(v.getdata(), nullptr);
    EXPECT_FALSE(v.owns_storage());
}

TEST(Vector, SizedConstructionFillsEveryElementAndLengthZeroIsEmpty)
{
    CON_Vector_t<int> filled(4, 7);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(filled[i], 7);
    CON_Vector_t<int> empty(0, 9);
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_FALSE(empty.exist());
}

TEST(Vector, AllocateOrClearWithNegativeLengthEmptiesWithoutDiagnostic)
{
    CON_Vector_t<float> v(3, 1.0f);
    // Unlike allocate(), which aborts on a negative length, this call treats it as a request for
    // an empty vector.
    v.allocate_or_clear(-3);
    EXPECT_EQ(v.length(), 0u);
    EXPECT_FALSE(v.exist());
}

TEST(Vector, NegativeLengthAndOutOfRangeIndexStopTheProcess)
{
    expectContractViolation([] { CON_Vector_t<double>().allocate(-3); }, "i >= 0");
    expectContractViolation([] { CON_Vector_t<double>(-1, 0.0); }, "i >= 0");
    // The two indices lie just outside the valid range 0 to 2, one on each side.
    for (int index : {-1, 3}) {
        expectContractViolation(
            [index] {
                CON_Vector_t<double> v(3, 1.0);
                v[index] = 2.0;
            },
            "i >= 0 && static_cast<unsigned>(i) < size");
    }
    CON_Vector_t<double> v(3, 1.0);
    v[2] = 4.0;
    EXPECT_EQ(v[2], 4.0);
}

TEST(Vector, CopiesOwnTheirStorageAndEmptyCopiesAreEmpty)
{
    CON_Vector_t<long> source(3, 11);
    CON_Vector_t<long> copy(source);
    EXPECT_NE(copy.getdata(), source.getdata());
    copy[0] = 1;
    EXPECT_EQ(source[0], 11);

    CON_Vector_t<long> empty, emptyCopy(empty);
    EXPECT_EQ(emptyCopy.length(), 0u);
    EXPECT_EQ(emptyCopy.getdata(), nullptr);
}

TEST(Vector, CopyOfRowViewDoesNotFollowTheMatrix)
{
    CON_Matrix_t<double> m(2, 3, 1.0);
    // m[1] refers to the matrix's own storage, but a vector constructed from it gets an array of
    // its own, so the write below stays local.
    CON_Vector_t<double> row(m[1]);
    EXPECT_TRUE(row.owns_storage());
    row[0] = 5.0;
    EXPECT_EQ(m[1][0], 1.0);
}

TEST(Vector, CopyOfHandOverSourceTakesItsStorage)
{
    auto* source = new CON_Vector_t<double>(4, 3.0);
    double* storage = source->getdata();
    // The mark turns the next copy into a transfer: target ends up with the very same array and
    // becomes responsible for releasing it.
    source->mark_handover();
    CON_Vector_t<double> target;
    target = *source;
    EXPECT_EQ(target.getdata(), storage);
    EXPECT_TRUE(target.owns_storage());
    delete source;  // does not release the handed-over storage
    EXPECT_EQ(target[3], 3.0);
}

TEST(Vector, CopyIntoRowViewGivesTheRowObjectNewStorage)
{
    CON_Matrix_t<double> m(2, 3, 1.0);
    CON_Vector_t<double> longer(5, 9.0);
    // Five elements do not fit a row of three, so the row object leaves the matrix's block for an
    // array of its own. From then on m[0] and getdata() show different data, and writes through
    // m[0] no longer reach the block.
    m[0] = longer;
    EXPECT_EQ(m[0].length(), 5u);
    EXPECT_EQ(m[0][4], 9.0);
    EXPECT_EQ(m.getdata()[0], 1.0);  // the matrix's block is unchanged
    m[0][0] = -1.0;
    EXPECT_EQ(m.getdata()[0], 1.0);
}

TEST(Vector, MoveTakesOwnedStorageWithoutCopying)
{
    CON_Vector_t<double> source(3, 2.0);
    double* storage = source.getdata();
    CON_Vector_t<double> target(std::move(source));
    EXPECT_EQ(target.getdata(), storage);
    EXPECT_EQ(source.length(), 0u);
}

TEST(SetVector, SameLengthKeepsSetsOtherLengthGivesEmptySets)
{
    CON_Vector_td<std::set<int>> sets;
    sets.allocate(2);
    sets[0].insert(4);
    sets[1].insert(7);
    // Sets survive an allocation of the same length, whereas the numeric vector above is reset to
    // zeros.
    sets.allocate(2);
    EXPECT_EQ(sets[0].count(4), 1u);

    CON_Vector_td<std::set<int>> copy(sets);
    copy[1].insert(8);
    EXPECT_EQ(sets[1].size(), 1u);

    // Changing the length discards the old sets, even those whose index still exists.
    sets.allocate(3);
    ASSERT_EQ(sets.length(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(sets[i].empty());
}
