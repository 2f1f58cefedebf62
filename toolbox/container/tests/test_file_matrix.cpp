// File-backed matrix: the temporary backing file, the held row, and the .mat/.bin pair.
#include "toolbox/container/CON_FileMatrix_t.h"

#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <vector>

namespace {

// Takes the file as raw doubles in the machine's own byte order. The integer division drops a
// trailing part of a value, so 20 bytes give 2 values and the copy never reads past the bytes.
std::vector<double> valuesOf(const std::string& path)
{
    const std::string bytes = readBytes(path);
    std::vector<double> values(bytes.size() / sizeof(double));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

// Counts the entries that do not start with a dot, which leaves out "." and "..". The descriptor
// opendir itself holds is in the count, so only the difference between two calls means anything.
int openDescriptors()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

}  // namespace

TEST(FileMatrix, NamingWritesTheHeaderLinesAndTheRawRows)
{
    TempFolder dir;
    CON_FileMatrix_t<double> m(1.5, 2, 3);
    ASSERT_TRUE(m.setFilename(dir / "out"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mat"));  // named, not yet committed
    ASSERT_TRUE(m.commitFiles());
    // Bytes is the size of one element, 8 for double, not the size of the data file, which is 2 *
    // 3 * 8 = 48 bytes here.
    EXPECT_EQ(readBytes(dir / "out.mat"), "Rows:\t2\nCols:\t3\nBytes:\t8\nFileMatrix:\tout.bin\n");
    EXPECT_EQ(valuesOf(dir / "out.bin"), std::vector<double>(6, 1.5));

    std::filesystem::create_directory(dir / "results");
    CON_FileMatrix_t<double> r(0.0, 1, 2);
    ASSERT_TRUE(r.setFilename(dir / "results/tm") && r.commitFiles());
    // The header names the data file without its folder, so "results/tm" gives "tm.bin" and the
    // reader has to look beside the header.
    EXPECT_NE(readBytes(dir / "results/tm.mat").find("FileMatrix:\ttm.bin\n"), std::string::npos);
    // r is still alive here, so a committed pair must be readable before its writer is destroyed.
    CON_FileMatrix_t<double> reopened(dir / "results/tm");
    EXPECT_EQ(reopened.getRows(), 1);
    EXPECT_EQ(reopened.getCols(), 2);
}

TEST(FileMatrix, RowsWrittenThroughTheHeldRowReachTheDataFile)
{
    TempFolder dir;
    {
        CON_FileMatrix_t<double> m(0.0, 3, 2);
        double* row = m[1];
        row[0] = 10;
        row[1] = 11;
        EXPECT_EQ(m[1], row);  // the held row again: no file access, same buffer
        // Asking for row 0 gives up row 1, so 10 and 11 have to be stored by now. The pointer is
        // fetched anew because the earlier one was for row 1.
        row = m[0];
        row[0] = 1;
        row[1] = 2;
        // Row 0 is still the held row, so naming and committing must also store 1 and 2, which no
        // later row access has pushed out.
        ASSERT_TRUE(m.setFilename(dir / "m") && m.commitFiles());
        EXPECT_EQ(valuesOf(dir / "m.bin"), (std::vector<double>{1, 2, 10, 11, 0, 0}));
        // Writing on after naming goes to the data file, the held row when it is left.
        m[2][1] = 21;
        EXPECT_EQ(m[1][0], 10);
    }
    // Read after the scope has ended, when the matrix is gone. The 21 from row 2, column 1 sits at
    // 2 * 2 + 1 = 5.
    EXPECT_EQ(valuesOf(dir / "m.bin"), (std::vector<double>{1, 2, 10, 11, 0, 21}));
    CON_FileMatrix_t<double> again(dir / "m");
    ASSERT_EQ(again.getRows(), 3);
    EXPECT_EQ(again[2][1], 21);
    EXPECT_EQ(again[0][1], 2);
}

TEST(FileMatrix, AnUnnamedMatrixLeavesNothingBehind)
{
    TempFolder dir;
    const int before = openDescriptors();
    {
        CON_FileMatrix_t<double> m(2.0, 5, 4);
        // An unnamed matrix costs exactly one descriptor, that of its temporary file, and must
        // give it back on destruction.
        EXPECT_EQ(openDescriptors(), before + 1);
        // There is no header to append to before setFilename, so the call reports false.
        EXPECT_FALSE(m.appendHeaderfile("Checksum: 1"));
        m[4][3] = 7;
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(FileMatrix, AppendedLinesFollowTheHeaderAndThePairStillOpens)
{
    TempFolder dir;
    CON_FileMatrix_t<double> m(3.0, 2, 2);
    ASSERT_TRUE(m.setFilename(dir / "a"));
    // Appending is allowed between naming and committing. The text is passed without a line end,
    // and the header file below shows one added after each line.
    EXPECT_TRUE(m.appendHeaderfile("DipoleModel: Venant"));
    EXPECT_TRUE(m.appendHeaderfile("Sensors: 2"));
    ASSERT_TRUE(m.commitFiles());
    EXPECT_EQ(readBytes(dir / "a.mat"),
              "Rows:\t2\nCols:\t2\nBytes:\t8\nFileMatrix:\ta.bin\nDipoleModel: Venant\nSensors: 2\n");
    CON_FileMatrix_t<double> again(dir / "a");
    EXPECT_EQ(again.getRows(), 2);
    EXPECT_EQ(again[1][1], 3.0);
}

// The second matrix differs from the first in shape and values (72 bytes of 2.0 against 32 bytes
// of 1.0), so any early write to the named pair would show. It goes out of scope without
// commitFiles, which must discard its data and its appended line.
TEST(FileMatrix, APairNamedButNotCommittedLeavesTheOldPairWhole)
{
    TempFolder dir;
    {
        CON_FileMatrix_t<double> old(1.0, 2, 2);
        ASSERT_TRUE(old.setFilename(dir / "tm") && old.commitFiles());
    }
    const std::string header = readBytes(dir / "tm.mat"), data = readBytes(dir / "tm.bin");
    {
        CON_FileMatrix_t<double> m(2.0, 3, 3);
        ASSERT_TRUE(m.setFilename(dir / "tm"));
        EXPECT_TRUE(m.appendHeaderfile("Sensors: 3"));
    }
    EXPECT_EQ(readBytes(dir / "tm.mat"), header);
    EXPECT_EQ(readBytes(dir / "tm.bin"), data);
    // Exactly the two old files may remain; a third entry would be a working file left beside the
    // pair.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2);
}

TEST(FileMatrix, UnacceptablePairsGiveAnEmptyMatrix)
{
    TempFolder dir;
    const std::string twoByTwo(32, '\0');
    // rows is the expected height, and 0 means the pair is refused. A 2 x 2 matrix of doubles
    // needs 2 * 2 * 8 = 32 data bytes: 40 is accepted, 24 is not. In the last two entries the row
    // count does not fit a 64-bit long, and 4000000000000000000 columns do fit but overflow once
    // multiplied by 8.
    const struct {
        const char* header;
        size_t dataBytes;
        long rows;
    } cases[] = {
        {"Rows:\t2\nCols:\t2\nBytes:\t8\nFileMatrix:\tp.bin\n", 32, 2},
        {"Rows: 2\nCols:   2\nBytes:\t8\nFileMatrix: p.bin\nextra\n", 40, 2},  // blanks match tabs; longer file
        {"Rows:\t2\nCols:\t2\nBytes:\t4\nFileMatrix:\tp.bin\n", 32, 0},
        {"Rows:\t2\nCols:\t2\nBytes:\t8\nFileMatrix:\tq.bin\n", 32, 0},
        {"Rows:\t2\nCols:\t2\nBytes:\t8\n", 32, 0},
        {"Cols:\t2\nRows:\t2\nBytes:\t8\nFileMatrix:\tp.bin\n", 32, 0},
        {"Rows:\t2\nCols:\t2\nBytes:\t8\nFileMatrix:\tp.bin\n", 24, 0},  // data file short
        {"Rows:\t-2\nCols:\t2\nBytes:\t8\nFileMatrix:\tp.bin\n", 32, 0},
        {"Rows:\t99999999999999999999\nCols:\t2\nBytes:\t8\nFileMatrix:\tp.bin\n", 32, 0},
        {"Rows:\t1\nCols:\t4000000000000000000\nBytes:\t8\nFileMatrix:\tp.bin\n", 32, 0},
    };
    for (const auto& c : cases) {
        writeBytes(dir / "p.mat", c.header);
        writeBytes(dir / "p.bin", std::string(c.dataBytes, '\0'));
        CON_FileMatrix_t<double> m(dir / "p");
        EXPECT_EQ(m.getRows(), c.rows) << c.header;
        if (c.rows == 0) {
            EXPECT_EQ(m.getCols(), 0);
            // An empty matrix returns a null row for index 0, whereas a bad index on a filled one
            // aborts, as the last test shows.
            EXPECT_EQ(m[0], nullptr);
            EXPECT_FALSE(m.setFilename(dir / "never"));
            EXPECT_FALSE(std::filesystem::exists(dir / "never.mat"));
        }
    }
    CON_FileMatrix_t<double> missing(dir / "nothing-here");
    EXPECT_EQ(missing.getRows(), 0);
}

// The matrix is opened on the very file it is then told to write. Emptying the target before its
// rows are read would lose them, so the old data must stay readable until the new file is
// complete.
TEST(FileMatrix, NamingAfterItsOwnDataFileKeepsTheRows)
{
    TempFolder dir;
    {
        CON_FileMatrix_t<double> m(4.0, 3, 2);
        m[1][0] = 8;
        ASSERT_TRUE(m.setFilename(dir / "self") && m.commitFiles());
    }
    CON_FileMatrix_t<double> m(dir / "self");
    m[2][1] = 9;
    ASSERT_TRUE(m.setFilename(dir / "self") && m.commitFiles());
    // The same file under another spelling: comparing the path strings would not reveal that
    // source and target are one.
    ASSERT_TRUE(m.setFilename(dir.path() + "/./self") && m.commitFiles());
    EXPECT_EQ(valuesOf(dir / "self.bin"), (std::vector<double>{4, 4, 8, 4, 4, 9}));
    EXPECT_EQ(m[1][0], 8);
}

TEST(FileMatrix, FailedWritesAreReportedAndTheRowIndexIsChecked)
{
    TempFolder dir;
    CON_FileMatrix_t<double> m(1.0, 4, 3);
    EXPECT_FALSE(m.setFilename(dir / "no/such/folder/x"));
    EXPECT_EQ(m[3][2], 1.0);  // still on its temporary file
    // The file size limit holds for the whole process, so it is lowered in a child. With SIGXFSZ
    // ignored, a write past the limit returns an error instead of killing the child.
    ChildOutcome limited = runInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        // Built before the limit is set, because its own 100 * 10 * 8 = 8000 bytes already exceed
        // 1000.
        CON_FileMatrix_t<double> big(1.0, 100, 10);
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        const bool named = big.setFilename(dir / "cut");
        // Exit code 0 needs both the refusal and a last row that still reads 1.0, so a failed
        // naming must not cost the matrix its data.
        std::exit(!named && big[99] && big[99][9] == 1.0 ? 0 : 1);
    });
    EXPECT_EQ(limited.exitStatus, 0);

    // The nearest indices outside 0 to 3, one on each side.
    for (long index : {-1L, 4L}) {
        ChildOutcome outcome = runInChild([&] { m[index]; });
        EXPECT_EQ(outcome.signal, SIGABRT) << index;
        EXPECT_NE(outcome.err.find("Assertion `i >= 0 && i < nn' failed."), std::string::npos) << outcome.err;
    }
}
