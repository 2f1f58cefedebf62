// Matrix files with text tail: fixtures written by numpy (binary native/foreign and text,
// with and without tail), the writers' exact layouts, numpy reading our files back, the
// edge cases of form detection and tails, and refusal of bad counts.
#include "bem_program/matrix_file.h"
#include "bem_program/tesdak_storage.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace tesdak;

namespace {

// An item is a name line followed by a value line. The fixtures' tails must match these bytes
// exactly, including the last line end.
const std::string kTail = "sample frequency\n250 Hz\n";

// Row and column count from 1: expected(3, 5) = 4.5 - 1.25 + 0 - 0.005 = 3.245. The sum is formed
// in double and rounded to float once, so the files can be compared for exact equality. Swapped
// indices show up, as expected(1, 2) is 1.248 but expected(2, 1) is 2.999.
float expected(int i, int j)
{
    return static_cast<float>(1.5 * i - 0.25 * j + 0.125 * (i * j % 3) - 1e-3 * j);
}

class MatrixFile : public testing::Test {
protected:
    std::string path(const char* name) const { return dir_ / name; }
    // Returns the full path, so a call can be passed straight to a reader. Writing under the same
    // name again replaces the earlier contents.
    std::string write(const char* name, const std::string& bytes) const
    {
        writeBytes(path(name), bytes);
        return path(name);
    }
    // The caller owns the matrix and frees it with free_matrix(m, 1, 3, 1).
    static float** sample()
    {
        float** m = matrix(1, 3, 1, 5);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 5; ++j) m[i][j] = expected(i, j);
        return m;
    }
    TempFolder dir_;
};

}  // namespace

TEST_F(MatrixFile, ReadsNumpyFilesInEveryFormByteOrderAndTailCombination)
{
    struct Case {
        const char* file;
        int text, foreign;
        bool tail;
    };
    const Case cases[] = {
        {"data/matrix_native.bin", 0, 0, false}, {"data/matrix_native_tail.bin", 0, 0, true},
        {"data/matrix_foreign.bin", 0, 1, false}, {"data/matrix_foreign_tail.bin", 0, 1, true},
        {"data/matrix.txt", 1, 0, false},         {"data/matrix_tail.txt", 1, 0, true},
    };
    for (const Case& c : cases) {
        int r = -1, col = -1, len = -1;
        // Starts as a non-null pointer, and the counts as -1, so that the checks for null and 0
        // pass only if the reader sets them itself when there is no tail.
        char* tail = reinterpret_cast<char*>(1);
        float** m = gettailmatrix(c.file, &r, &col, &len, &tail);
        ASSERT_NE(nullptr, m) << c.file;
        EXPECT_EQ(3, r) << c.file;
        EXPECT_EQ(5, col) << c.file;
        EXPECT_EQ(c.text, ascimatrix()) << c.file;
        EXPECT_EQ(c.foreign, foreignmatrix()) << c.file;
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 5; ++j) EXPECT_EQ(expected(i, j), m[i][j]) << c.file << " " << i << "," << j;
        if (c.tail) {
            ASSERT_NE(nullptr, tail) << c.file;
            EXPECT_EQ(kTail, std::string(tail, static_cast<size_t>(len))) << c.file;
            float freq = 0;
            // The start of the item's name is enough and case doesn't matter. The number is read
            // from the front of "250 Hz" and the unit ignored.
            EXPECT_EQ(1, tail_float(len, tail, "sample freq", &freq));
            EXPECT_EQ(250.0f, freq);
            EXPECT_EQ(1, tail_float(len, tail, "SAMPLE FREQ", &freq));
        } else {
            EXPECT_EQ(nullptr, tail) << c.file;
            EXPECT_EQ(0, len) << c.file;
        }
        std::free(tail);
        free_matrix(m, 1, r, 1);
        int r2, c2;
        // getmatrix has to accept the same files, tail or not. The last element shows that it read
        // to the end of the matrix.
        m = getmatrix(c.file, &r2, &c2);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(expected(3, 5), m[3][5]);
        free_matrix(m, 1, r2, 1);
    }
}

TEST_F(MatrixFile, NumpyReadsBackWhatTheWritersMake)
{
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    float** m = sample();
    ASSERT_EQ(1, binputmatrix(path("written.bin").c_str(), m, 3, 5));
    ASSERT_EQ(1, binputtailmatrix(path("written_tail.bin").c_str(), m, 3, 5, static_cast<int>(kTail.size()),
                                  kTail.data()));
    ASSERT_EQ(1, putmatrix(path("written.txt").c_str(), m, 3, 5, nullptr));
    ASSERT_EQ(1, puttailmatrix(path("written_tail.txt").c_str(), m, 3, 5, "", static_cast<int>(kTail.size()),
                               kTail.data()));
    free_matrix(m, 1, 3, 1);
    // Checked only after the writers have run, so their return values are still tested on a
    // machine that has python but no numpy.
    if (std::system("/usr/bin/python3 -c 'import numpy' 2>/dev/null") != 0) GTEST_SKIP() << "no numpy";
    // The script runs inside data, so the tests must be started from the folder that contains it,
    // as the fixture paths above also require. It gets the temporary folder as its argument and
    // reports success by exit status 0.
    EXPECT_EQ(0, std::system(("cd data && /usr/bin/python3 check_with_numpy.py " + dir_.path() + " >/dev/null").c_str()));
}

TEST_F(MatrixFile, TextWriterLaysOutLinesByTheFormatWidth)
{
    struct Case {
        int columns;
        const char* format;
        const char* expectedRow;  // first row's text, values all 1
    };
    // With "%8.4f", ten numbers of 8 characters fill a line of 80. Twelve columns therefore put
    // two on a second line, and a row that was broken ends with an empty line. With " %g" the
    // break comes after eight numbers.
    const Case cases[] = {
        {2, nullptr, " 1 1\n"},
        {10, "%8.4f", "  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000\n"},
        {12, "%8.4f",
         "  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000  1.0000\n  1.0000  1.0000\n\n"},
        {9, " %g", " 1 1 1 1 1 1 1 1\n 1\n\n"},
    };
    for (const Case& c : cases) {
        float** m = matrix(1, 3, 1, c.columns);
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= c.columns; ++j) m[i][j] = 1.0f;
        ASSERT_EQ(1, putmatrix(path("layout.txt").c_str(), m, 3, c.columns, c.format));
        char header[16];
        // Three rows and two columns give "   3   2". The header has the same layout whatever
        // format the values use.
        std::snprintf(header, sizeof header, "%4d %3d\n", 3, c.columns);
        EXPECT_EQ(std::string(header) + c.expectedRow + c.expectedRow + c.expectedRow, readBytes(path("layout.txt")));
        free_matrix(m, 1, 3, 1);
    }
}

TEST_F(MatrixFile, DetectionAndHeaderEdgeCases)
{
    int r = -1, c = -1;
    // One number in the header: a single column.
    float** m = getmatrix(write("column.txt", "3\n1\n2\n3\n").c_str(), &r, &c);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(3, r);
    EXPECT_EQ(1, c);
    EXPECT_EQ(3.0f, m[3][1]);
    free_matrix(m, 1, 3, 1);

    struct Refusal {
        const char* what;
        std::string bytes;
        int text;
    };
    // The length is given explicitly because the bytes contain zeros; built from the literal
    // alone, the string would end at the first one.
    const std::string binaryZeroRows("\0\0\0\0\5\0\0\0", 8);
    // Two by two floats need 16 bytes after the header, but only 12 follow.
    const std::string binaryShort = std::string("\2\0\0\0\2\0\0\0", 8) + std::string(12, '\0');
    // The counts are 268435455 rows and 2 columns, which asks for 2147483640 bytes of values where
    // the file has 16. The reader has to refuse this and return null.
    const std::string binaryHuge = std::string("\xff\xff\xff\x0f\x02\0\0\0", 8) + std::string(16, '\0');
    const Refusal refusals[] = {
        {"empty file", "", 1},
        {"plus sign makes it binary", "+3 2\n1 2\n3 4\n5 6\n", 0},
        {"header without a number", "-- 3\n1 2 3\n", 1},
        {"zero rows in text", "0 3\n", 1},
        {"negative columns in text", "2 -3\n1 2\n", 1},
        {"too few text values", "2 2\n1 2 3\n", 1},
        {"zero rows in binary", binaryZeroRows, 0},
        {"binary one element short", binaryShort, 0},
        {"binary count beyond the file", binaryHuge, 0},
    };
    for (const Refusal& f : refusals) {
        testing::internal::CaptureStderr();
        m = getmatrix(write("bad", f.bytes).c_str(), &r, &c);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(nullptr, m) << f.what;
        EXPECT_EQ(f.text, ascimatrix()) << f.what;
        // Here the characters of the header are taken as binary counts. Only the refusal and the
        // detected form are checked for this case, not the wording of the message.
        if (std::string(f.what) != "plus sign makes it binary") {
            EXPECT_NE(std::string::npos, err.find("\nError reading " + path("bad") + "\n\n\a\a")) << f.what << err;
        }
        if (m) free_matrix(m, 1, r, 1);
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, getmatrix(path("missing").c_str(), &r, &c));
    EXPECT_EQ("\n Cannot open " + path("missing") + "\n\n\a\a", testing::internal::GetCapturedStderr());
    EXPECT_EQ(0, r);
    EXPECT_EQ(0, c);
}

TEST_F(MatrixFile, NumbersThatAreNotFiniteAreRefusedWithTheirLineOrPlace)
{
    // Builds a file image: two 4-byte counts, then the floats row by row. For the foreign order
    // every 4-byte word is reversed, counts included.
    auto binary = [](int32_t rows, int32_t columns, std::vector<float> values, bool foreign) {
        std::string bytes(reinterpret_cast<const char*>(&rows), 4);
        bytes.append(reinterpret_cast<const char*>(&columns), 4);
        bytes.append(reinterpret_cast<const char*>(values.data()), 4 * values.size());
        if (foreign)
            for (size_t k = 0; k < bytes.size(); k += 4) std::reverse(bytes.begin() + k, bytes.begin() + k + 4);
        return bytes;
    };
    const float nan = std::nanf("");
    const struct Case {
        const char* what;
        std::string bytes, where;
    } cases[] = {
        {"text, one row per line", "2 2\n1 2\n3 nan\n", "the number in line 3"},
        // Rows over several lines and empty lines: the line is counted, not the row.
        {"text, rows over lines", "2 3\n1 2\n3\n\n4 5\n-inf\n", "the number in line 6"},
        {"text, overflow to infinity", "1 1\n1e39\n", "the number in line 2"},
        // A header line longer than 79 characters leaves its rest to the elements.
        {"text, long header line", "1 2" + std::string(80, ' ') + "1 nan\n", "the number in line 1"},
        {"binary", binary(2, 2, {1, 2, nan, 4}, false), "row 2, column 1"},
        // A single element, and the last column of a wider matrix, are checked as well.
        {"text, 1 x 1", "1 1\nnan\n", "the number in line 2"},
        {"binary, 1 x 1", binary(1, 1, {nan}, false), "row 1, column 1"},
        {"text, last column", "2 3\n1 2 3\n4 5 nan\n", "the number in line 3"},
        {"binary, last column", binary(2, 3, {1, 2, 3, 4, 5, nan}, false), "row 2, column 3"},
        // In the other byte order NaN only shows once the bytes are swapped.
        {"binary, foreign byte order", binary(1, 3, {1, HUGE_VALF, 3}, true), "row 1, column 2"},
    };
    for (const Case& c : cases) {
        int r = -1, col = -1, len = -1;
        char* tail = nullptr;
        testing::internal::CaptureStderr();
        float** m = gettailmatrix(write("bad", c.bytes).c_str(), &r, &col, &len, &tail);
        // The whole message is compared, so a second message or a wrong place fails as well. Both
        // the matrix and the tail must come back null after a refusal.
        EXPECT_EQ("\n Error reading " + path("bad") + ": " + c.where + " is not finite\n\n\a\a",
                  testing::internal::GetCapturedStderr())
            << c.what;
        EXPECT_EQ(nullptr, m) << c.what;
        EXPECT_EQ(nullptr, tail) << c.what;
    }
}

TEST_F(MatrixFile, WritersReplaceTheFileWholeOrLeaveTheOldOne)
{
    float** m = sample();
    const std::string name = write("result.bin", "old contents");
    // Counts everything in the folder except the result itself, so a temporary file left behind by
    // a writer shows up.
    auto othersInFolder = [&] {
        int others = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) others += entry.path() != name;
        return others;
    };
    // A write that fails half-way (here at a file-size limit) leaves the old file whole.
    const ChildOutcome cut = runInChild([&] {
        // By default this signal kills the process at the size limit. Ignored, it lets the write
        // fail with an error that binputmatrix can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // The file would take 8 bytes of counts and 15 * 4 of values, 68 in all, so a limit of 40
        // stops it part way. The limit is set in the child and doesn't affect the later writes
        // here.
        const rlimit limit{40, 40};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::printf("%d", binputmatrix(name.c_str(), m, 3, 5));
    });
    EXPECT_EQ("0", cut.out);
    EXPECT_EQ("\n Error writing to " + name + ": File too large\n\n\a\a", cut.err);
    EXPECT_EQ("old contents", readBytes(name));
    EXPECT_EQ(0, othersInFolder());
    // A link is replaced by the new file, its target left alone.
    const std::string target = dir_ / "target";
    writeBytes(target, "target contents");
    ASSERT_EQ(0, unlink(name.c_str()));
    ASSERT_EQ(0, symlink(target.c_str(), name.c_str()));
    ASSERT_EQ(1, putmatrix(name.c_str(), m, 3, 5, nullptr));
    EXPECT_EQ("target contents", readBytes(target));
    int r = 0, c = 0;
    float** back = getmatrix(name.c_str(), &r, &c);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(expected(3, 5), back[3][5]);
    free_matrix(back, 1, r, 1);
    // The target lies in the same folder, so it must go before the count, which would otherwise be
    // 1.
    ASSERT_EQ(0, unlink(target.c_str()));
    EXPECT_EQ(0, othersInFolder());
    // A device is written into: there is no file to replace.
    EXPECT_EQ(1, binputmatrix("/dev/null", m, 3, 5));
    testing::internal::CaptureStderr();
    // Opening /dev/full succeeds but writing to it fails for lack of space, which tests the error
    // path for devices.
    EXPECT_EQ(0, binputmatrix("/dev/full", m, 3, 5));
    EXPECT_EQ("\n Error writing to /dev/full: No space left on device\n\n\a\a", testing::internal::GetCapturedStderr());
    free_matrix(m, 1, 3, 1);
}

TEST_F(MatrixFile, TailIsCutAt1024BytesAndTextLineEndsAreDropped)
{
    std::string longTail(1500, 'x');
    int r, c, len;
    char* tail = nullptr;
    float** m = gettailmatrix(write("long.txt", "1 1\n5\n\n\n" + longTail).c_str(), &r, &c, &len, &tail);
    ASSERT_NE(nullptr, m);
    // Up to 1024 bytes are read, then the three leading line ends are removed.
    EXPECT_EQ(1021, len);
    EXPECT_EQ(std::string(1021, 'x'), std::string(tail, static_cast<size_t>(len)));
    std::free(tail);
    free_matrix(m, 1, 1, 1);
}

TEST(MatrixTail, ItemLookupAddAndReplace)
{
    const std::string t = "Sample Frequency:\n500 Hz\nlast name line\n";
    // The result is the offset of the value line, not of the name: "Sample Frequency:" has 17
    // characters and its line end makes 18.
    EXPECT_EQ(18, find_tail_item(static_cast<int>(t.size()), t.data(), "sample freq"));
    EXPECT_EQ(-1, find_tail_item(static_cast<int>(t.size()), t.data(), "last name"));  // nothing after it
    EXPECT_EQ(18, find_tail_item(static_cast<int>(t.size()), t.data(), ""));           // first line
    float v = -1;
    EXPECT_EQ(0, tail_float(static_cast<int>(t.size()), t.data(), "unknown", &v));
    // An unknown item leaves the caller's value untouched, so a default can be set beforehand.
    EXPECT_EQ(-1.0f, v);

    int len = 0;
    char* tail = nullptr;
    // A null tail of length 0 is a valid start. The functions allocate and update both pointer and
    // length, and the caller frees the tail at the end.
    ASSERT_EQ(1, tail_add_item(&len, &tail, "gain", "1234567"));
    ASSERT_EQ(1, tail_add_item(&len, &tail, "unit", "uV"));
    EXPECT_EQ("gain\n1234567\nunit\nuV\n", std::string(tail, static_cast<size_t>(len)));
    EXPECT_EQ('\0', tail[len]);
    ASSERT_EQ(1, tail_replace_item(&len, &tail, "gain", "123"));
    // A shorter value is padded with blanks to the old width of 7, so the following items stay
    // where they are. A longer one, as for "unit" below, makes the tail grow.
    EXPECT_EQ("gain\n123    \nunit\nuV\n", std::string(tail, static_cast<size_t>(len)));
    ASSERT_EQ(1, tail_replace_item(&len, &tail, "unit", "mV/cm^2"));
    EXPECT_EQ("gain\n123    \nunit\nmV/cm^2\n", std::string(tail, static_cast<size_t>(len)));
    EXPECT_EQ(0, tail_replace_item(&len, &tail, "none", "x"));
    std::free(tail);
}

TEST(MatrixFileByteOrder, SwapRuleAndWordReversal)
{
    int r = 3, c = 5;
    // Plausible counts are left alone and 0 is returned. 0x03000000 is 50331648 as it stands but 3
    // once its bytes are reversed, so below both counts are swapped in place and 1 is returned.
    EXPECT_EQ(0, swapnrowncol(&r, &c));
    r = 0x03000000;
    c = 0x05000000;
    EXPECT_EQ(1, swapnrowncol(&r, &c));
    EXPECT_EQ(3, r);
    EXPECT_EQ(5, c);
    unsigned char w[4] = {1, 2, 3, 4};
    longwordswap(w);
    EXPECT_EQ(4, w[0]);
    EXPECT_EQ(1, w[3]);
}
