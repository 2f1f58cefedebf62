// Buffered row-wise output and input streams of wqMatrix files.
#include "toolbox/container/CON_MatrixInStream_t.h"
#include "toolbox/container/CON_MatrixOutStream_t.h"
#include "toolbox/utilities/UTI_ByteOrder_c.h"

#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>

namespace {

// Returns the row count at offset 4, read in host order, or -1 when the file is shorter than the
// 12-byte header; 0 therefore means a header that really says zero rows.
int32_t headerRows(const std::string& path)
{
    const std::string bytes = readBytes(path);
    int32_t rows = -1;
    if (bytes.size() >= 12) std::memcpy(&rows, bytes.data() + 4, 4);
    return rows;
}

// With fewer than 1000 columns each value names its own place: 2001 is row 2, column 1. A row or
// column mix-up is then visible in the number itself.
CON_Vector_t<double> rowOf(int i, int columns)
{
    CON_Vector_t<double> v(columns, 0.0);
    for (int j = 0; j < columns; ++j) v[j] = 1000.0 * i + j;
    return v;
}

/// The state text with the values of the address lines replaced by ADDR.
std::string maskAddresses(const std::string& text)
{
    // The trailing space keeps the keys apart: "buf " matches neither the "buffer" nor the
    // "bufEnd" line, nor "bufBaseFilePos".
    static const char* const keys[] = {"(void*)f ", "buffer ", "buf ", "bgn ", "end ", "bufEnd "};
    std::istringstream lines(text);
    std::string line, masked;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of('\t');
        // Lines containing NULL stay as they are, so the masked text still shows whether a pointer
        // was set.
        for (const char* key : keys)
            if (start != std::string::npos && line.compare(start, std::strlen(key), key) == 0 &&
                line.find("NULL") == std::string::npos)
                line = line.substr(0, line.find("= ") + 2) + "ADDR";
        masked += line + "\n";
    }
    return masked;
}

/// A file of rows x columns with element (i, j) = 1000 i + j.
void writeNumbered(const std::string& path, int rows, int columns)
{
    // Up to 1000 rows fit the buffer, so for the small files made here both the rows and the final
    // row count depend on the close below.
    CON_MatrixOutStream_t<double> out(1000);
    out.open(path, columns);
    for (int i = 0; i < rows; ++i) out.write(rowOf(i, columns));
    out.close();
}

}  // namespace

TEST(MatrixOutStream, OpenAndCloseWithoutRowsLeavesAnEmptyHeader)
{
    TempFolder dir;
    CON_MatrixOutStream_t<double> out(1000);
    out.open(dir / "e.wqm", 3);
    // The stream's failure test is operator!, so "not failed" is written as a negated negation
    // here and in the other tests.
    ASSERT_FALSE(!out);
    out.close();
    // The header is complete without any row: 0 rows, but the 3 columns given to open are kept.
    // Its last 10 bytes need an explicit length because of the zeros.
    EXPECT_EQ(readBytes(dir / "e.wqm"),
              std::string("d") + UTI_ByteOrder_c::get_host_byte_order() + std::string("\4\x08\0\0\0\0\3\0\0\0", 10));
}

TEST(MatrixOutStream, HeaderCountStaysZeroUntilFlushWhileFullBuffersGoToDisk)
{
    TempFolder dir;
    const std::string path = dir / "rows.wqm";
    const int columns = 2;
    // The rows go to the new file under its temporary name; the file takes its own name
    // at close.
    const auto pending = [&] {
        // The temporary file is found by its prefix, a dot and the final name followed by another
        // dot; what comes after that is not assumed.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename().string().rfind(".rows.wqm.", 0) == 0) return entry.path().string();
        // No match gives an empty path, so a file missing from the folder shows up as a wrong size
        // or row count in the checks.
        return std::string();
    };
    const auto size = [&] { return readBytes(pending()).size(); };
    {
        CON_MatrixOutStream_t<double> out(1);
        // Replaces the buffer of one row requested in the constructor, before open and before any
        // row is written.
        out.set_buffer_size(1000);
        out.open(path, columns);
        for (int i = 0; i < 2500; ++i) {
            out.write(rowOf(i, columns));
            // After i = 999 the buffer holds exactly 1000 rows and the disk only the header. A
            // full buffer is written when the next row needs room, so i = 1000 brings the file to
            // 12 + 1000 * 2 * 8 = 16012 bytes, and i = 2000 to 32012.
            if (i == 999) {
                EXPECT_EQ(size(), 12u);
            } else if (i == 1000) {
                EXPECT_EQ(size(), 12u + 1000 * columns * 8);
            } else if (i == 2000) {
                EXPECT_EQ(size(), 12u + 2000 * columns * 8);
            }
        }
        // 2000 rows are on disk by now, yet the count in the file still says 0; it is brought up
        // to date only by a flush or close.
        EXPECT_EQ(headerRows(pending()), 0);
        EXPECT_FALSE(std::filesystem::exists(path));
        // The position and the header in memory count buffered rows too: 2000 on disk plus 500
        // waiting.
        EXPECT_EQ(out.tell(), 2500);
        EXPECT_EQ(out.get_header().get_numberOfRows(), 2500);
    }  // the destructor flushes and closes
    EXPECT_EQ(readBytes(path).size(), 12u + 2500 * columns * 8);
    EXPECT_EQ(headerRows(path), 2500);
    CON_MatrixInStream_t<double> in(path, 1000);
    // File rows become matrix columns, so the matrix needs the file's column count as its height
    // and one column per row to be read.
    CON_Matrix_t<double> M(columns, 2500, 0.0);
    // A last column of -1 stands for the last one of the matrix, here 2499.
    EXPECT_EQ(in.read_and_transpose(M, 0, -1), 2500);
    // The chosen rows lie on both sides of the first buffer change and at the two ends, where a
    // lost or repeated row would shift the values.
    for (int i : {0, 999, 1000, 2499}) EXPECT_EQ(M[1][i], 1000.0 * i + 1);
}

TEST(MatrixOutStream, AppendingContinuesAfterTheLastRow)
{
    TempFolder dir;
    const std::string path = dir / "a.wqm";
    writeNumbered(path, 4, 2);
    CON_MatrixOutStream_t<double> out(1000);
    // -1 opens an existing file for appending and takes the column count from its header; the
    // position then starts behind the four rows already there.
    out.open(path, -1);
    ASSERT_FALSE(!out);
    EXPECT_EQ(out.tell(), 4);
    out.write(rowOf(4, 2));
    out.write(rowOf(5, 2));
    out.close();
    EXPECT_EQ(headerRows(path), 6);
    // With a buffer of three rows the six rows cannot be read in one filling, so the read has to
    // refill in the middle.
    CON_MatrixInStream_t<double> in(path, 3);
    CON_Matrix_t<double> M(2, 6, 0.0);
    EXPECT_EQ(in.read_and_transpose(M, 0, 5), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(M[0][i], 1000.0 * i);
}

TEST(MatrixOutStream, WriteTransposedTakesColumnRangesAndSingleValues)
{
    TempFolder dir;
    CON_Matrix_t<double> M(3, 4, 0.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) M[r][c] = 10 * r + c;
    // A buffer of two rows makes the ranges below cross buffer boundaries.
    CON_MatrixOutStream_t<double> out(2);
    out.open(dir / "t.wqm", 3);
    // A range whose end lies one before its start is empty: nothing is written and no error is
    // raised.
    out.write_transposed(M, 1, 0);
    EXPECT_EQ(out.tell(), 0);
    // Columns 0 to 3 become file rows 0 to 3, and the next call adds columns 2 and 3 again as rows
    // 4 and 5, which gives the order table used below.
    out.write_transposed(M, 0, -1);
    out.write_transposed(M, 2, 3);
    EXPECT_EQ(out.tell(), 6);
    out.close();
    CON_MatrixInStream_t<double> in(dir / "t.wqm", 1000);
    CON_Matrix_t<double> back(3, 6, 0.0);
    ASSERT_EQ(in.read_and_transpose(back, 0, -1), 6);
    const int order[] = {0, 1, 2, 3, 2, 3};
    for (int k = 0; k < 6; ++k)
        for (int r = 0; r < 3; ++r) EXPECT_EQ(back[r][k], M[r][order[k]]);

    CON_MatrixOutStream_t<double> single(1000);
    single.open(dir / "s.wqm", 1);
    // Writing single values needs a stream of exactly one column, where each value is a row of its
    // own.
    for (double x : {1.5, 2.5, 3.5}) single.write(x);
    single.close();
    CON_Vector_t<double> v;
    // The file is 3 x 1, a column shape, which the vector load accepts just like a single row.
    ASSERT_TRUE(v.load((dir / "s.wqm").c_str()));
    EXPECT_EQ(v.length(), 3u);
    EXPECT_EQ(v[2], 3.5);
}

TEST(MatrixInStream, SeekClampsAndReadsStopAtTheEnd)
{
    TempFolder dir;
    const std::string path = dir / "r.wqm";
    writeNumbered(path, 7, 3);
    CON_MatrixInStream_t<double> in(path, 2);
    CON_Matrix_t<double> M(3, 5, -1.0);
    // A negative target is clamped to row 0 and does not fail the stream.
    in.seek(-5);
    EXPECT_EQ(in.tell(), 0);
    // Forward inside and beyond the buffered window, and back again.
    for (int start : {1, 2, 5, 0, 3}) {
        in.seek(start);
        // Only matrix column 0 is filled, so columns 1 to 4 keep their -1 for the check after the
        // next read.
        ASSERT_EQ(in.read_and_transpose(M, 0, 0), 1) << start;
        // Column 2 of the row is compared: for start 5 that is 5002, which no other row contains.
        EXPECT_EQ(M[2][0], 1000.0 * start + 2) << start;
        EXPECT_EQ(in.tell(), start + 1);
    }
    in.seek(5);
    // Five columns are requested but only rows 5 and 6 are left, so 2 is returned. The result, not
    // the matrix width, tells how many columns are valid; the others keep their old contents.
    EXPECT_EQ(in.read_and_transpose(M, 0, 4), 2);
    EXPECT_EQ(M[0][0], 5000.0);
    EXPECT_EQ(M[0][1], 6000.0);
    for (int c = 2; c < 5; ++c) EXPECT_EQ(M[0][c], -1.0);
    // Row 17 of a 7-row file is clamped to 7, the end position, where a read returns 0.
    in.seek(7 + 10);
    EXPECT_EQ(in.tell(), 7);
    EXPECT_EQ(in.read_and_transpose(M, 0, 4), 0);
}

TEST(MatrixInStream, OtherByteOrderIsRefusedAndUnknownOrOutdatedOrderWarns)
{
    // One text covers all three causes, so the message alone does not tell which of them applied.
    const std::string refusal =
        "file type not implemented: wrong data type (!= 'd'), wrong byte order, or wrong sizeof(int) or sizeof(double)";
    CON_Matrix_t<double> M(2, 2, 0.0);
    for (const char* file : {"data/bigendian1x2.wqm", "data/float1x2.wqm", "data/intsize2.wqm"}) {
        CON_MatrixInStream_t<double> in(file, 1000);
        EXPECT_TRUE(!in) << file;
        EXPECT_EQ(in.get_errormessage(), refusal) << file;
        // Reading from a refused stream is allowed and delivers no rows.
        EXPECT_EQ(in.read_and_transpose(M, 0, -1), 0);
        // Closing clears the failure and puts the message back to "i/o error". That text is the
        // default and is also present in a good stream, so only operator! tells whether something
        // went wrong.
        in.close();
        EXPECT_FALSE(!in);
        EXPECT_EQ(in.get_errormessage(), "i/o error");
    }
    const struct {
        const char* file;
        std::string warning;
    } warned[] = {
        {"data/unknown1x2.wqm", "WARNING: File 'data/unknown1x2.wqm' has incomplete header: \n"
                                "         Unknown byte order (entry is '?').\n"},
        {"data/outdated1x2.wqm", "WARNING: File 'data/outdated1x2.wqm' has incomplete header: \n"
                                 "         Outdated format ['d', 0, 0, 0].\n"},
    };
    for (const auto& w : warned) {
        // The warning goes to standard error, which the child's outcome captures so that the text
        // can be compared exactly.
        ChildOutcome outcome = runInChild([&] {
            CON_MatrixInStream_t<double> in(w.file, 1000);
            CON_Matrix_t<double> row(2, 1, 0.0);
            // The condition is true when something is wrong, so exit status 0 means success. The
            // left-to-right order matters: the read has to run before the elements are looked at.
            std::exit(!in || in.read_and_transpose(row, 0, 0) != 1 || row[0][0] != 7.0 || row[1][0] != 8.0);
        });
        EXPECT_EQ(outcome.exitStatus, 0) << w.file;
        EXPECT_EQ(outcome.err, w.warning);
    }
}

TEST(MatrixInStream, EmptyShortAndMissingFilesNeverCrash)
{
    // A good stream reports "i/o error" too, as for empty0x4, so the message has to be read
    // together with the failed flag.
    const struct {
        const char* file;
        bool failed;
        std::string message;
    } cases[] = {
        {"data/empty0x4.wqm", false, "i/o error"},
        {"data/shortbody1x4.wqm", true, "file shorter than its header says: 1 x 4 elements expected"},
        {"data/huge.wqm", true, "file shorter than its header says: 2147483647 x 2147483647 elements expected"},
        {"data/tenbytes.wqm", false, "i/o error"},
        {"data/badformat.wqm", true, "invalid header format"},
        {"data/no-such-file.wqm", true, "i/o error"},
    };
    for (const auto& c : cases) {
        CON_MatrixInStream_t<double> in(c.file, 1000);
        // tenbytes: the header read itself fails, which the stream reports as an i/o error.
        if (std::string(c.file) != "data/tenbytes.wqm") EXPECT_EQ(!in, c.failed) << c.file;
        else EXPECT_TRUE(!in);
        EXPECT_EQ(in.get_errormessage(), c.message) << c.file;
        // Height 4 suits the files that claim four columns; a wrong height on a usable stream
        // would end the process.
        CON_Matrix_t<double> M(4, 3, 0.0);
        EXPECT_EQ(in.read_and_transpose(M, 0, -1), 0) << c.file;
    }
    TempFolder dir;
    // A header of 5 rows by 0 columns with no body. It opens for reading because no elements are
    // expected, but it yields no rows.
    writeBytes(dir / "zero-columns.wqm", std::string("d") + UTI_ByteOrder_c::get_host_byte_order() +
                                               std::string("\4\x08\5\0\0\0\0\0\0\0", 10));
    CON_MatrixInStream_t<double> in(dir / "zero-columns.wqm", 1000);
    EXPECT_FALSE(!in);
    CON_Matrix_t<double> M;
    EXPECT_EQ(in.read_and_transpose(M, 0, -1), 0);
    CON_MatrixOutStream_t<double> out(10);
    // Appending takes the column count from the file, and 0 is refused there through the stream's
    // state, whereas an explicit 0 passed to open ends the process.
    out.open(dir / "zero-columns.wqm", -1);
    EXPECT_TRUE(!out);
    EXPECT_EQ(out.get_errormessage(), "cannot append to a file with 0 columns");
}

TEST(MatrixOutStream, AppendingToAnEmptyWideFileTakesNoStorageBeforeTheFirstRow)
{
    TempFolder dir;
    // The last four bytes, 00 00 00 40, are 0x40000000 = 2^30 in little-endian order. One such row
    // of doubles takes 8 GiB, so allocating a buffer at open would be ruinous.
    const std::string header = std::string("d") + UTI_ByteOrder_c::get_host_byte_order() +
                               std::string("\4\x08\0\0\0\0\0\0\0\x40", 12 - 2);  // 0 x 2^30 columns
    writeBytes(dir / "wide.wqm", header);
    CON_MatrixOutStream_t<double> out(1000);
    out.open(dir / "wide.wqm", -1);
    EXPECT_FALSE(!out);
    EXPECT_EQ(out.get_header().get_numberOfColumns(), 1 << 30);
    // The buffer pointer stays null after open; storage is taken only once a row arrives.
    EXPECT_NE(out.state().find("buffer         = NULL"), std::string::npos);
    out.close();
    // Closing without a new row must leave the existing file exactly as it was.
    EXPECT_EQ(readBytes(dir / "wide.wqm"), header);

    // Wide rows are buffered a few at a time, not desiredBufSize at a time.
    CON_MatrixOutStream_t<double> wide(1000);
    // A row of 2^20 doubles takes 8 MiB, so the 1000 rows asked for would need almost 8 GiB. The
    // buffer is cut to 8 rows, or 64 MiB.
    wide.open(dir / "rows.wqm", 1 << 20);
    wide.write(CON_Vector_t<double>(1 << 20, 0.5));
    // The three tabs pick the size line of the buffer's own block, which exists only after the
    // first write has allocated it.
    EXPECT_NE(wide.state().find("\t\t\tsize         = 8\n"), std::string::npos);
}

TEST(MatrixOutStream, AFullDiskOrAFileLimitFailsTheStream)
{
    CON_MatrixOutStream_t<double> full(4);
    // The device accepts the open, so the failure shows only if open itself pushes the header out
    // and checks the result.
    full.open("/dev/full", 2);
    EXPECT_TRUE(!full);  // not even the header fits
    full.write(rowOf(0, 2));  // ignored once failed
    EXPECT_EQ(full.tell(), 0);

    TempFolder dir;
    ChildOutcome limited = runInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        // One block is 4 * 2 * 8 = 64 bytes. The header and the first block make 76 bytes and fit
        // under 100; the second block would end at 140 and does not.
        rlimit limit{100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        CON_MatrixOutStream_t<double> out(4);
        out.open(dir / "cut.wqm", 2);
        bool goodAfterFirstBlock = false;
        for (int i = 0; i < 10; ++i) {
            out.write(rowOf(i, 2));
            // The fifth row, i = 4, sends out the first block, so the stream must still be good
            // here; the second block follows with the ninth row.
            if (i == 4) goodAfterFirstBlock = !!out;
        }
        // Pushes out what is still buffered, so that the final check does not depend on when a
        // block was last written.
        out.flush();
        std::exit(goodAfterFirstBlock && !out ? 0 : 1);
    });
    EXPECT_EQ(limited.exitStatus, 0);
}

TEST(MatrixStreams, ProgrammingErrorsEndTheProcessWithTheReport)
{
    TempFolder dir;
    const std::string file = dir / "p.wqm";
    // All input cases below share this file of 3 rows by 2 columns.
    writeNumbered(file, 3, 2);
    const std::string outName = "CON_MatrixOutStream_t<T>::write_transposed(const CON_Matrix_t<D>&, int, int)";
    const std::string inName = "CON_MatrixInStream_t<T>::read_and_transpose(CON_Matrix_t<D>&, int, int)";
    const struct {
        std::function<void()> body;
        std::string function, where, message;
    } cases[] = {
        {[&] { CON_MatrixOutStream_t<double>(1).open(dir / "x", 0); }, "CON_MatrixOutStream_t<T>::open()",
         "CON_MatrixOutStream_t", "Invalid parameter numberofcolumns (numberofcolumns == 0 is invalid)."},
        {[&] {
             // The stream has 2 columns, and a vector of 3 is treated as a programming error, not
             // as a stream failure.
             CON_MatrixOutStream_t<double> out(1);
             out.open(dir / "x", 2);
             out.write(CON_Vector_t<double>(3, 0.0));
         },
         "CON_MatrixOutStream_t<T>::write(const CON_Vector_t<D>&)", "CON_MatrixOutStream_t",
         "Invalid argument v: v.length() != get_header().get_numberOfColumns()."},
        {[&] {
             CON_MatrixOutStream_t<double> out(1);
             out.open(dir / "x", 2);
             out.write(1.0);
         },
         "CON_MatrixOutStream_t<T>::write(const D&)", "CON_MatrixOutStream_t",
         "This method cannot be used if get_header().get_numberOfColumns() != 1."},
        {[&] {
             CON_MatrixOutStream_t<double> out(1);
             out.open(dir / "x", 2);
             // The matrix has columns 0 to 2, so 3 is one past the end. Its height of 2 is right,
             // which leaves the range as the only error.
             out.write_transposed(CON_Matrix_t<double>(2, 3, 0.0), 0, 3);
         },
         outName, "CON_MatrixOutStream_t", "Invalid parameter: to."},
        {[&] {
             CON_MatrixOutStream_t<double> out(1);
             out.open(dir / "x", 2);
             // The range is valid and the height of 3 does not match the stream's 2 columns.
             out.write_transposed(CON_Matrix_t<double>(3, 3, 0.0), 0, 1);
         },
         outName, "CON_MatrixOutStream_t", "Invalid parameter: M. M.height() is invalid."},
        {[&] {
             CON_MatrixOutStream_t<double> out(1);
             out.open(dir / "x", 2);
             out.write_transposed(CON_Matrix_t<double>(2, 3, 0.0), -2, 1);
         },
         outName, "CON_MatrixOutStream_t", "Invalid parameter: from."},
        {[&] {
             CON_MatrixInStream_t<double> in(file, 10);
             CON_Matrix_t<double> M(2, 2, 0.0);
             // The limit is the matrix width: the file does have a third row, but the matrix has
             // no column 2 to take it.
             in.read_and_transpose(M, 0, 2);
         },
         inName, "CON_MatrixInStream_t", "Invalid parameter: to."},
        {[&] {
             CON_MatrixInStream_t<double> in(file, 10);
             CON_Matrix_t<double> M(3, 2, 0.0);
             in.read_and_transpose(M, 0, 1);
         },
         inName, "CON_MatrixInStream_t", "Invalid parameter: M. M.height() is invalid."},
        {[&] {
             CON_MatrixInStream_t<double> in(file, 10);
             CON_Matrix_t<double> M(2, 2, 0.0);
             // -1 is a shorthand only for the last column; as the first column it is an error.
             in.read_and_transpose(M, -1, 1);
         },
         inName, "CON_MatrixInStream_t", "Invalid parameter: from."},
    };
    for (const auto& c : cases) {
        ChildOutcome outcome = runInChild(c.body);
        EXPECT_EQ(outcome.exitStatus, 1) << c.message;
        // Checks the beginning of the report up to the line number, which is left open; the
        // message after it is looked for separately.
        EXPECT_EQ(outcome.err.rfind("\aFatal error in " + c.function + "\n            in file '../toolbox/container/" +
                                        c.where + "'\n            at line ",
                                    0),
                  0u)
            << outcome.err;
        EXPECT_NE(outcome.err.find(":\n  " + c.message + "\n"), std::string::npos) << outcome.err;
    }
}

TEST(MatrixStreams, StateTextListsEveryField)
{
    TempFolder dir;
    writeNumbered(dir / "s.wqm", 3, 2);
    // The state is taken right after opening, before any read, so the positions below are still 0
    // and all 3 rows remain.
    CON_MatrixInStream_t<double> in(dir / "s.wqm", 1000);
    std::string text = maskAddresses(in.state());
    const std::string order(1, UTI_ByteOrder_c::get_host_byte_order());
    // The buffer size is 3 although 1000 rows were requested, since the file has no more. dataBgn
    // is 12, the header length, and the native header keeps 0 x 0 because only its code is
    // compared.
    const std::string expected =
        "\tCON_MatrixStream_t<T>::state():\n"
        "\t\t(void*)f    = ADDR\n\t\tf.good()    = 1\n\t\tf.fail()    = 0\n\t\tf.bad()     = 0\n"
        "\t\tf.eof()     = 0\n\t\tf.is_open() = 1\n"
        "\t\tfname  = '" + (dir / "s.wqm") + "'\n\t\terrmes = 'i/o error'\n"
        "\t\tnativeHeader.get_code_as_string()  = ['d', '" + order + "', 4, 8]\n"
        "\t\tnativeHeader.get_numberOfRows()    = 0\n\t\tnativeHeader.get_numberOfColumns() = 0\n"
        "\t\theader.get_code_as_string()        = ['d', '" + order + "', 4, 8]\n"
        "\t\theader.get_numberOfRows()          = 3\n\t\theader.get_numberOfColumns()       = 2\n"
        "\t\tdataBgn = 12\n\t\tfilePos = 0\n\t\tdesiredBufSize = 1000\n"
        "\t\tbuffer         = ADDR\n"
        "\t\tCON_MatrixStream_t<T>::bufferT::state():\n"
        "\t\t\tsize         = 3\n\t\t\trowSize      = 2\n\t\t\tbuf          = ADDR\n\t\t\tbgn          = ADDR\n"
        "\t\t\tend          = ADDR\n\t\t\tbufEnd       = ADDR\n\t\t\tsaved_rows() = 3\n"
        "\tCON_MatrixStream_t<T>::state():\n\t\tbufBaseFilePos = 0\n\t\tremainingRows  = 3\n";
    EXPECT_EQ(text, expected);
    // The state can also be asked of a stream that was never opened; its buffer then shows as
    // NULL.
    CON_MatrixOutStream_t<double> closed(5);
    EXPECT_NE(closed.state().find("\t\tbuffer         = NULL\n"), std::string::npos);
}
