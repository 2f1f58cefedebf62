// Files written by the matrix file, the streams, the file matrix and the keyword
// engine's body files are read back by numpy, an independent reader, value for value.
#include "toolbox/container/CON_FileMatrix_t.h"
#include "toolbox/container/CON_MatrixOutStream_t.h"
#include "toolbox/fileio/FIL_IOEngine_c.h"

#include "testsupport/TempFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Cells stay distinct because the column count used here, 11, is far below 1000: cell (2, 3) is
// 2003.25, and a swapped or shifted cell would differ. The largest value, 36010.25, needs 18
// significant bits, so it survives the narrowing to float unchanged.
double valueAt(int i, int j) { return 1000.0 * i + j + 0.25; }

// A status of 0 needs both a working interpreter at this path and a successful import; the
// import's messages are discarded.
bool numpyAvailable()
{
    return std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
}

int check(const std::string& kind, const std::string& path, int rows, int columns)
{
    // The single quotes keep a path with spaces in one shell argument. The script path is
    // relative, so the test depends on its working directory.
    const std::string command = "/usr/bin/python3 data/check_with_numpy.py " + kind + " '" + path + "' " +
                                std::to_string(rows) + " " + std::to_string(columns);
    return std::system(command.c_str());
}

}  // namespace

TEST(IndependentReader, NumpyReadsEveryBinaryFormWithEqualValues)
{
    if (!numpyAvailable()) GTEST_SKIP() << "numpy for /usr/bin/python3 is not installed";
    TempFolder dir;
    const int rows = 37, columns = 11;
    CON_Matrix_t<double> m(rows, columns, 0.0);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) m[i][j] = valueAt(i, j);
    ASSERT_TRUE(m.save((dir / "saved.wqm").c_str()));
    EXPECT_EQ(check("wqm", dir / "saved.wqm", rows, columns), 0);

    CON_Vector_t<double> v(columns, 0.0);
    for (int j = 0; j < columns; ++j) v[j] = valueAt(0, j);
    ASSERT_TRUE(v.save((dir / "vector.wqm").c_str()));
    // A saved vector has to read back as a matrix of one row.
    EXPECT_EQ(check("wqm", dir / "vector.wqm", 1, columns), 0);

    {
        // The block destroys the stream before check() opens its file.
        CON_MatrixOutStream_t<double> out(5);
        out.open(dir / "stream.wqm", columns);
        for (int i = 0; i < rows; ++i) out.write(m[i]);
    }
    EXPECT_EQ(check("wqm", dir / "stream.wqm", rows, columns), 0);

    {
        CON_FileMatrix_t<double> fm(0.0, rows, columns);
        // Rows are filled last to first, so their order in the file has to come from the index and
        // not from the order of writing.
        for (int i = rows - 1; i >= 0; --i)
            for (int j = 0; j < columns; ++j) fm[i][j] = valueAt(i, j);
        ASSERT_TRUE(fm.setFilename(dir / "pair") && fm.commitFiles());
    }
    EXPECT_EQ(check("f8", dir / "pair.bin", rows, columns), 0);

    CON_Matrix_t<float> f(rows, columns, 0.0f);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) f[i][j] = static_cast<float>(valueAt(i, j));
    {
        FIL_IOEngine_c engine(dir / "model.txt");
        ASSERT_TRUE(engine.openToWrite());
        ASSERT_TRUE(engine.WriteItem("Matrix", "model.bin", f));
        ASSERT_TRUE(engine.commitWritten());
    }
    EXPECT_EQ(check("f4", dir / "model.bin", rows, columns), 0);
}
