/*
 * Tests the reading of the control file, the range checks, the log files and the work arrays
 * through the library's global state. The tests of the checks reset the control values, change a
 * few of them, run CheckFlags and compare both the resulting values and the exact text added to
 * the error log. The reading tests start from one complete file text, used as it stands or with
 * one part altered, and compare the globals and the captured standard output. Since messages are
 * compared literally, a changed wording in the reader or the checks must be changed here too.
 */
#include "toolbox/linearalgebra/kavrint/libsrc/testing/amg_test_support.h"
#include "toolbox/linearalgebra/kavrint/libsrc/prepro/read_kavrint.h"

#include <sstream>
#include <variant>

using namespace RS_AMG;

namespace {

// One parameter's expected value after the checks.
struct Expect {
    // Points at the global itself, so the value is looked up after the checks have run and not
    // when the table is built.
    std::variant<Integer*, Double*> parameter;
    // Holds the expectation for integer parameters as well; the integers in the table convert to
    // Double exactly.
    Double value;
};

// One row of the rule table: a change to the default values and everything the checks must do in
// response.
struct RuleCase {
    const char* name;
    // Runs after the reset, so it states only the differences from the defaults.
    std::function<void()> input;
    Expect result;
    const char* messages;  // everything the error log receives
    // Rows that leave this out expect the checks to run through; only the matrix type row sets 0.
    Boolean returned = 1;
};

class ControlFileTest : public AmgTest {};

// The defaults must pass without any message, because the tables below attribute every logged line
// to the change made by their own row.
TEST_F(ControlFileTest, DefaultsPassUnchanged)
{
    ReadKavrint reader;
    EXPECT_EQ(reader.CheckFlags(), 1);
    EXPECT_EQ(ErrorLog(), "");
    EXPECT_EQ(SOLVER, 1);
    EXPECT_EQ(SOLUTION_STRATEGY, 2);
    EXPECT_EQ(NORM, 1);
    EXPECT_EQ(ELEMENT_PRECOND, 1);
    EXPECT_EQ(MAX_NUMBER_ITER, 100);
    EXPECT_EQ(EPS_PCG, 1e-6);
}

// Every fallback rule: the input that triggers it alone, the value it sets and both
// messages (one for the matrix type, which ends the checks).
TEST_F(ControlFileTest, EveryFallbackRule)
{
    // Several rows set more than the parameter they test, to keep other rules quiet. In row 3
    // SYMMETRIC -1 becomes 0, which would then also trigger the strategy, norm and element rules,
    // so the row chooses strategy 1, norm 2 and no element preconditioning beforehand. Row 5 sets
    // norm 2 because its fallback, strategy 3, doesn't accept the default norm 1. A new rule in
    // CheckFlags that reacts to one of these inputs would add lines and fail the row.
    const RuleCase cases[] = {
        {"1 MAX_NUMBER_SIZE", [] { MAX_NUMBER_SIZE = 0; }, {&MAX_NUMBER_SIZE, 100000},
         "... MAX_NUMBER_SIZE: should be greater 0\n... KAVRINT takes 100000\n"},
        {"2 MATRIX_TYPE", [] { MATRIX_TYPE = 5; }, {&MATRIX_TYPE, 5}, "... MATRIX_TYPE: not available\n", 0},
        {"3 SYMMETRIC", [] { SYMMETRIC = -1; SOLUTION_STRATEGY = 1; ELEMENT_PRECOND = 0; NORM = 2; },
         {&SYMMETRIC, 0},
         "... SYMMETRIC: should be 0 or 1\n... KAVRINT assumes the matrix to be not symmetric\n"},
        {"4 DEFINITE", [] { DEFINITE = 2; }, {&DEFINITE, 0},
         "... DEFINITE: should be greater 0\n... KAVRINT assumes the matrix to be positive definite\n"},
        {"5 SOLUTION_STRATEGY", [] { SOLUTION_STRATEGY = 4; NORM = 2; }, {&SOLUTION_STRATEGY, 3},
         "... SOLUTION_STRATEGY: not available\n... KAVRINT takes preconditioned BiCGStab\n"},
        {"5a non-symmetric CG", [] { SYMMETRIC = 0; NORM = 3; ELEMENT_PRECOND = 0; }, {&SOLUTION_STRATEGY, 3},
         "... SOLUTION_STRATEGY: not available\n... KAVRINT takes preconditioned BiCGStab\n"},
        {"6 SOLVER", [] { SOLVER = 0; }, {&SOLVER, 1}, "... SOLVER: not available\n... KAVRINT takes AMG\n"},
        {"7 MAX_NUMBER_ITER", [] { MAX_NUMBER_ITER = -1; }, {&MAX_NUMBER_ITER, 100},
         "... MAX_NUMBER_ITER: should be greater 0\n... KAVRINT takes 100\n"},
        {"8 NORM", [] { NORM = 7; }, {&NORM, 1}, "... NORM: not available\n... KAVRINT takes energy norm\n"},
        {"8a BiCGStab energy norm", [] { SOLUTION_STRATEGY = 3; }, {&NORM, 2},
         "... BiCGStab needs L2 or Max Norm\n... KAVRINT takes L2 Norm\n"},
        {"9 non-symmetric energy norm", [] { SYMMETRIC = 0; SOLUTION_STRATEGY = 1; ELEMENT_PRECOND = 0; },
         {&NORM, 2}, "... NORM: problem is non-symmetric\n... KAVRINT takes L2 norm\n"},
        {"10 EPS_PCG", [] { EPS_PCG = -1e-3; }, {&EPS_PCG, 1e-4},
         "... EPS_PCG: should be greater 0\n... KAVRINT takes 1e-4\n"},
        {"11 EPS_ITER", [] { EPS_ITER = -1; SOLUTION_STRATEGY = 1; }, {&EPS_ITER, 1e-4},
         "... EPS_ITER: should be greater 0\n... KAVRINT takes 1e-4\n"},
        {"12 SMOOTHING_TYPE", [] { SMOOTHING_TYPE = 7; }, {&SMOOTHING_TYPE, 1},
         "... SMOOTHING_TYPE: should be greater 0 and smaller 5\n... KAVRINT takes GAUSS-SEIDEL=1\n"},
        {"13 PRECOND_STEP", [] { PRECOND_STEP = 11; }, {&PRECOND_STEP, 1},
         "... PRECOND_STEP: should be greater 0 and smaller 10\n... KAVRINT takes 1\n"},
        {"14 EPS_INT", [] { EPS_INT = -1; }, {&EPS_INT, 1e-6}, "... EPS_INT: should be greater 0\n... KAVRINT takes 1e-6\n"},
        {"15 EPS_MAT", [] { EPS_MAT = -1; }, {&EPS_MAT, 1e-6}, "... EPS_MAT: should be greater 0\n... KAVRINT takes 1e-6\n"},
        {"16 ALPHA", [] { ALPHA = 1.5; }, {&ALPHA, 0.25},
         "... ALPHA: should be greater 0 and smaller 1\n... KAVRINT takes 0.25\n"},
        {"17 BETA", [] { BETA = -0.1; }, {&BETA, 0.35},
         "... BETA: should be greater 0 and smaller 1\n... KAVRINT takes 0.35\n"},
        {"18 COARSE_SYSTEM", [] { COARSE_SYSTEM = 0; }, {&COARSE_SYSTEM, 100},
         "... COARSE_SYSTEM: should be greater 0\n... KAVRINT takes 100\n"},
        {"19 COARSE_SOLVER", [] { COARSE_SOLVER = 7; }, {&COARSE_SOLVER, 2},
         "... COARSE_SOLVER: not available\n... KAVRINT takes LR factorization\n"},
        {"20 COARSENING", [] { COARSENING = 4; }, {&COARSENING, 2},
         "... COARSENING: not available\n... KAVRINT takes easy coarsening\n"},
        {"21 INTERPOLATION", [] { INTERPOLATION = 6; }, {&INTERPOLATION, 2},
         "... INTERPOLATION: not available\n... KAVRINT takes easy prolongation\n"},
        {"22 CYCLE", [] { CYCLE = 0; }, {&CYCLE, 1}, "... CYCLE: not available\n... KAVRINT takes V-cycle\n"},
        {"23 SMOOTHING_STEP", [] { SMOOTHING_STEP = 0; }, {&SMOOTHING_STEP, 1},
         "... SMOOTHING_STEP: should be greater 0\n... KAVRINT takes 1\n"},
        {"24 MAX_NEIGHBOUR", [] { MAX_NEIGHBOUR = 0; }, {&MAX_NEIGHBOUR, 100},
         "... MAX_NEIGHBOUR: should be greater 0\n... KAVRINT takes 100\n"},
        {"25 ELEMENT_PRECOND", [] { ELEMENT_PRECOND = -1; }, {&ELEMENT_PRECOND, 0},
         "... ELEMENT_PRECOND: should be 0 or 1\n... KAVRINT takes 0\n"},
        {"26 non-symmetric element preconditioning", [] { SYMMETRIC = 0; SOLUTION_STRATEGY = 3; NORM = 2; },
         {&ELEMENT_PRECOND, 0},
         "... ELEMENT_PRECOND: not available for non-symmetric problems\n... KAVRINT takes no ELEMENT_PRECOND\n"},
        {"27 element preconditioning of a block matrix", [] { MATRIX_TYPE = 2; }, {&ELEMENT_PRECOND, 0},
         "... ELEMENT_PRECOND: not available for this MATRIX_TYPE\n... KAVRINT takes no ELEMENT_PRECOND\n"},
        {"28 ELEMENT_KAPPA", [] { ELEMENT_KAPPA = 0.5; }, {&ELEMENT_KAPPA, 5},
         "... ELEMENT_KAPPA: should be greater equal 1\n... KAVRINT takes 5\n"},
        {"29 Jacobi with Richardson", [] { SOLVER = 2; SOLUTION_STRATEGY = 1; }, {&ELEMENT_PRECOND, 0},
         "ELEMENT_PRECOND: not applicable to block system or normal iteration\n... KAVRINT takes 0\n"},
        {"30 SHOW_DISPLAY", [] { SHOW_DISPLAY = 3; }, {&SHOW_DISPLAY, 1},
         "... SHOW_DISPLAY: should be 0, 1 or 2\n... KAVRINT takes 1\n"},
        {"31 CONV_FACTOR", [] { CONV_FACTOR = 5; }, {&CONV_FACTOR, 0},
         "... CONV_FACTOR: should be 0 or 1\n... KAVRINT takes 0\n"},
    };
    for (const RuleCase& c : cases) {
        // Names the row in a failure message, since all rows share the same expectations.
        SCOPED_TRACE(c.name);
        // Undoes the changes and fallbacks of the previous row.
        ResetControlValues();
        // The error log keeps growing over the rows, so its earlier text is remembered and cut off
        // before the comparison.
        const std::string before = ErrorLog();
        c.input();
        ReadKavrint reader;
        EXPECT_EQ(reader.CheckFlags(), c.returned);
        EXPECT_EQ(ErrorLog().substr(before.size()), c.messages);
        // The generic lambda is compiled for both pointer types, so one expectation covers integer
        // and real parameters.
        std::visit([&](auto* p) { EXPECT_EQ(static_cast<Double>(*p), c.result.value); }, c.result.parameter);
    }
}

// Combinations where one rule feeds the next, and the values at the edges of the ranges.
TEST_F(ControlFileTest, RulesSeeEarlierReplacements)
{
    // Unlike a rule row, this one takes a function for the check, because a chain of rules can
    // change more than one value.
    struct Case {
        const char* name;
        std::function<void()> input;
        std::function<void()> check;
        const char* messages;
    };
    // Shows that the order of the rules matters and where the ranges end. SYMMETRIC 0 with the
    // default strategy 2 and norm 1 first gives strategy 3, and only that makes the BiCGStab rule
    // set norm 2; the rule for non-symmetric norms then finds nothing to do. Rows with an empty
    // message text demand that no rule acts, either because a value lies on the edge of its range
    // or because the chosen solver or strategy doesn't use it.
    const Case cases[] = {
        {"norm 7 with BiCGStab gives four lines", [] { NORM = 7; SOLUTION_STRATEGY = 3; },
         [] { EXPECT_EQ(NORM, 2); },
         "... NORM: not available\n... KAVRINT takes energy norm\n"
         "... BiCGStab needs L2 or Max Norm\n... KAVRINT takes L2 Norm\n"},
        {"non-symmetric CG becomes BiCGStab with the l2 norm",
         [] { SYMMETRIC = 0; ELEMENT_PRECOND = 0; },
         [] { EXPECT_EQ(SOLUTION_STRATEGY, 3); EXPECT_EQ(NORM, 2); },
         "... SOLUTION_STRATEGY: not available\n... KAVRINT takes preconditioned BiCGStab\n"
         "... BiCGStab needs L2 or Max Norm\n... KAVRINT takes L2 Norm\n"},
        {"Jacobi with CG keeps element preconditioning", [] { SOLVER = 2; },
         [] { EXPECT_EQ(ELEMENT_PRECOND, 1); }, ""},
        {"Jacobi with BiCGStab drops element preconditioning", [] { SOLVER = 2; SOLUTION_STRATEGY = 3; NORM = 2; },
         [] { EXPECT_EQ(ELEMENT_PRECOND, 0); },
         "ELEMENT_PRECOND: not applicable to block system or normal iteration\n... KAVRINT takes 0\n"},
        {"edges of the ranges pass",
         [] {
             // Zero passes for the iteration count and the tolerances, since their rules reject
             // only negative values; 0 and 1 both belong to the ranges of ALPHA and BETA.
             ALPHA = 0; BETA = 1; MAX_NUMBER_ITER = 0; EPS_PCG = 0; EPS_INT = 0; EPS_MAT = 0;
             PRECOND_STEP = 10; SMOOTHING_TYPE = 6; COARSE_SOLVER = 6;
         },
         [] { EXPECT_EQ(ALPHA, 0); EXPECT_EQ(BETA, 1); EXPECT_EQ(PRECOND_STEP, 10); EXPECT_EQ(SMOOTHING_TYPE, 6); },
         ""},
        {"ALPHA 1 passes", [] { ALPHA = 1; }, [] { EXPECT_EQ(ALPHA, 1); }, ""},
        {"AMG-only values unchecked without AMG", [] { SOLVER = 3; ALPHA = 7; COARSE_SYSTEM = -4; },
         [] { EXPECT_EQ(ALPHA, 7); EXPECT_EQ(COARSE_SYSTEM, -4); }, ""},
        {"Krylov-only values unchecked in Richardson", [] { SOLUTION_STRATEGY = 1; PRECOND_STEP = 0; EPS_PCG = -1; },
         [] { EXPECT_EQ(PRECOND_STEP, 0); EXPECT_EQ(EPS_PCG, -1); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetControlValues();
        const std::string before = ErrorLog();
        c.input();
        ReadKavrint reader;
        // No row touches the matrix type, so the checks must always run to their end.
        EXPECT_EQ(reader.CheckFlags(), 1);
        EXPECT_EQ(ErrorLog().substr(before.size()), c.messages);
        c.check();
    }
}

// One pair stands on each line, so pair number and line number agree in the expected reports. Many
// values differ from the defaults, such as SOLVER 2 against 1 and COARSE_SYSTEM 300 against 500,
// so a value that wasn't read shows up. The tests of unreadable values search for pieces of this
// text; a change here must be carried over to them and to expectFullFileValues.
const char* const kFullFile =
    "EPS_PCG 1e-8\nEPS_ITER 2e-7\nEPS_INT 1e-10\nEPS_MAT 1e-11\nALPHA 0.3\nBETA 0.1\n"
    "SOLVER 2\nSOLUTION_STRATEGY 3\nPRECOND_STEP 2\nCOARSE_SYSTEM 300\nCOARSE_SOLVER 2\n"
    "MAX_NUMBER_ITER 250\nMAX_NUMBER_SIZE 5000000\nMAX_NEIGHBOUR 50\nCOARSENING 2\n"
    "INTERPOLATION 3\nNORM 2\nCYCLE 2\nSMOOTHING_TYPE 5\nSMOOTHING_STEP 3\nELEMENT_PRECOND 0\n"
    "ELEMENT_KAPPA 7.5\nMATRIX_DIFF 0.01\nSHOW_DISPLAY 1\nCONV_FACTOR 1\n";

// Compares exactly, without a tolerance: reading the text must give the same Double as the literal
// written here.
void expectFullFileValues()
{
    EXPECT_EQ(EPS_PCG, 1e-8);
    EXPECT_EQ(EPS_ITER, 2e-7);
    EXPECT_EQ(EPS_INT, 1e-10);
    EXPECT_EQ(EPS_MAT, 1e-11);
    EXPECT_EQ(ALPHA, 0.3);
    EXPECT_EQ(BETA, 0.1);
    EXPECT_EQ(SOLVER, 2);
    EXPECT_EQ(SOLUTION_STRATEGY, 3);
    EXPECT_EQ(PRECOND_STEP, 2);
    EXPECT_EQ(COARSE_SYSTEM, 300);
    EXPECT_EQ(COARSE_SOLVER, 2);
    EXPECT_EQ(MAX_NUMBER_ITER, 250);
    EXPECT_EQ(MAX_NUMBER_SIZE, 5000000);
    EXPECT_EQ(MAX_NEIGHBOUR, 50);
    EXPECT_EQ(COARSENING, 2);
    EXPECT_EQ(INTERPOLATION, 3);
    EXPECT_EQ(NORM, 2);
    EXPECT_EQ(CYCLE, 2);
    EXPECT_EQ(SMOOTHING_TYPE, 5);
    EXPECT_EQ(SMOOTHING_STEP, 3);
    EXPECT_EQ(ELEMENT_PRECOND, 0);
    EXPECT_EQ(ELEMENT_KAPPA, 7.5);
    EXPECT_EQ(MATRIX_DIFF, 0.01);
    EXPECT_EQ(SHOW_DISPLAY, 1);
    EXPECT_EQ(CONV_FACTOR, 1);
}

// Goes through the overload without a stream, so it also covers finding the file in the test's
// folder.
TEST_F(ControlFileTest, ReadsAllValuesFromTheFileFolder)
{
    writeBytes(folder / "kavrint.inp", kFullFile);
    ReadKavrint reader;
    // Standard output is captured because a failed reading would be reported there; an empty
    // capture means that all pairs were read.
    testing::internal::CaptureStdout();
    reader.ReadFlags();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    expectFullFileValues();
}

// Separators may be any white space, and the labels aren't compared with the expected ones: the
// first is replaced by a long run of L and its value still reaches EPS_PCG.
TEST_F(ControlFileTest, AnyWhiteSpaceAndLongLabelsSeparate)
{
    std::string text = kFullFile;
    // With tabs in place of the newlines the whole text is a single line, which must make no
    // difference.
    for (char& ch : text)
        if (ch == '\n') ch = '\t';
    // The first blank ends the label EPS_PCG, so the substring starts with the separator and the
    // value 1e-8 follows the new label.
    text = std::string(5000, 'L') + text.substr(text.find(' '));  // first label of 5000 characters
    std::istringstream in(text);
    ReadKavrint reader;
    testing::internal::CaptureStdout();
    reader.ReadFlags(in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    expectFullFileValues();
}

TEST_F(ControlFileTest, MissingFileKeepsValues)
{
    // A value other than the default shows that a missing file doesn't reset anything either.
    EPS_PCG = 0.5;
    ReadKavrint reader;
    testing::internal::CaptureStdout();
    reader.ReadFlags();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "... kavrint.inp can't be opened\n");
    EXPECT_EQ(EPS_PCG, 0.5);
    EXPECT_EQ(SOLVER, 1);
}

// A value that cannot be read stops the reading; it and every later value keep their
// values, and the failure is reported with its pair, label and line.
TEST_F(ControlFileTest, UnreadableValueIsReportedWithItsPosition)
{
    // The report is expected word for word both on standard output and in the error log.
    struct Case {
        const char* name;
        std::string text;
        const char* report;
        std::function<void()> check;
    };
    std::string decimal = kFullFile;
    decimal.replace(decimal.find("SOLUTION_STRATEGY 3"), 19, "SOLUTION_STRATEGY 2.5");
    std::string word = kFullFile;
    // The values before ALPHA are already stored when the word is met, so EPS_MAT must show 1e-11
    // while ALPHA and SOLVER keep their defaults.
    word.replace(word.find("ALPHA 0.3"), 9, "ALPHA high");
    std::string huge = kFullFile;
    // Too large for Integer, so the extraction fails although the text is a well-formed number,
    // and COARSE_SYSTEM must keep its default 500.
    huge.replace(huge.find("COARSE_SYSTEM 300"), 17, "COARSE_SYSTEM 99999999999");
    const Case cases[] = {
        {"integer written as 2.5", decimal,
         "... kavrint.inp: value 9 (PRECOND_STEP) can't be read at line 9\n"
         "... KAVRINT keeps the values from PRECOND_STEP on\n",
         [] { EXPECT_EQ(SOLUTION_STRATEGY, 2); EXPECT_EQ(PRECOND_STEP, 1); EXPECT_EQ(COARSE_SYSTEM, 500); }},
        {"word for a real", word,
         "... kavrint.inp: value 5 (ALPHA) can't be read at line 5\n... KAVRINT keeps the values from ALPHA on\n",
         [] { EXPECT_EQ(EPS_MAT, 1e-11); EXPECT_EQ(ALPHA, 0.25); EXPECT_EQ(SOLVER, 1); }},
        {"integer out of range", huge,
         "... kavrint.inp: value 10 (COARSE_SYSTEM) can't be read at line 10\n"
         "... KAVRINT keeps the values from COARSE_SYSTEM on\n",
         [] { EXPECT_EQ(PRECOND_STEP, 2); EXPECT_EQ(COARSE_SYSTEM, 500); }},
        {"file ends early", "EPS_PCG 1e-3\nEPS_ITER",
         "... kavrint.inp: value 2 (EPS_ITER) missing at the end of the file\n"
         "... KAVRINT keeps the values from EPS_ITER on\n",
         [] { EXPECT_EQ(EPS_PCG, 1e-3); EXPECT_EQ(EPS_ITER, 1e-6); }},
        {"empty file", "",
         "... kavrint.inp: value 1 (EPS_PCG) missing at the end of the file\n"
         "... KAVRINT keeps the values from EPS_PCG on\n",
         [] { EXPECT_EQ(EPS_PCG, 1e-6); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed between the rows because a broken text still stores the values before the break:
        // the row that ends early sets EPS_PCG to 1e-3, while the empty text after it expects
        // 1e-6.
        ResetControlValues();
        const std::string before = ErrorLog();
        std::istringstream in(c.text);
        ReadKavrint reader;
        testing::internal::CaptureStdout();
        reader.ReadFlags(in);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.report);
        EXPECT_EQ(ErrorLog().substr(before.size()), c.report);
        c.check();
    }
}

// The reader stops after its last table entry, so further text is neither read nor reported.
TEST_F(ControlFileTest, TextAfterTheLastValueIsIgnored)
{
    std::istringstream in(std::string(kFullFile) + "EXTRA garbage 12\n");
    ReadKavrint reader;
    testing::internal::CaptureStdout();
    reader.ReadFlags(in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    expectFullFileValues();
}

TEST_F(ControlFileTest, LogFilesStartWithTheirHeaders)
{
    // The logs are closed and opened again so that the files hold just what OpenLogFiles and this
    // test write.
    CloseLogFiles();
    OpenLogFiles();
    // The endl flushes the line, as the file is read while the log is still open. The other three
    // files are read without a flush here, so their headers must already have been written out.
    errfile << "x" << std::endl;
    EXPECT_EQ(readBytes(folder / "kavrint.log"), "LOG-FILE for KAVRINT\n \n");
    EXPECT_EQ(readBytes(folder / "kavrint.err"), "ERROR-FILE for KAVRINT\n \nx\n");
    EXPECT_EQ(readBytes(folder / "kavrint.out"), "OUTPUT-FILE for KAVRINT\n \n");
    EXPECT_EQ(readBytes(folder / "kavrint.stat"), "STATISTIC-FILE for KAVRINT\n \n");
}

TEST_F(ControlFileTest, UnopenableLogsAreReportedAndAbsent)
{
    CloseLogFiles();
    // Opening a file doesn't create the folder it belongs to, so all four logs fail to open.
    SetFileFolder(folder / "missing");
    testing::internal::CaptureStdout();
    OpenLogFiles();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "... kavrint.log can't be opened\n... kavrint.err can't be opened\n"
              "... kavrint.out can't be opened\n... kavrint.stat can't be opened\n");
    EXPECT_FALSE(errfile.IsOpen());
    errfile << "nothing";  // writes nothing, does not fail
}

// The size arguments are highest usable indices: a request for 50 must allow w[50], which takes 51
// entries because index 0 exists too.
TEST_F(ControlFileTest, WorkArraysGrowForEveryUse)
{
    AllocateWorkArrays(3, 2);
    EXPECT_EQ(DARRAY.size(), 7u);
    EXPECT_EQ(IARRAY.size(), 4u);
    // Asks for more than the 7 entries allocated so far, which forces the array to grow.
    Double* w = WorkDoubles(50);
    w[50] = 1;  // ASan checks the room
    EXPECT_GE(DARRAY.size(), 51u);
    // Index 20 lies well beyond the 4 integers allocated at first, so this write needs the integer
    // array to have grown.
    WorkIntegers(20)[20] = 1;
    ReleaseWorkArrays();
    EXPECT_TRUE(DARRAY.empty());
}

}  // namespace
