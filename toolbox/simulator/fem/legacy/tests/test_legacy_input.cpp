// Readers of the Morvak file list, input file and tolerance file: sample files fill the
// records with the derived values; the edge cases of the keyword lines and the checks.
#include "toolbox/simulator/fem/legacy/FEL_LegacyInput.h"
#include "toolbox/simulator/fem/legacy/FEL_LegacyRecords.h"
#include "toolbox/simulator/fem/kernel/FEK_Kernel.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

using fel::word;
using fek::log1;

namespace {

// Runs the readers of the file list, the input file and the tolerance file, and checks the records
// they fill and the messages they print. The readers take no arguments: they find their file
// through numbered kernel slots, 1 for the list, 3 for the input and 4 for the tolerances, and put
// the results into global records read here with log1 and word. Since that state outlives a test,
// it is reset before and after each one, and again inside the loops over cases. The helpers write
// a temporary file, set its slot, run the reader with its output captured and turn a KernelFailure
// into a flag.
class LegacyInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        fek::resetKernelState();
        fel::resetLegacyRecords();
        // Stands in for a geometry that has been read already. It is set after the resets so that
        // they cannot clear it; the sample test expects the 12 elements back as
        // conductivityElements.
        geo1_.dimension = 3;
        geo1_.elements = 12;
    }
    void TearDown() override
    {
        fek::resetKernelState();
        fel::resetLegacyRecords();
    }

    std::string file(const std::string& name, const std::string& text)
    {
        const std::string path = folder.path() + "/" + name;
        // The stream is a temporary and closes at the end of the statement, so the text is on disk
        // before a reader opens the file.
        std::ofstream(path) << text;
        return path;
    }
    // A line with the value in columns 1..29 and the keyword from column keyColumn.
    static std::string line(const std::string& value, const std::string& keyword, int keyColumn = 30)
    {
        // The line ends right after the keyword and is not padded to 80 characters. The value must
        // be shorter than keyColumn, or it would push the keyword to the right.
        std::string text(static_cast<size_t>(keyColumn - 1), ' ');
        text.replace(0, value.size(), value);
        return text + keyword + "\n";
    }
    // Runs a reader; returns its standard output and whether it stopped.
    std::string run(const std::function<void()>& reader, bool* stopped = nullptr)
    {
        // The capture must be ended on both paths, which is why the failure is caught here and the
        // output is fetched after the try block.
        testing::internal::CaptureStdout();
        bool failed = false;
        try {
            reader();
        } catch (const fek::KernelFailure&) {
            failed = true;
        }
        // A caller that passes no flag expects the reader to finish, so a stop then fails the
        // test.
        if (stopped) *stopped = failed;
        else EXPECT_FALSE(failed);
        return testing::internal::GetCapturedStdout();
    }
    std::string inputFile(const std::string& lines)
    {
        fek::setFileName(3, file("input.inp", lines));
        // Passing the flag allows the reader to stop. The tests look at lastStopped and lastOutput
        // afterwards.
        bool stopped = false;
        lastOutput = run(fel::readInputFile, &stopped);
        lastStopped = stopped;
        return lastOutput;
    }
    std::string toleranceFile(const std::string& lines)
    {
        fek::setFileName(4, file("tol.inp", lines));
        bool stopped = false;
        lastOutput = run(fel::readToleranceFile, &stopped);
        lastStopped = stopped;
        return lastOutput;
    }
    // The least an input file needs to pass its checks.
    static std::string valid() { return line("1", "type of influence space"); }

    TempFolder folder;
    std::string lastOutput;
    bool lastStopped = false;
};

}  // namespace

TEST_F(LegacyInput, SampleFilesFillTheRecords)
{
    // A file slot holds 80 characters, fewer than a checkout's path may have: the readers
    // get copies of the sample files in the test's folder.
    const auto sample = [this](const std::string& name) {
        return file(name, readBytes(QZ_TEST_DATA "/morvak/" + name));
    };
    // If the slot refuses the name, the test must end here, since the reader would otherwise go to
    // whatever file the slot named before.
    ASSERT_TRUE(fek::setFileName(1, sample("file_list.txt")));
    run(fel::readFileList);
    EXPECT_EQ(fek::fileName(2), "head.geo");
    EXPECT_EQ(fek::fileName(5), "Cond.KNW");
    EXPECT_EQ(fek::fileName(26), "ANNEAL.LOG");
    EXPECT_EQ(fek::fileName(44), "kav.inp");
    EXPECT_EQ(fek::fileName(45), "sphere_aniso.dat");
    EXPECT_EQ(fek::fileName(14), "");        // an empty value blanks the slot
    EXPECT_EQ(fek::fileName(6), "vo_diri.kno");  // not named: keeps its start name
    EXPECT_EQ(fek::fileName(11), "vo_obfl.kno");

    // Slots 3 and 4 are set only now, because readFileList writes slots itself and could replace
    // names set earlier.
    ASSERT_TRUE(fek::setFileName(3, sample("input.txt")));
    ASSERT_TRUE(fek::setFileName(4, sample("tolerance.txt")));
    const std::string inputMessages = run(fel::readInputFile);
    EXPECT_EQ(inputMessages, " WARNING: Correction to zero average potential will not be \n"
                             "  performed for inverse solutions or influence matrices!\n");
    EXPECT_EQ(log1(5), 1);
    EXPECT_EQ(log1(3), 1);
    EXPECT_EQ(log1(13), 1);
    EXPECT_EQ(log1(19), 0);
    EXPECT_EQ(log1(30), 0);
    EXPECT_EQ(log1(32), 1);
    EXPECT_EQ(log1(15), 1);
    EXPECT_EQ(word<int32_t>(inv1_, 6), 2);
    EXPECT_EQ(geo1_.sourceDirections, 3);
    EXPECT_EQ(geo1_.conductivityElements, 12);

    // Needs the switches of the input file read before: the four time increments expected below
    // are kept only when log1(15) is on, otherwise the count becomes 1.
    const std::string toleranceMessages = run(fel::readToleranceFile);
    EXPECT_EQ(toleranceMessages, " incend changed to      5\n"
                                 " Warning: decreasing factor is set to:      0.80000\n");
    EXPECT_EQ(tol2_.tolerance, 1e-9);
    EXPECT_EQ(tol1_.solverMethod, 3);
    EXPECT_EQ(word<int32_t>(inv1_, 7), 4);
    EXPECT_EQ(word<int32_t>(inv1_, 10), 5);
    EXPECT_EQ(word<double>(anld_, 3), 0.8);
    EXPECT_EQ(word<double>(dip1_, 4), 2.5);
    EXPECT_EQ(word<int32_t>(anli_, 2), 3);
    // The degree of integration is also handed on to the record meg1_, so both must agree after
    // the read.
    EXPECT_EQ(meg1_.barPoints, tol1_.integrationDegree);
}

TEST_F(LegacyInput, FileListKeywordsAreExactAndNamesBounded)
{
    struct Case { std::string lines; int slot; std::string name; };
    // Slot 2 starts as vo_main.geo, so that name in the result means the line had no effect. Two
    // spellings of the geometry keyword fill the same slot, and in the fourth case the second one
    // wins. In the fifth case 30 x characters are cut to the 29 value columns. The last value is
    // built with an explicit length, as the string would otherwise end at the zero byte.
    const Case cases[] = {
        {line("big.geo", "GEOMETRY FILE"), 2, "vo_main.geo"},   // not lowered: not found
        {line("a.geo", "geometry file"), 2, "a.geo"},
        {line("a.geo", "geometry file", 29), 2, "vo_main.geo"},  // keyword from column 29
        {line("a.geo", "geometry file") + line("b.geo", "geometriefile"), 2, "b.geo"},
        {std::string(30, 'x') + " geometry file\n", 2, std::string(29, 'x')},  // value columns 1..29 only
        {line("x.inp", "anisotrope kugelsimulation"), 45, ""},
        {line(std::string("a\0b", 3), "geometry file"), 2, "vo_main.geo"},  // a zero byte: refused
    };
    for (const Case& c : cases) {
        // Puts the start names back; a name read in one case would otherwise still be in the slot
        // when the next one expects it unchanged.
        fek::resetSharedRecords();
        fek::setFileName(1, file("list.txt", c.lines));
        run(fel::readFileList);
        EXPECT_EQ(fek::fileName(c.slot), c.name) << c.lines;
    }
}

TEST_F(LegacyInput, MissingFileListIsReportedAndNotCreated)
{
    const std::string path = folder.path() + "/nothing.txt";
    fek::setFileName(1, path);
    // A missing list is reported but does not stop: run is called without a flag and would fail
    // the test if the reader stopped.
    EXPECT_EQ(run(fel::readFileList), "Attention! File: filnam( 1)= " + path + " is missing!\n");
    EXPECT_FALSE(std::ifstream(path).good());
    EXPECT_EQ(fek::fileName(2), "vo_main.geo");
}

TEST_F(LegacyInput, SwitchValuesAndCase)
{
    struct Case { std::string value; int32_t expected; };
    const Case cases[] = {{"nein", 0}, {"no", 0}, {"n", 0}, {"on", 0}, {"NO", 0}, {"ja", 1}, {"yes", 1}, {"1", 1}, {"", 1}};
    for (const Case& c : cases) {
        // The keyword is in upper case and still has to be found, unlike in the file list, where
        // GEOMETRY FILE is not. The value NO shows the same for the value columns.
        inputFile(valid() + line(c.value, "DIPOLE SOURCES"));
        EXPECT_EQ(log1(5), c.expected) << c.value;
    }
    // The last case left the switch on. It is cleared first, so that a "ja" wrongly accepted from
    // column 29 would show as 1.
    log1(5) = 0;
    inputFile(valid() + line("ja", "dipole sources", 29));
    EXPECT_EQ(log1(5), 0);  // not found: the switch keeps its value
}

TEST_F(LegacyInput, InputChecks)
{
    struct Case {
        std::string lines;
        bool stops;
        std::string output;
    };
    const std::string inverse = line("ja", "inverse solution");
    // The covariance check needs an inverse solution: method 3 alone passes, and together with the
    // direct solver it stops. An inverse solution needs exactly one method, so none and two both
    // stop with the same message. The later stops therefore choose the deviation scan first, to
    // get past that check. The normal constraint only gives a warning and the run goes on.
    const Case cases[] = {
        {"", true, " invway not defined\n"},
        {valid() + line("4", "least squares method"), true, " choose lsqway appropriately\n"},
        {valid() + line("3", "least squares method") + inverse + line("ja", "direct inverse solver"), true,
         "  TSVD requires the use of the covariance matrix\n"},
        {valid() + line("3", "least squares method"), false, ""},
        {valid() + inverse, true, " exactly one inverse method has to be chosen!\n"},
        {valid() + inverse + line("ja", "deviation scan") + line("ja", "simulated annealing"), true,
         " exactly one inverse method has to be chosen!\n"},
        {valid() + inverse + line("ja", "deviation scan") + line("ja", "focused george") + line("ja", "focused solution"),
         true, "  GEORGE and FOCUSS algorithm are not compatible!\n"},
        {valid() + inverse + line("ja", "deviation scan") + line("ja", "lambda iteration") + line("ja", "convergence test"),
         true, "  convergence test and lambda iteration are not compatible!\n"},
        {valid() + line("ja", "normal constraint"), false,
         " WARNING: normal constraint is not possible  with a volume as influence space!\n"},
    };
    for (const Case& c : cases) {
        fek::resetSharedRecords();
        // Set again after the shared reset, so that each case is checked against a
        // three-dimensional geometry and prints only its own message.
        geo1_.dimension = 3;
        fel::resetLegacyRecords();
        inputFile(c.lines);
        EXPECT_EQ(lastStopped, c.stops) << c.lines;
        EXPECT_EQ(lastOutput, c.output) << c.lines;
    }
    fek::resetSharedRecords();
    geo1_.dimension = 2;
    // In two dimensions the reader prints the message about the structure and still sets the
    // number of conductivity values to 6.
    inputFile(valid() + line("ja", "anisotropic conductivities"));
    EXPECT_EQ(geo1_.conductivityValues, 6);
    EXPECT_EQ(lastOutput, "  Anisotropic conductivity values require\n  a threedimensionale structure!\n");
}

TEST_F(LegacyInput, ToleranceChecks)
{
    struct Case {
        std::string lines;
        bool transient;
        bool stops;
        std::string output;
        // Runs after the reader, because the expected values are in global records and cannot be
        // fetched when the table is built.
        std::function<void()> check;
    };
    // Both values are accepted without a message, so the output of a case holds only what its own
    // lines cause.
    const std::string quiet = line("0.9", "decreasing factor of temp") + line("1", "solver method");
    // Four increments from time point 2 cover 2, 3, 4 and 5, so the end 9 is lowered to 5; without
    // the transient switch the end is still 5, but the count becomes 1. The decreasing factor is
    // raised to 0.8 when it is 0.5, kept at 0.9 or 0.99, and stops the run at 1.0. Solver methods
    // 0 and 5 are replaced by 2. Where quiet already gave a solver method, the later line counts.
    // The sign of the eigenvalue count does not matter: 4 modes fit -4 but not -3.
    const Case cases[] = {
        {quiet + line("4", "time increments") + line("2", "begin at time point") + line("9", "end at time point"), true,
         false, " incend changed to      5\n", [] { EXPECT_EQ(word<int32_t>(inv1_, 7), 4); }},
        {quiet + line("4", "time increments") + line("2", "begin at time point") + line("9", "end at time point"), false,
         false, " incend changed to      5\n", [] { EXPECT_EQ(word<int32_t>(inv1_, 7), 1); }},
        {line("1", "solver method") + line("0.5", "decreasing factor of temp"), false, false, " Warning: decreasing factor is set to:      0.80000\n",
         [] { EXPECT_EQ(word<double>(anld_, 3), 0.8); }},
        {line("1", "solver method") + line("0.99", "decreasing factor of temp"), false, false, "", [] { EXPECT_EQ(word<double>(anld_, 3), 0.99); }},
        {line("1.0", "decreasing factor of temp"), false, true, " DECREASING FAKTOR MUST BE LESS THAN ONE\n", [] {}},
        {quiet + line("0", "solver method"), false, false, " isolvr changed to      2\n", [] { EXPECT_EQ(tol1_.solverMethod, 2); }},
        {quiet + line("5", "solver method"), false, false, " isolvr changed to      2\n", [] { EXPECT_EQ(tol1_.solverMethod, 2); }},
        {quiet + line("4", "solver method"), false, false, "", [] { EXPECT_EQ(tol1_.solverMethod, 4); }},
        {quiet + line("1.0", "r parameter"), false, false, " Warning: rpostl should be larger than 1      1.00000\n", [] {}},
        {quiet + line("1.5", "r parameter"), false, false, "", [] { EXPECT_EQ(word<double>(loui_, 1), 1.5); }},
        {quiet + line("0", "dipole scale"), false, false, "  scadip changed to   1.0000     (!!!)\n",
         [] { EXPECT_EQ(word<double>(dip1_, 4), 1.0); }},
        {quiet + line("1.5e-3", "dipole distance"), false, false, "", [] { EXPECT_EQ(word<double>(dip1_, 1), 0.0015); }},
        {quiet + line("12", "dipole distance") + line("25", "DIPOL-DISTANZ"), false, false, "",
         [] { EXPECT_EQ(word<double>(dip1_, 1), 25.0); }},
        {quiet + line("-3", "number of eigenvalues") + line("4", "number of modes"), false, true, "nmodes > abs(nval)\n", [] {}},
        {quiet + line("-4", "number of eigenvalues") + line("4", "number of modes"), false, false, "", [] {}},
    };
    for (const Case& c : cases) {
        fek::resetSharedRecords();
        fel::resetLegacyRecords();
        log1(15) = c.transient ? 1 : 0;
        // A scale of 0 makes the reader print the scadip message, as one case shows. The start
        // value 1.0 keeps that message out of all the others.
        word<double>(dip1_, 4) = 1.0;
        toleranceFile(c.lines);
        EXPECT_EQ(lastStopped, c.stops) << c.lines;
        EXPECT_EQ(lastOutput, c.output) << c.lines;
        c.check();
    }
    // the lambda increment of a convergence test, the dipole count of a deviation scan
    fek::resetSharedRecords();
    fel::resetLegacyRecords();
    // The switches are set by hand in place of an input file; log1(9) is the one the reader has to
    // clear.
    log1(9) = log1(3) = log1(16) = 1;
    word<double>(dip1_, 4) = 1.0;
    // Three dipoles are cut to 1 for the deviation scan, and an increment of exactly 1 turns the
    // convergence test off. Both are warnings, printed in this order.
    toleranceFile(quiet + line("1", "lambda increment") + line("3", "number of dipoles"));
    EXPECT_EQ(lastOutput, " Warning: numdip changed to 1 for deviation scan\n"
                          " Warning: lambda increment must be positive and not equal 1, no convergence test is performed\n");
    EXPECT_EQ(log1(9), 0);
    EXPECT_EQ(word<int32_t>(anli_, 2), 1);
}

TEST_F(LegacyInput, MalformedNumberIsAReadError)
{
    // The helper run would reduce the failure to a flag. This test needs the exception itself for
    // its exit status, so it captures and catches on its own.
    fek::setFileName(4, file("tol.inp", line("abc", "solver method")));
    testing::internal::CaptureStdout();
    try {
        fel::readToleranceFile();
        ADD_FAILURE() << "no failure";
    } catch (const fek::KernelFailure& failure) {
        EXPECT_EQ(failure.exitStatus(), 2);
    }
    // Ends the capture after the try block, so it happens whether or not the reader failed.
    testing::internal::GetCapturedStdout();
}

TEST_F(LegacyInput, Banner)
{
    EXPECT_EQ(run(fel::printBanner), "  Program MORVAK\n\n         VERSION: 1.8.4   -Oktober 1997-\n\n"
                                     "  Warning: This is an experimental code\n           it may contain errors\n\n"
                                     "           PLEASE READ THE DOCUMENTATION ! \n\n");
}
