// QORVEN direct-access files: record lengths, deleting by name, creating, opening and
// writing records; the written file is the one a Fortran program reads back.
#include "toolbox/simulator/fem/legacy/FEL_Legacy.h"
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

// Fixture around the Fortran-style entry points: arguments go by address, names are blank-padded
// and the text lengths follow at the end as values. The wrappers preset each status to 99, so a
// routine that leaves it unset fails the comparison.
class DirectAccess : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The unit table and the direct-access state outlive a single test. Clearing them before and
    // after keeps a unit left open by one test from being seen by the next.
    static void reset()
    {
        fek::resetQorven();
        fel::resetDirectAccess();
    }

    std::string path(const std::string& name) const { return folder.path() + "/" + name; }
    // Fortran character arguments have a fixed length filled with blanks. Names shorter than 120
    // are filled up, longer ones pass unchanged, and an empty name becomes 120 blanks.
    static std::string padded(const std::string& name)
    {
        std::string text = name;
        text.resize(std::max<size_t>(text.size(), 120), ' ');
        return text;
    }
    static int32_t length(const std::string& s) { return static_cast<int32_t>(s.size()); }

    // The tests expect 0 for a deleted file, -1 when no such file is found and 1 when the file is
    // open on a unit.
    int32_t del(const std::string& file)
    {
        const std::string name = padded(file);
        int32_t status = 99;
        qfdel_(name.data(), &status, length(name));
        return status;
    }
    int32_t create(int32_t unit, const std::string& file, int32_t reclen, const char* form = "UNFORMATTED")
    {
        const std::string name = padded(file);
        int32_t ierr = 99;
        qfcrdi_(&unit, name.data(), form, &reclen, &ierr, length(name), static_cast<int32_t>(std::strlen(form)));
        return ierr;
    }
    // Record numbers count from 1; irec = 0 means the record after the last one written.
    int32_t write(int32_t unit, int32_t irec, const void* data, int32_t nbytes)
    {
        int32_t ierr = 99;
        qfwrdi_(&unit, &irec, data, &nbytes, &ierr);
        return ierr;
    }
    // A file that cannot be opened also gives an empty string, so existence has to be checked with
    // exists().
    static std::string contents(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // True for directories as well as files, which the directory check in DeletingByName relies
    // on.
    static bool exists(const std::string& file)
    {
        struct stat info {};
        return ::stat(file.c_str(), &info) == 0;
    }
    TempFolder folder;
};

struct Record {
    int32_t k[2];
    double d[3];
    char c[4];
};
// The field sizes are summed because sizeof(Record) may include tail padding: with doubles aligned
// to 8 bytes the struct takes 40 bytes, not 36.
static_assert(sizeof(int32_t) * 2 + sizeof(double) * 3 + 4 == 36, "record layout");

// Copies field by field to offsets 0, 8 and 32, so that no padding bytes of the struct reach the
// file.
void pack(const Record& r, unsigned char* out)
{
    std::memcpy(out, r.k, 8);
    std::memcpy(out + 8, r.d, 24);
    std::memcpy(out + 32, r.c, 4);
}

}  // namespace

TEST_F(DirectAccess, RecordLengthAndSizeWord)
{
    struct Case { int32_t i, d, c, bytes; };
    // Integers take 4 bytes, doubles 8, and characters are counted in groups of four: 2 * 4 + 3 *
    // 8 + 1 * 4 = 36.
    for (Case c : {Case{2, 3, 1, 36}, Case{0, 0, 0, 0}, Case{1, 0, 0, 4}, Case{0, 1, 0, 8}}) EXPECT_EQ(qfrecl_(&c.i, &c.d, &c.c), c.bytes);
    const int32_t size = 17;
    qfsize_(&size);
    EXPECT_EQ(fek::fileSizeWord(), 17);
}

TEST_F(DirectAccess, WrittenRecordsAreWhatTheFortranReaderReads)
{
    const std::string file = path("direct_access.bin");
    const int32_t nint = 2, ndouble = 3, nchar = 1;
    // The later writes need this unit, so a failed create ends the test at once.
    ASSERT_EQ(create(20, file, qfrecl_(&nint, &ndouble, &nchar)), 0);
    EXPECT_EQ(fek::unitState(20), fek::unitOpen);
    unsigned char bytes[36];
    pack(Record{{3, -7}, {1.5, -2.25, 1e300}, {'A', 'B', 'C', 'D'}}, bytes);
    EXPECT_EQ(write(20, 3, bytes, 36), 0);  // record 3 before records 1 and 2
    pack(Record{{1, 100000}, {0.0, -1e-5, 3.0}, {'w', 'x', 'y', 'z'}}, bytes);
    EXPECT_EQ(write(20, 1, bytes, 36), 0);
    pack(Record{{2, 2}, {42.0, 0, 0}, {0, 0, 0, 0}}, bytes);
    // The 16 bytes cover both integers and the first double, 42.0. Record 1 was written last,
    // which makes record 2 the next one.
    EXPECT_EQ(write(20, 0, bytes, 16), 0);  // the next record (2), short: the rest is zeros
    EXPECT_EQ(write(20, 4, bytes, 37), 1);  // longer than a record
    const int32_t keep = 0, unit = 20;
    // The file is closed before it is read back, so that all records are on disk; keep = 0 leaves
    // it in place.
    qfclos_(&unit, &keep);
    const std::string written = contents(file);
    // Three records of 36 bytes: the refused write to record 4 must not have lengthened the file.
    EXPECT_EQ(written.size(), 108u);
    // With this environment variable set, the bytes are also saved under the path it names, which
    // is how the stored comparison file can be regenerated.
    if (const char* copy = std::getenv("FEL_WRITE_FIXTURE")) std::ofstream(copy, std::ios::binary) << written;
    EXPECT_EQ(written, contents(QZ_TEST_DATA "/direct_access.bin"));
}

TEST_F(DirectAccess, DeletingByName)
{
    const std::string file = path("old.dat");
    std::ofstream(file) << "x";
    EXPECT_EQ(del(path("missing.dat")), -1);
    EXPECT_EQ(del(""), -1);
    // Read as a C string, this name would end at the zero byte and match the existing file, so the
    // following check makes sure that file is still there.
    EXPECT_EQ(del(file + std::string(1, '\0') + "x"), -1);  // a zero byte never names a file
    EXPECT_TRUE(exists(file));
    // open on a unit of this program: kept
    const std::string name = padded(file);
    int32_t unit = 30, ierr = 1;
    qfopse_(&unit, name.data(), "OLD", "F", &ierr, length(name), 3, 1);
    ASSERT_EQ(ierr, 0);
    EXPECT_EQ(del(file), 1);
    EXPECT_TRUE(exists(file));
    EXPECT_EQ(create(31, file, 8), 1);  // open elsewhere: not replaced
    const int32_t keep = 0;
    qfclos_(&unit, &keep);
    // The same call that was refused while unit 30 held the file succeeds once the unit is closed.
    EXPECT_EQ(del(file), 0);
    EXPECT_FALSE(exists(file));
    // a directory is not a file to delete
    ::mkdir(path("folder").c_str(), 0755);
    // The status is left unchecked; what counts is that the directory is still there.
    del(path("folder"));
    EXPECT_TRUE(exists(path("folder")));
}

TEST_F(DirectAccess, CreatingReplacesAClosedFile)
{
    const std::string file = path("replace.dat");
    std::ofstream(file) << "old contents";
    ASSERT_EQ(create(21, file, 8), 0);
    // The file is read while unit 21 is still open: the twelve old bytes must be gone as soon as
    // create returns.
    EXPECT_EQ(contents(file), "");
}

TEST_F(DirectAccess, OpenStatusesAndReservedUnits)
{
    // Failed opens print a message, which is captured here to be checked below.
    testing::internal::CaptureStdout();
    const std::string missing = padded(path("missing.dat"));
    int32_t unit = 22, reclen = 8, ierr = 0;
    qfopdi_(&unit, missing.data(), "old", "UN", &reclen, &ierr, length(missing), 3, 2);
    EXPECT_EQ(ierr, 1);
    // A failed open must leave the unit free for later use.
    EXPECT_EQ(fek::unitState(22), fek::unitFree);
    reclen = 0;  // a direct-access file needs a positive record length
    const std::string some = padded(path("some.dat"));
    qfopdi_(&unit, some.data(), "unknown", "UN", &reclen, &ierr, length(some), 7, 2);
    EXPECT_EQ(ierr, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 tests whether the output starts with this text. The number after it is
    // not compared.
    EXPECT_EQ(out.rfind(" (QORVEN-QFOPDI:) F E H L E R: IOSTAT= ", 0), 0u) << out;

    fek::setUnitState(23, fek::unitReserved);
    unit = 23;
    reclen = 8;
    // Status and form may be shortened, here to one and two letters, and lower case is accepted. A
    // reserved unit can be opened and stays marked as reserved.
    qfopdi_(&unit, some.data(), "U", "fo", &reclen, &ierr, length(some), 1, 2);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(fek::unitState(23), fek::unitReserved);
    const double value = 1.0;
    EXPECT_EQ(write(23, 1, &value, 8), 1);  // a record write on a formatted unit fails
    unit = 24;
    qfopdi_(&unit, missing.data(), "scratch", "un", &reclen, &ierr, length(missing), 7, 2);
    EXPECT_EQ(ierr, 0);
    EXPECT_FALSE(exists(path("missing.dat")));  // a scratch file has no name
    // Record 2 can be written although the scratch file has no record 1 yet.
    EXPECT_EQ(write(24, 2, &value, 8), 0);
    EXPECT_EQ(write(25, 1, &value, 8), 1);  // not a direct-access unit
}
