// Sample intervals: arithmetic and inclusion near the unbounded end, and the cut of a
// data matrix to the interval's columns.
#include "toolbox/fileio/DAT_IndexInterval_c.h"
#include "testsupport/RunInChild.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Checks DAT_Interval_t, whose bounds are both inclusive, and the cut of a matrix to an interval
// of sample numbers. Tables of cases drive the shift, size and restriction tests, and each row
// carries its expected result. The matrix cases read cells made by numbered(), so a wrong column
// shows up as a wrong value. Calls that end the process run in a child, which hands back exit
// status and error text.
const long inf = DAT_Interval_t<long>::inf;

CON_Matrix_t<double> numbered(int rows, int columns)
{
    // Each cell tells its own place: row 1, column 10 holds 1010. Values stay unique up to 1000
    // columns.
    CON_Matrix_t<double> m(rows, columns, 0.0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) m[r][c] = 1000 * r + c;
    return m;
}

}  // namespace

TEST(SampleInterval, ShiftsKeepUnboundedEnds)
{
    struct Case {
        long first, last, shift, first2, last2;
    };
    // A bound at or past inf stays put, and one that a shift carries past inf is held there: inf -
    // 3 shifted by 10 gives inf, not inf + 7. The empty 0..-1 must not move either.
    const Case cases[] = {{3, 9, 5, 8, 14},          {0, inf, 10, 10, inf},      {-inf, 4, -2, -inf, 2},
                          {0, -1, 7, 0, -1},         {5, inf - 3, 10, 15, inf},  {-inf + 1, 0, -5, -inf, -5},
                          {inf + 2, inf + 2, -4, inf + 2, inf + 2}};
    for (const Case& c : cases) {
        DAT_Interval_t<long> shifted;
        DAT_Interval_t<long>(c.first, c.last).add(c.shift, shifted);
        EXPECT_EQ(shifted, DAT_Interval_t<long>(c.first2, c.last2)) << c.first << " " << c.last << " + " << c.shift;
        DAT_Interval_t<long> back(c.first2, c.last2);
        // Shifting back only restores the start when no bound was held at an end, so of these rows
        // just 3..9 shifted by 5 gets here.
        if (c.first2 == c.first + c.shift && c.last2 == c.last + c.shift) {
            back -= c.shift;
            EXPECT_EQ(back, DAT_Interval_t<long>(c.first, c.last));
        }
    }
}

TEST(SampleInterval, SizesAndInclusion)
{
    struct Case {
        long first, last, size;
    };
    const Case sizes[] = {{0, -1, 0}, {4, 4, 1}, {10, 19, 10}, {0, inf, inf}, {-inf, 3, inf}};
    for (const Case& c : sizes) EXPECT_EQ(DAT_Interval_t<long>(c.first, c.last).size(), c.size);

    const DAT_Interval_t<long> empty, window(10, 20), all(0, inf);
    EXPECT_TRUE(empty.subset(window));
    EXPECT_FALSE(window.subset(empty));
    EXPECT_TRUE(window.subset(all));
    EXPECT_TRUE(all.superset(window));
    // Overlap is not enough: 5 to 9 lie outside the window.
    EXPECT_FALSE(DAT_Interval_t<long>(5, 12).subset(window));

    DAT_Interval_t<long> cut(10, 20);
    // 21 follows directly on 20, so the two touch but share no element.
    cut.replaceByIntersection(DAT_Interval_t<long>(21, 30));
    EXPECT_TRUE(cut.empty());
    DAT_Interval_t<long> cover(10, 20);
    // The bounds of an empty interval must not count: a plain minimum with 0..-1 would pull the
    // start down to 0.
    cover.replaceBycovering(empty);
    EXPECT_EQ(cover, window);
    // The cover also takes in the gap from 21 to 24.
    cover.replaceBycovering(DAT_Interval_t<long>(25, 30));
    EXPECT_EQ(cover, DAT_Interval_t<long>(10, 30));
}

TEST(SampleInterval, DataRestriction)
{
    struct Case {
        long first, last;
        // True when the window covers all columns, so the source itself comes back instead of a
        // filled dest.
        bool returnsSource;
        int columns;       // of the result
        double firstValue;  // row 1, column 0 of the result
    };
    // A 2 x 100 matrix at offset 1000.
    const Case cases[] = {{1010, 1019, false, 10, 1010}, {900, 2000, true, 100, 1000}, {0, 999, false, 0, 0},
                          {1099, inf, false, 1, 1099},   {0, -1, false, 0, 0},          {1000, 1099, true, 100, 1000}};
    for (const Case& c : cases) {
        CON_Matrix_t<double> src = numbered(2, 100), dest = numbered(1, 1);
        const DAT_IndexInterval_c window(c.first, c.last);
        // Column c is sample 1000 + c, so 1010..1019 selects columns 10 to 19. Row 1 holds 1000 +
        // c too, which makes its values equal the sample numbers.
        const CON_Matrix_t<double>* result = window.dataRestrictionPtr(src, dest, 1000);
        EXPECT_EQ(result == &src, c.returnsSource) << window;
        EXPECT_EQ(result->length(), static_cast<unsigned>(c.columns)) << window;
        if (c.columns > 0) {
            EXPECT_EQ((*result)[1][0], c.firstValue) << window;
            EXPECT_EQ((*result)[1][c.columns - 1], c.firstValue + c.columns - 1) << window;
        }
        if (c.returnsSource) {
            EXPECT_EQ(dest.height(), 1u) << "dest untouched";
        }

        CON_Matrix_t<double> copied;
        // Unlike the pointer form, this one must fill its target even when the window covers the
        // whole source.
        window.dataRestriction(src, copied, 1000);
        EXPECT_EQ(copied.length(), static_cast<unsigned>(c.columns)) << window;
        if (c.columns > 0) {
            EXPECT_EQ(copied[1][0], c.firstValue);
        }
    }

    CON_Matrix_t<double> none, dest = numbered(1, 1);
    EXPECT_EQ(DAT_IndexInterval_c(0, 5).dataRestrictionPtr(none, dest, 0), &none);
    // An offset whose last column overflows holds no samples.
    CON_Matrix_t<double> src = numbered(1, 3);
    // The three columns would be samples LONG_MAX - 1, LONG_MAX and one past the range of long.
    // The result must be the emptied dest, not the source, although the window is unbounded.
    EXPECT_EQ(DAT_IndexInterval_c(0, inf).dataRestrictionPtr(src, dest, LONG_MAX - 1), &dest);
    EXPECT_EQ(dest.length(), 0u);
}

TEST(SampleInterval, SameMatrixTwiceEndsTheProcess)
{
    const ChildOutcome ptr = runInChild([] {
        CON_Matrix_t<double> m(1, 1, 0.0);
        DAT_IndexInterval_c().dataRestrictionPtr(m, m, 0);
    });
    EXPECT_EQ(ptr.exitStatus, 1);
    EXPECT_EQ(ptr.err, "\aFatal error in DAT_IndexInterval_c::dataRestrictionPtr():\n  src and dest must be different objects.\n");
    const ChildOutcome copy = runInChild([] {
        CON_Matrix_t<double> m(1, 1, 0.0);
        DAT_IndexInterval_c().dataRestriction(m, m, 0);
    });
    EXPECT_EQ(copy.exitStatus, 1);
    // The two messages differ in the method name, so each method has to report under its own.
    EXPECT_EQ(copy.err, "\aFatal error in DAT_IndexInterval_c::dataRestriction():\n  src and dest must be different objects.\n");
}
