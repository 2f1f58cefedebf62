// QORVEN: the unit table, sequential opens and closes, text helpers, terminal output,
// the progress bar and the stopwatches; and the start values of the shared records.
#include "toolbox/simulator/fem/kernel/FEK_Qorven.h"
#include "toolbox/simulator/fem/kernel/FEK_SharedRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Units.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace fek;

namespace {

class Qorven : public ::testing::Test {
protected:
    void SetUp() override { resetQorven(); }
    void TearDown() override { resetQorven(); }

    int32_t open(int32_t unit, const std::string& path, const char* status, const char* form = "f")
    {
        int32_t ierr = -1;
        std::string name = path;
        name.resize(80, ' ');
        qfopse_(&unit, name.data(), status, form, &ierr, 80, static_cast<int32_t>(std::strlen(status)),
                static_cast<int32_t>(std::strlen(form)));
        return ierr;
    }
    TempFolder folder;
};

}  // namespace

TEST_F(Qorven, LibraryInitialisation)
{
    int32_t keyboard = 0, terminal = 0, error = 0, flag = 0;
    char text[20];
    std::memset(text, 'x', sizeof text);
    qlbini_(&keyboard, &terminal, &error, text, &flag, 20);
    EXPECT_EQ(keyboard, 5);
    EXPECT_EQ(terminal, 6);
    EXPECT_EQ(error, 6);
    EXPECT_EQ(flag, 2);
    EXPECT_EQ(std::string(text, 20), "$q                  ");
    // Later calls return the kept text and flag.
    char later[4] = {'a', 'b', 'c', 'd'};
    int32_t laterFlag = 9;
    qlbini_(&keyboard, &terminal, &error, later, &laterFlag, 4);
    EXPECT_EQ(std::string(later, 4), "$q  ");
    EXPECT_EQ(laterFlag, 2);
    EXPECT_EQ(unitState(6), unitReserved);
    EXPECT_EQ(unitState(7), unitFree);
}

TEST_F(Qorven, UnitsAreHandedOutLowestFirstUntilNoneIsLeft)
{
    for (int32_t expected = 7; expected <= 99; ++expected) ASSERT_EQ(qfreeu_(), expected);
    const ChildOutcome none = runInChild([] { qfreeu_(); });
    EXPECT_EQ(none.exitStatus, 1);
    EXPECT_EQ(none.err, "STOP >> Keine freie FORTRAN-UNIT verfuegbar <<\n");

    // An opened and closed unit is the next one handed out; a unit handed out but never
    // opened stays handed out after qfclos_.
    const int32_t keep = 0;
    ASSERT_EQ(open(50, folder / "fifty.txt", "unknown"), 0);
    EXPECT_EQ(unitState(50), unitOpen);
    const int32_t fifty = 50, sixty = 60;
    qfclos_(&fifty, &keep);
    qfclos_(&sixty, &keep);
    EXPECT_EQ(unitState(60), unitHandedOut);
    EXPECT_EQ(qfreeu_(), 50);
}

TEST_F(Qorven, OpenStatuses)
{
    struct Case {
        const char* status;
        bool exists;
        int32_t ierr;
        std::string message;
    } cases[] = {
        {"unknown", false, 0, ""},
        {"Old", false, 1, " (QORVEN-QFOPSE:) F E H L E R: IOSTAT=   2\n"},
        {"old", true, 0, ""},
        {"new", true, 1, " (QORVEN-QFOPSE:) F E H L E R: IOSTAT=  17\n"},
        {"NEW", false, 0, ""},
        {"scratch", false, 0, ""},
        {"xyz", true, 1, " (QORVEN-QFOPSE:) F E H L E R: IOSTAT=  22\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = folder / ("file" + std::to_string(++n));
        if (c.exists) writeBytes(path, "x\n");
        const ChildOutcome outcome = runInChild([&] { std::exit(open(8, path, c.status)); });
        EXPECT_EQ(outcome.exitStatus, c.ierr);
        EXPECT_EQ(outcome.out, c.message);
    }
    // An unknown open of a missing file creates it empty.
    ASSERT_EQ(open(8, folder / "created", "u"), 0);
    EXPECT_TRUE(std::ifstream(folder / "created").good());
    // Closing with mode -1 deletes the file; units 5 and 6 are never closed.
    const int32_t eight = 8, remove = -1, five = 5, six = 6;
    qfclos_(&eight, &remove);
    EXPECT_FALSE(std::ifstream(folder / "created").good());
    EXPECT_EQ(unitState(8), unitFree);
    qfclos_(&five, &remove);
    qfclos_(&six, &remove);
    EXPECT_EQ(unitFile(6), stdout);
}

TEST_F(Qorven, TextHelpers)
{
    writeBytes(folder / "exists", "");
    std::string present = folder / "exists";
    present.resize(80, ' ');
    const std::string blank(80, ' ');
    std::string absent = folder / "absent";
    EXPECT_EQ(qfilda_(present.data(), 80), 1);
    EXPECT_EQ(qfilda_(blank.data(), 80), 0);
    EXPECT_EQ(qfilda_(absent.data(), static_cast<int32_t>(absent.size())), 0);

    char text[] = "Ab\tC D   ";
    EXPECT_EQ(qclen_(text, 9), 6);
    EXPECT_EQ(qclen_(blank.data(), 80), 0);
    qctolo_(text, 9);
    EXPECT_EQ(std::string(text, 9), "ab\tc d   ");
}

TEST_F(Qorven, TerminalLinesAndProgressBar)
{
    const ChildOutcome lines = runInChild([] {
        const int32_t modes[] = {0, 1, 2, 3, 2};
        const char* texts[] = {"first  ", "second", "third", "never", "     "};
        for (int k = 0; k < 5; ++k) qdtext_(texts[k], &modes[k], static_cast<int32_t>(std::strlen(texts[k])));
    });
    EXPECT_EQ(lines.out, "\nfirstsecondthird\n \n");

    const ChildOutcome bar = runInChild([] {
        const int32_t n = 3;
        for (int32_t i = 0; i <= 4; ++i) percen_(&i, &n);
    });
    EXPECT_EQ(bar.out, " Completed percentage of this task indicated by dots\n"
                       " 0---10---20---30---40---50---60---70---80---90--100\n >" +
                           std::string(16, '.') + std::string(17, '.') + std::string(17, '.') + "< OK\n");

    // 50 * i does not overflow for tasks of more than 42 million items.
    const ChildOutcome large = runInChild([] {
        const int32_t n = 2000000000, zero = 0, half = 1000000000;
        percen_(&zero, &n);
        percen_(&half, &n);
    });
    EXPECT_EQ(large.out.substr(large.out.find('>') + 1), std::string(25, '.'));
}

TEST_F(Qorven, Stopwatches)
{
    struct Case {
        int32_t timer, mode, ierr;
    } refusals[] = {{21, 0, 1}, {0, 0, 1}, {3, 1, 1}, {3, 2, 1}};
    for (const Case& c : refusals) {
        int32_t ierr = -1;
        EXPECT_EQ(qscput_(&c.timer, &c.mode, &ierr), 0.0);
        EXPECT_EQ(ierr, c.ierr) << c.timer << " " << c.mode;
    }
    const int32_t timer = 4, start = 0, read = 1;
    int32_t ierr = -1;
    EXPECT_EQ(qscput_(&timer, &start, &ierr), 0.0);
    EXPECT_EQ(ierr, 0);
    const double first = qscput_(&timer, &read, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_GE(first, 0.0);
    EXPECT_GE(qscput_(&timer, &read, &ierr), first);  // the stopwatch keeps running
}

TEST(SharedRecords, StartValues)
{
    geo1_.nodes = 77;
    tol1_.integrationDegree = 3;
    setFileName(13, "other.bin");
    resetSharedRecords();
    EXPECT_EQ(fileName(1), "vo_file.inp");
    EXPECT_EQ(fileName(13), "vo_lf.bin");
    EXPECT_EQ(fileName(8), "");
    EXPECT_EQ(std::string(file1_.filnam[12], 80).find_first_not_of(' ', 9), std::string::npos);
    EXPECT_EQ(geo1_.nodes, 0);
    EXPECT_EQ(geo1_.analyticSolution, 1);
    EXPECT_EQ(geo1_.conductivityValues, 1);
    EXPECT_EQ(tol1_.integrationDegree, 1);
    EXPECT_EQ(tol1_.reserved3, 1);
    EXPECT_EQ(tol2_.tolerance, 1.0e-12);
    EXPECT_EQ(tol2_.reserved2, 1.0e-10);
    EXPECT_EQ(inpu_.reserved3, 1.0e-6);
    EXPECT_EQ(std::string(cha1_.text, 5), std::string("xyz\0\0", 5));
    EXPECT_EQ(std::string(qorvn_.text, 20), "$q                  ");
    EXPECT_EQ(qorvn_.flag, 2);
    EXPECT_EQ(foflb_.switch1, 0);
    EXPECT_EQ(log1(52), 0);
}
