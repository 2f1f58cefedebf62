/*
 * Exercises the in-memory matrix: how its shape changes, who owns its block, and which misuse
 * throws and which aborts. Most matrices are filled so that a value tells its own row and column,
 * which makes a wrong stride or offset visible. Ownership is checked by comparing block addresses
 * and by writing through one object and reading through another. Calls expected to abort run in a
 * child process, so the test program survives them. The last part reads the kernel's own mapping
 * table to see how large blocks are set up.
 */
#include "toolbox/container/CON_Block_t.h"
#include "toolbox/container/CON_Matrix_t.h"

#include "testsupport/RunInChild.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Element (i, j) is 10 * i + j, so 23 can only come from row 2, column 3. This is unambiguous up
// to ten columns.
CON_Matrix_t<double> numbered(int rows, int columns)
{
    CON_Matrix_t<double> m(rows, columns, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) m[i][j] = 10 * i + j;
    return m;
}

}  // namespace

TEST(Matrix, AllocateWithAZeroSizeKeepsShapeAndContents)
{
    CON_Matrix_t<double> m = numbered(3, 4);
    // allocate ignores a request with a zero size and keeps the old shape and values. A caller
    // that wants such a request to empty the matrix uses allocate_or_clear, as below.
    m.allocate(0, 5);
    EXPECT_EQ(m.height(), 3u);
    EXPECT_EQ(m.length(), 4u);
    EXPECT_EQ(m[2][3], 23.0);
    m.allocate_or_clear(0, 5);
    EXPECT_EQ(m.height(), 0u);
    EXPECT_FALSE(m.exist());
}

TEST(Matrix, OneNegativeSizeThrowsCodeThreeAndLeavesTheMatrix)
{
    for (auto shape : std::vector<std::pair<long, long>>{{-1, 5}, {5, -1}}) {
        CON_Matrix_t<double> m = numbered(2, 2);
        try {
            m.allocate(shape.first, shape.second);
            FAIL() << "no Error";
        } catch (Error e) {
            EXPECT_EQ(e.code, 3u);
            EXPECT_EQ(e.What(), "Wrong index!");
            EXPECT_EQ(e.Where(), "CON_Matrix_t::allocate()");
        }
        // The sizes are checked before the old block is given up, so a caught Error leaves a
        // usable matrix.
        EXPECT_EQ(m[1][1], 11.0);
    }
    EXPECT_THROW(CON_Matrix_t<float>(-2, 3, 0.0f), Error);
}

// 65536 * 65536 is 2^32, one more than 32 bits can count. 2^33 cut to 32 bits would be 0 and pass
// for a zero size, so the check has to come before any narrowing. As with a negative size, the old
// contents survive.
TEST(Matrix, AShapeBeyondThirtyTwoBitsIsAnAllocationErrorAndLeavesTheMatrix)
{
    // Sizes come from files: a shape the matrix cannot hold is an ordinary failure (code 2).
    for (auto shape : std::vector<std::pair<long, long>>{{65536, 65536}, {1, 1L << 33}, {1L << 33, 1}}) {
        CON_Matrix_t<double> m = numbered(2, 2);
        try {
            m.allocate(shape.first, shape.second);
            FAIL() << "no Error";
        } catch (const Error& e) {
            EXPECT_EQ(e.code, 2u);
            EXPECT_EQ(e.What(), "Memory could not be allocated.");
        }
        EXPECT_EQ(m[1][1], 11.0) << shape.first << " x " << shape.second;
    }
}

TEST(Matrix, BothSizesNegativeOrBadRowIndexStopTheProcess)
{
    ChildOutcome both = runInChild([] { CON_Matrix_t<int>().allocate(-1, -1); });
    EXPECT_EQ(both.signal, SIGABRT);
    EXPECT_NE(both.err.find("Assertion `i >= 0 || j >= 0' failed."), std::string::npos) << both.err;
    // The expected text has the signature in GCC's spelling, with "long int" and "[with T = int]".
    EXPECT_NE(both.err.find("CON_Matrix_t<T>::allocate(long int, long int) [with T = int]"), std::string::npos);

    ChildOutcome row = runInChild([] {
        CON_Matrix_t<int> m(2, 2, 0);
        m[2];
    });
    EXPECT_EQ(row.signal, SIGABRT);
}

TEST(Matrix, AllocateSameShapeReusesAndZeroesOtherShapeReplaces)
{
    CON_Matrix_t<double> m = numbered(3, 4);
    double* block = m.getdata();
    // Asking for the same shape keeps the address but clears the values, so allocate is no way to
    // resize and keep data.
    m.allocate(3, 4);
    EXPECT_EQ(m.getdata(), block);
    EXPECT_EQ(m[2][3], 0.0);

    CON_Matrix_t<double> other = numbered(4, 3);
    // 4 x 3 and 3 x 4 both hold 12 elements, so comparing element counts would not be enough to
    // decide on reuse; other[2][3] exists only in the new shape.
    other.allocate(3, 4);
    EXPECT_EQ(other.height(), 3u);
    EXPECT_EQ(other[2][3], 0.0);
}

TEST(Matrix, SizedConstructionWithAZeroSizeIsEmpty)
{
    CON_Matrix_t<bool> m(0, 4, true);
    EXPECT_EQ(m.height(), 0u);
    EXPECT_FALSE(m.exist());
}

TEST(Matrix, AssignAdoptsTheCallersBlock)
{
    std::vector<double> storage = {0, 1, 2, 3, 4, 5};
    {
        CON_Matrix_t<double> m;
        // The block is read row by row with the column count as stride, so m[1][0] is storage[1 *
        // 3 + 0]. The matrix does not free it, and the caller must keep it alive as long as the
        // matrix is used.
        m.assign(2, 3, storage.data());
        EXPECT_EQ(m[1][0], 3.0);
        m[1][0] = 30.0;
        EXPECT_FALSE(m.owns_storage());
    }
    EXPECT_EQ(storage[3], 30.0);  // written through, and still allocated after the matrix died
}

TEST(Matrix, ReducedViewShowsSelectedRowsAndAColumnWindow)
{
    CON_Matrix_t<double> full = numbered(3, 4);
    CON_Vector_t<bool> select(3, false);
    select[0] = true;
    select[2] = true;
    CON_Matrix_t<double> view;
    // Takes rows 0 and 2 and two columns from column 1 on, without copying. view[1][0] is
    // therefore full[2][1] = 21, and a write through the view changes full.
    view.assign_reduced(full, select, 1, 2);
    ASSERT_EQ(view.height(), 2u);
    ASSERT_EQ(view.length(), 2u);
    EXPECT_EQ(view[0][0], 1.0);
    EXPECT_EQ(view[0][1], 2.0);
    EXPECT_EQ(view[1][0], 21.0);
    EXPECT_EQ(view[1][1], 22.0);
    view[1][1] = -1.0;
    EXPECT_EQ(full[2][2], -1.0);

    // Copying a view yields a block of its own with just the 2 * 2 visible elements, cut off from
    // full.
    CON_Matrix_t<double> compact(view);
    EXPECT_TRUE(compact.owns_storage());
    EXPECT_EQ(compact.size_of_data(), 4u);
    compact[0][0] = 99.0;
    EXPECT_EQ(full[0][1], 1.0);
}

TEST(Matrix, ReducedViewWithEmptyOrAllFalseSelection)
{
    CON_Matrix_t<double> full = numbered(3, 4);
    CON_Matrix_t<double> copy;
    // An empty selection means no reduction at all: the result is a full copy, and the window of
    // one column is not applied.
    copy.assign_reduced(full, CON_Vector_t<bool>(), 0, 1);
    EXPECT_EQ(copy.height(), 3u);
    EXPECT_EQ(copy.length(), 4u);
    EXPECT_NE(copy.getdata(), full.getdata());
    EXPECT_EQ(copy[2][3], 23.0);

    CON_Matrix_t<double> none;
    // A selection of the right length with no row set is different from an empty one and gives an
    // empty matrix.
    none.assign_reduced(full, CON_Vector_t<bool>(3, false), 0, 1);
    EXPECT_EQ(none.height(), 0u);
    EXPECT_FALSE(none.exist());
}

TEST(Matrix, ReducedViewWithABadWindowStopsTheProcess)
{
    // In order: a selection of 2 flags for 3 rows, an offset equal to the 4 columns, a window of
    // no columns, and a window ending at 2 + 3 = 5, past the 4 columns.
    const struct {
        int selectLength;
        unsigned offset, samples;
    } cases[] = {{2, 0, 1}, {3, 4, 1}, {3, 0, 0}, {3, 2, 3}};
    for (const auto& c : cases) {
        ChildOutcome outcome = runInChild([&] {
            CON_Matrix_t<double> full(3, 4, 0.0), view;
            view.assign_reduced(full, CON_Vector_t<bool>(c.selectLength, true), c.offset, c.samples);
        });
        EXPECT_EQ(outcome.signal, SIGABRT) << c.selectLength << " " << c.offset << " " << c.samples;
    }
}

TEST(Matrix, CopyOfEmptyIsEmpty)
{
    CON_Matrix_t<int> empty;
    CON_Matrix_t<int> copy(empty);
    EXPECT_EQ(copy.height(), 0u);
    EXPECT_FALSE(copy.exist());
}

TEST(Matrix, HandOverSourceGivesItsBlockToTheCopy)
{
    auto* source = new CON_Matrix_t<double>(numbered(2, 3));
    double* block = source->getdata();
    // From here on a copy takes the block instead of duplicating it. The source may then be
    // deleted before the target is read, so it must no longer free the block.
    source->mark_handover();
    CON_Matrix_t<double> target;
    target = *source;
    EXPECT_EQ(target.getdata(), block);
    EXPECT_TRUE(target.owns_storage());
    delete source;
    EXPECT_EQ(target[1][2], 12.0);
}

TEST(Matrix, MoveOfAnOwningMatrixTakesTheBlock)
{
    CON_Matrix_t<double> source = numbered(2, 2);
    double* block = source.getdata();
    CON_Matrix_t<double> target;
    target = std::move(source);
    EXPECT_EQ(target.getdata(), block);
    EXPECT_EQ(target[1][1], 11.0);
    EXPECT_FALSE(source.exist());
}

TEST(Matrix, CopyIntoABlockLayerGivesTheLayerItsOwnStorage)
{
    CON_Block_t<double> block(2, 2, 3, 0.0);
    // The layer does not write into the block's common storage but gets separate storage. Element
    // 2 * 3 + 5 = 11, where layer 1 kept its (1, 2), therefore still reads 0, and getdata() of the
    // block no longer shows that layer.
    block[1] = numbered(2, 3);
    EXPECT_EQ(block[1][1][2], 12.0);
    EXPECT_EQ(block.getdata()[2 * 3 + 5], 0.0);
}

TEST(Matrix, RowDataIsTheRowInTheBlock)
{
    CON_Matrix_t<float> m(3, 2, 0.0f);
    m.rowdata(2)[1] = 4.0f;
    EXPECT_EQ(m[2][1], 4.0f);
    EXPECT_EQ(m.getdata() + 5, m.rowdata(2) + 1);
}

namespace {

/// The VmFlags line of the mapping of /proc/self/smaps that holds address.
std::string mappingFlags(const void* address)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto a = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t begin = 0, end = 0;
        // A mapping starts with a line such as "begin-end perms ...", where a blank comes before
        // the first colon, while its detail lines have the colon first. The end address is
        // exclusive.
        if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2 && line.find(':') > line.find(' '))
            inside = begin <= a && a < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    // Reached when no mapping holds the address or it has no VmFlags line; a search for a flag in
    // it then fails.
    return "";
}

}  // namespace

// Large blocks are advised for huge pages (one fault per 2 MiB instead of per 4 KiB); the
// storage stays zeroed and copies stay exact.
TEST(MatrixStorage, LargeBlocksAreAdvisedForHugePagesAndStayZeroed)
{
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "no transparent huge pages on this kernel";
    CON_Matrix_t<double> big(1024, 1024, 0.0);  // 8 MiB
    const double* first = big.rowdata(0);
    // 600 * 1024 doubles are about 4.7 MiB into the 8 MiB block, far from both ends, where
    // alignment could leave an unadvised part. "hg" is the kernel's mark for memory advised for
    // huge pages.
    EXPECT_NE(mappingFlags(first + 600 * 1024).find(" hg"), std::string::npos);
    EXPECT_EQ(big[1023][1023], 0.0);
    big[512][7] = 3.5;
    const CON_Matrix_t<double> copy(big);
    EXPECT_EQ(copy[512][7], 3.5);
    EXPECT_NE(mappingFlags(copy.rowdata(0) + 600 * 1024).find(" hg"), std::string::npos);

    CON_Matrix_t<double> small(8, 8, 0.0);  // below the threshold: plain storage
    EXPECT_EQ(small[7][7], 0.0);
}
