// Result files: the geometry block of the tails, the transfer and forward-potential
// files, the driver's transfer header, and the command line of the driver (usage,
// bounds and their criterion).
#include "bem_program/matrix_file.h"
#include "bem_program/output_writers.h"
#include "bem_program/run_outcome.h"
#include "bem_program/tests/prompt_answers.h"
#include "bem_program/source_bounds.h"
#include "bem_program/tesdak_driver.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tesdak;
using namespace tesdak_test;

namespace {

// Checks the text that the writers put around the result matrices, the refusal to write values
// that are not finite, and the driver's command line. The writers take much of their input from
// global state: the fixture fills two interfaces before each test, the test sets elname,
// sourcename or shift, calls a writer, and reads the tail of the file back with tailOf. Code that
// asks for a file name or may end the program runs in a child with prepared answers, so its exit
// status and output can be compared. Rows and columns count from 1.
void twoInterfaces()
{
    ngeo = 2;
    geo[0].nvert = 642;
    geo[1].nvert = 162;
    std::snprintf(geo[0].name, sizeof geo[0].name, "scalp.tri");
    std::snprintf(geo[1].name, sizeof geo[1].name, "brain.tri");
    geo[0].sigma_in = 0.33f;
    geo[1].sigma_in = 1.0f;
}

// The text is built from the pointer and the length that gettailmatrix hands over, so it needs no
// terminator. The tail is a block of its own and stays valid after the matrix is freed; it is
// released only once it has been copied. A file that cannot be read gives a marker that no
// expected tail equals.
std::string tailOf(const std::string& path)
{
    int rows, columns, length;
    char* tail = nullptr;
    float** m = gettailmatrix(path.c_str(), &rows, &columns, &length, &tail);
    if (!m) return "<unreadable>";
    free_matrix(m, 1, rows, 1);
    std::string text(tail ? tail : "", static_cast<size_t>(length));
    std::free(tail);
    return text;
}

// The writers read global state, so it is set before each test and reset after it; otherwise an
// elname left by one test would change the geometry block in the next.
class Writers : public testing::Test {
protected:
    void SetUp() override { twoInterfaces(); }
    void TearDown() override { reset_state(); }
    TempFolder dir_;
};

}  // namespace

TEST_F(Writers, GeometryBlockFollowsTheElectrodeChoice)
{
    // The row ranges run on across interfaces: 642 vertices take 1 to 642, and the next 162 take
    // 643 to 642 + 162 = 804. With "#" the second surface stands alone and counts from 1 again.
    // The heading is plural only when two surfaces are listed, and the name of an electrode file
    // gives no block at all.
    const struct {
        const char* elname;
        int ngeo;
        const char* block;
    } cases[] = {
        {"", 2, "geometry file:\n   1- 642: scalp.tri\n"},
        {"*", 2, "geometry files:\n   1- 642: scalp.tri\n 643- 804: brain.tri\n"},
        {"*", 1, "geometry file:\n   1- 642: scalp.tri\n"},
        {"#", 2, "geometry file:\n   1- 162: brain.tri\n"},
        {"el.txt", 2, ""},
    };
    for (const auto& c : cases) {
        std::snprintf(elname, sizeof elname, "%s", c.elname);
        ngeo = c.ngeo;
        // Text already in the buffer must survive, as the block is appended to it.
        char text[200] = "x\n";
        add_geo_info(text, sizeof text);
        EXPECT_EQ(std::string("x\n") + c.block, text) << c.elname << " " << c.ngeo;
    }
    // A full text is cut, never overrun.
    char small[12] = "0123456789";
    // Ten digits and the terminator take 11 of the 12 bytes, which leaves room for one character
    // of the block, the "g" of "geometry".
    elname[0] = '*';
    add_geo_info(small, sizeof small);
    EXPECT_EQ("0123456789g", std::string(small));
}

TEST_F(Writers, TransferFileTailAndHeader)
{
    float** t = matrix(1, 2, 1, 3);
    t[2][3] = 7.0f;
    std::snprintf(elname, sizeof elname, "el.txt");
    std::snprintf(sourcename, sizeof sourcename, "dipoles.dip");
    char header[4096];
    // The header is filled from the globals, so both file names must be set before this call.
    fill_extra(header, sizeof header);
    EXPECT_EQ(std::string("tesdak output\nNumber of compartments:\n2\n"
                          "Name compartment 1:\nscalp.tri\nConductivity compartment 1:\n  0.3300\n"
                          "Name compartment 2:\nbrain.tri\nConductivity compartment 2:\n  1.0000\n"
                          "Name dipole file:\ndipoles.dip\nName electrode file:\nel.txt\n"),
              header);
    const std::string path = dir_ / "trans.mat";
    write_trans(t, 2, 3, path.c_str(), header);
    // The writer adds the sample frequency after the header that is passed in. No geometry block
    // follows, because elname names an electrode file.
    EXPECT_EQ(std::string(header) + "sample frequency:\narbitrary\n", tailOf(path));
    // With elname empty the tail ends in a geometry block, and without a header it starts directly
    // at the sample frequency.
    elname[0] = '\0';
    write_trans(t, 2, 3, path.c_str(), nullptr);
    EXPECT_EQ("sample frequency:\narbitrary\ngeometry file:\n   1- 642: scalp.tri\n", tailOf(path));
    write_trans(t, 2, 3, "", nullptr);  // an empty name writes nothing
    free_matrix(t, 1, 2, 1);
}

TEST_F(Writers, ResultsThatAreNotFiniteAreNotWritten)
{
    const float nan = std::nanf("");
    // The position expected is that of the first value refused. In the third case the NaN in row 1
    // is allowed and passed over, so the infinity in row 2 is the one reported: the permission
    // covers NaN only.
    const struct {
        const char* what;
        int rows, columns;
        std::vector<float> values;  // row by row
        int nanAllowed;
        const char* where;          // nullptr: written
    } cases[] = {
        {"1 x 1 NaN", 1, 1, {nan}, 0, "row 1, column 1"},
        {"NaN in the last column", 2, 3, {1, 2, 3, 4, 5, nan}, 0, "row 2, column 3"},
        {"infinity in the last column, NaN allowed", 2, 3, {1, 2, nan, 4, 5, -HUGE_VALF}, 1, "row 2, column 3"},
        {"NaN allowed", 2, 3, {1, 2, 3, 4, 5, nan}, 1, nullptr},
        {"finite", 1, 1, {7}, 0, nullptr},
    };
    for (const auto& c : cases) {
        // The run outcome outlives a single call, so it is reset before each case and once more
        // after the last, to keep these refusals out of other tests.
        reset_run_outcome();
        float** m = matrix(1, c.rows, 1, c.columns);
        // The list is row by row and counts from 0: row 2, column 3 of a matrix with 3 columns is
        // element (2 - 1) * 3 + 3 - 1 = 5, the sixth value.
        for (int r = 1; r <= c.rows; ++r)
            for (int k = 1; k <= c.columns; ++k) m[r][k] = c.values[static_cast<size_t>((r - 1) * c.columns + k - 1)];
        const std::string path = dir_ / "sol.mat";
        // The cases share one path. Without the removal, a file from an earlier case would look as
        // if this one had been written.
        unlink(path.c_str());
        testing::internal::CaptureStderr();
        const int written = write_result_matrix(path.c_str(), m, c.rows, c.columns, "", "the solution", c.nanAllowed);
        const std::string err = testing::internal::GetCapturedStderr();
        free_matrix(m, 1, c.rows, 1);
        // The return value and the presence of the file must agree: 1 and a file, or another value
        // and no file.
        EXPECT_EQ(c.where == nullptr, written == 1) << c.what;
        EXPECT_EQ(c.where == nullptr, access(path.c_str(), F_OK) == 0) << c.what;
        if (c.where) {
            EXPECT_EQ("\n Not finite: the solution at " + std::string(c.where) + "; " + path + " is not written\n\n\a\a",
                      err)
                << c.what;
        }
    }
    reset_run_outcome();
}

TEST_F(Writers, ForwardFileAddsTheMeanBackAndNamesTheFrequency)
{
    // A negative frequency is written as "unknown", and 250.4 appears as the whole number 250.
    const struct {
        float frequency;
        bool shifted;
        const char* tail;
    } cases[] = {
        {-1.0f, true, "sample frequency:\nunknown\ngeometry file:\n   1- 642: scalp.tri\n"},
        {250.4f, false, "sample frequency:\n250\ngeometry file:\n   1- 642: scalp.tri\n"},
    };
    for (const auto& c : cases) {
        // The matrix and shift are set inside the child, so the parent's globals stay as they were
        // and the file is the only way the result comes back.
        ChildOutcome o = runWithAnswers(dir_, dir_ / "fwd.mat\n", [&] {
            float** p = matrix(1, 2, 1, 2);
            p[1][1] = 1.0f;
            p[2][2] = 2.0f;
            if (c.shifted) {
                shift = vector(1, 2);
                shift[1] = 10.0f;
                shift[2] = 20.0f;
            }
            write_forward(p, 2, 2, c.frequency, "potential");
            std::printf("#%g %g %g %g", p[1][1], p[1][2], p[2][1], p[2][2]);
        });
        EXPECT_EQ(0, o.exitStatus);
        // The "#" printed after the call must follow the prompt directly, so a successful write
        // adds no message of its own.
        EXPECT_EQ(0u, o.out.find("Filename for forward potential data: #"));
        EXPECT_EQ(c.tail, tailOf(dir_ / "fwd.mat"));
        int rows, columns;
        float** m = getmatrix((dir_ / "fwd.mat").c_str(), &rows, &columns);
        ASSERT_NE(nullptr, m);
        // The shift belongs to the column: 1 + 10 = 11 and 2 + 20 = 22. Element (1, 2) settles it,
        // since 0 + 20 = 20 by column would be 10 by row.
        EXPECT_EQ(c.shifted ? 11.0f : 1.0f, m[1][1]);
        EXPECT_EQ(c.shifted ? 22.0f : 2.0f, m[2][2]);
        EXPECT_EQ(c.shifted ? 20.0f : 0.0f, m[1][2]);
        free_matrix(m, 1, rows, 1);
    }
    // The file of the last case must be gone before the check that an empty answer creates none.
    ASSERT_EQ(0, unlink((dir_ / "fwd.mat").c_str()));
    // An empty name returns before the matrix is touched, which is why a null one will do here.
    ChildOutcome o = runWithAnswers(dir_, "\n", [] { write_forward(nullptr, 2, 2, 1.0f, "potential"); });
    EXPECT_EQ(0, o.exitStatus);
    EXPECT_NE(0, access((dir_ / "fwd.mat").c_str(), F_OK));
    // Input that ends without a line is not the same as an empty answer: it ends the program with
    // status 1.
    o = runWithAnswers(dir_, "", [] { write_forward(nullptr, 2, 2, 1.0f, "potential"); });
    EXPECT_EQ(1, o.exitStatus);
}

TEST_F(Writers, NamesAreJoinedAndCut)
{
    char name[8];
    // Eight bytes hold seven characters and the terminator. "sol.sd" fits; "solution" already
    // fills the buffer, so its last letter and the whole suffix are lost.
    makename(name, sizeof name, "sol", ".sd");
    EXPECT_EQ("sol.sd", std::string(name));
    makename(name, sizeof name, "solution", ".sd");
    EXPECT_EQ("solutio", std::string(name));
    error_progname(std::string(100, 'n').c_str());
    EXPECT_EQ(std::string(79, 'n'), progname);
}

namespace {

// get_input_tesdak in a child whose input ends at once; at the exit the bound and its
// criterion are printed after "#".
ChildOutcome commandLine(const TempFolder& dir, std::vector<std::string> words)
{
    return runWithAnswers(dir, "\n", [&] {
        // The pointers refer to the strings in words, which this function holds by value, so they
        // stay valid and writable throughout the call.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("tesdak"));
        for (std::string& w : words) argv.push_back(&w[0]);
        // The parser may end the process itself, so the state is printed from an exit handler,
        // which runs both then and after a normal return. The handler captures nothing, as atexit
        // takes a plain function, and reads only globals.
        std::atexit([] {
            const char* bound = bound_func == bound_compart ? "compart"
                                : bound_func == bound_dist  ? "dist"
                                : bound_func == bound_null  ? "null"
                                                            : "?";
            std::printf("#%s %.7g %s", bound, bound_crit, solname);
        });
        get_input_tesdak(static_cast<int>(argv.size()), argv.data());
    });
}

}  // namespace

TEST_F(Writers, CommandLineOptionsAndUsage)
{
    writeSurfaceFile(dir_ / "inv.dat", 12, 1.0);
    const std::string file = dir_ / "inv.dat";
    // A value v after -d gives the criterion sqrt(1 - v / 100): 30 gives sqrt(0.7) = 0.83666 and
    // 50 gives 0.7071068, while 150 is refused. Options are accepted in capitals and as longer
    // words, and -f and -d exclude each other in either order. The word after -i is taken as the
    // solution name even when it looks like an option.
    const struct {
        std::vector<std::string> words;
        int status;
        std::string state;  // empty: not checked
        bool usage;
    } cases[] = {
        {{}, 0, "compart 0.707 ", false},
        {{"-d"}, 0, "dist 0.707 ", false},
        {{"-D", "30"}, 0, "dist 0.83666 ", false},
        {{"-dist", "50"}, 0, "dist 0.7071068 ", false},
        {{"-f"}, 0, "null 0.707 ", false},
        {{"-FREE"}, 0, "null 0.707 ", false},
        {{"-f", "-d"}, 1, "", true},
        {{"-d", "-f"}, 1, "", true},
        {{"-x"}, 1, "", true},
        {{"-d", "150"}, 1, "", true},
        {{"-i", "a", "b"}, 1, "", true},
        {{file, "-i", "x"}, 1, "", true},
        {{file, file}, 1, "", true},
        {{"-i", "-f"}, 0, "compart 0.707 -f", false},
        {{"-i"}, 0, "compart 0.707 ", false},
        {{"-d", file}, 1, "", true},  // not an inverted A matrix
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& w : c.words) joined += w + " ";
        SCOPED_TRACE(joined);
        ChildOutcome o = commandLine(dir_, c.words);
        EXPECT_EQ(c.status, o.exitStatus) << o.out << o.err;
        if (!c.state.empty()) {
            // The state is the last thing printed, so the search runs from the end and an earlier
            // "#" in the output does no harm.
            const size_t at = o.out.rfind('#');
            ASSERT_NE(std::string::npos, at) << o.out;
            EXPECT_EQ(c.state, o.out.substr(at + 1));
        }
        // The usage text must open the output when it is expected, and must not open it otherwise.
        EXPECT_EQ(c.usage, o.out.find("\nUsage:\ntesdak [-i] [ -f | -d [<value>] ] [filename]\n\n") == 0) << o.out;
    }
}
