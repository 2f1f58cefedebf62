// Source position files with constraint lines: kinds, counts, mirror pairs, refused
// files and fatal pairs; parameter numbering, initial orientations, the narrowed
// transfer matrix, canonical angles, and positions written and read back.
#include "bem_program/output_writers.h"
#include "bem_program/source_file.h"
#include "bem_program/tesdak_state.h"
#include "bem_program/tesdak_storage.h"
#include "testsupport/RunInChild.h"
#include "testsupport/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <string>

using namespace tesdak;

namespace {

// Writes short source files into a temporary folder, reads them with init_dip, and checks the
// records, the counts and the messages. The path then leads on from the records: get_nn_nl numbers
// the parameters, init_ori and reduce_trans use the orientations, and write_pos writes a file that
// init_dip must accept again. The list of sources is a global block that a successful read hands
// over to the caller. A test that reads again therefore frees it first and sets the pointer to
// null, so that TearDown does not free it twice. Inputs that end the program run in a child.
class SourceFile : public testing::Test {
protected:
    void TearDown() override
    {
        std::free(source);
        reset_state();
    }
    // Reads the text as a source file; the messages go to out.
    int read(const std::string& text, std::string* out = nullptr)
    {
        // Each call overwrites the same file, so only the latest text can be read back.
        writeBytes(dir_ / "s.dip", text);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int ok = init_dip((dir_ / "s.dip").c_str(), &nsource, &source, &constraint);
        std::string printed = testing::internal::GetCapturedStdout();
        // Standard error is appended after standard output, so the joined text does not show the
        // order in which messages to the two streams appeared.
        printed += testing::internal::GetCapturedStderr();
        if (out) *out = printed;
        return ok;
    }
    TempFolder dir_;
};

// The two sources are mirror images in x. The third source of the longer text lies on the mirror
// plane and takes no part in the pair.
const char* kTwo = "2\n1 0.1 0.2 0.3\n2 -0.1 0.2 0.3\n";
const char* kThree = "3\n1 0.1 0.2 0.3\n2 -0.1 0.2 0.3\n3 0 0 0.5\n";

// The expectations concern source 2, apart from constraint, which describes the problem as a
// whole.
struct KindCase {
    const char* constraints;
    int constraint;
    int flags2;  // flags of source 2
    int nlin2, nnonlin2;
};

}  // namespace

TEST_F(SourceFile, ConstraintLinesSetKindsCountsAndTheProblem)
{
    // A source with a fixed position and free orientation has 3 linear parameters. A stationary
    // orientation replaces them by 1 linear parameter and 2 angles, and a position that is not
    // fixed adds 3 nonlinear ones, so both together give 1 and 5. Words may be shortened, "=" and
    // ":" separate like blanks, and a later position word replaces an earlier one. The constraint
    // stays -1 when no line applies, even if one was read.
    const KindCase cases[] = {
        {"", -1, 0, 3, 0},
        {"2 position stationary orientation stationary\n", 1, 1 | kOrientationStationary, 1, 5},
        {"2 p st o st\n", 1, 1 | kOrientationStationary, 1, 5},
        {"2=position:stationary orientation=stationary\n", 1, 1 | kOrientationStationary, 1, 5},
        {"2  position stationar  orientation stationar\n", 1, 1 | kOrientationStationary, 1, 5},
        {"# comment\n\n2 position fixed orientation free\n", 0, 0, 3, 0},
        {"2 position stationary position fixed\n", 0, 0, 3, 0},
        {"1 position moving\n2 position moving\n", 2, 2, 3, 3},
        {"\t\n2 orientation stationary\n", 1, kOrientationStationary, 1, 2},
        {"7 position stationary\n", -1, 0, 3, 0},  // reported and skipped
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.constraints);
        std::string out;
        ASSERT_EQ(1, read(std::string(kTwo) + c.constraints, &out)) << out;
        EXPECT_EQ(2, nsource);
        EXPECT_EQ(c.constraint, constraint);
        EXPECT_EQ(c.flags2, source[1].flags);
        EXPECT_EQ(c.nlin2, source[1].nlin);
        EXPECT_EQ(c.nnonlin2, source[1].nnonlin);
        // Partners are array indices from 0, so -1 stands for none.
        EXPECT_EQ(-1, source[1].partner);
        EXPECT_FLOAT_EQ(-0.1f, source[1].pos[0]);
        // The next read stores a new block in the same pointer, so this one must be released
        // first.
        std::free(source);
        source = nullptr;
    }
}

TEST_F(SourceFile, RefusedFilesReportAndHandOverNothing)
{
    struct Case {
        std::string text, message;
    } cases[] = {
        {"", "\nError reading file"},
        {"x\n", "\nError reading file"},
        {"0\n", "\nError reading file"},
        {"999999999\n1 0 0 0\n", "\nError reading file"},
        {"2\n1 0 0 0\n", "\nError reading file"},
        {"2\n1 0 0 0\n2 0 0\n", "\nError reading file"},
        {"2\n1 0 0 0\n2 0 nan 0\n", "Error reading " + (dir_ / "s.dip") + ": the number in line 3 is not finite\n"},
        {"1\n1 1e39 0 0\n", "Error reading " + (dir_ / "s.dip") + ": the number in line 2 is not finite\n"},
        {std::string(kTwo) + "x position fixed\n", "\n Error in constraint description in file"},
        {std::string(kTwo) + "1 orientation fixed\n", "\n Syntax error in constraint description of source 1\n"},
        {std::string(kTwo) + "1 position f\n", "\n Syntax error in constraint description of source 1\n"},
        {std::string(kTwo) + "1 position\n", "\n Syntax error in constraint description of source 1\n"},
        {std::string(kTwo) + "1 velocity moving\n", "  Correct syntax of constraint description:\n\n"},
        {std::string(kTwo) + "1 position symmetric to 1\n", "Nonsense: source 1 symmetric to itself\n"},
        {std::string(kThree) + "1 p sy to 2 p sy 3\n", "Nonsense: source 1 symmetric to both 2 and 3\n"},
        {std::string(kTwo) + "1 symmetric to 3\n", "symmetric to non-existent source 3"},
        {std::string(kTwo) + "1 symmetric to 0\n", "symmetric to non-existent source 0"},
        {std::string(kTwo) + "1 position symmetric to\n", "Syntax error"},
        {std::string(kTwo) + "1 position moving\n2 position stationary\n",
         " moving dipoles cannot be combined with non-moving dipoles\n"},
        {std::string(kTwo) + "1 position moving\n2 position moving orientation stationary\n",
         " moving dipoles cannot be combined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        EXPECT_EQ(0, read(c.text, &out));
        EXPECT_NE(std::string::npos, out.find(c.message)) << out;
        // Constraint lines come after the coordinates, so a late refusal too must leave no list
        // behind; TearDown would otherwise have to know which reads had failed.
        EXPECT_EQ(nullptr, source);
    }
    // Here only standard output is captured, so the message about a missing file is expected
    // there.
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, init_dip((dir_ / "missing.dip").c_str(), &nsource, &source, &constraint));
    EXPECT_EQ("\nError opening file " + (dir_ / "missing.dip") + "\a\a\n\n", testing::internal::GetCapturedStdout());
}

TEST_F(SourceFile, SummaryLineAndLongLinesCut)
{
    std::string out;
    // The rest of the long line is dropped, not read as a constraint line.
    ASSERT_EQ(1, read("1\n1 0 0 0.25" + std::string(100, ' ') + "2 position stationary\n", &out));
    // The whole output is compared. Had the rest of the long line been read as a constraint, it
    // would have named source 2, which does not exist here, and a report would follow the summary.
    // The blank after "source" takes the place of the plural "s".
    EXPECT_EQ((dir_ / "s.dip") + " defines 1 source \n", out);
    EXPECT_EQ(-1, constraint);
    EXPECT_FLOAT_EQ(0.25f, source[0].pos[2]);
    std::free(source);
    source = nullptr;
    ASSERT_EQ(1, read(kTwo, &out));
    EXPECT_EQ((dir_ / "s.dip") + " defines 2 sources\n", out);
}

TEST_F(SourceFile, MirrorPairsTakeAxisPlaneAndPartnerKind)
{
    ASSERT_EQ(1, read(std::string(kThree) + "1 position stationary orientation stationary\n2 symmetric to 1\n"));
    EXPECT_EQ(1, constraint);
    const source_rec& m = source[1];
    // Source 1 of the file has index 0. The pair differs in x only, which makes the axis 0, and
    // the plane lies halfway: (0.1 - 0.1) / 2 = 0.
    EXPECT_EQ(0, m.partner);
    EXPECT_EQ(0, m.mirror_axis);
    EXPECT_FLOAT_EQ(0.0f, m.mirror_plane);
    // The mirror source takes over its partner's kind and adds the two mirror bits. It has no
    // nonlinear parameters of its own, only one linear one.
    EXPECT_EQ(1 | kOrientationStationary | kPositionMirror | kOrientationMirror, m.flags);
    EXPECT_EQ(1, m.nlin);
    EXPECT_EQ(0, m.nnonlin);
    // Source 1 gets nonlinear parameters 1 to 3 for its position and 4 to 5 for its angles, and
    // source 2 points to the same ones, so nnpar is 5. The linear parameters are not shared: 1 for
    // source 1, 2 for source 2 and 3 to 5 for the free source 3, which makes nlpar 5 too.
    get_nn_nl();
    EXPECT_EQ(1, source[0].pos_index);
    EXPECT_EQ(4, source[0].ang_index);
    EXPECT_EQ(1, source[0].lin_index);
    EXPECT_EQ(1, source[1].pos_index);
    EXPECT_EQ(4, source[1].ang_index);
    EXPECT_EQ(2, source[1].lin_index);
    EXPECT_EQ(3, source[2].lin_index);
    EXPECT_EQ(5, nnpar);
    EXPECT_EQ(5, nlpar);
}

TEST_F(SourceFile, InconsistentMirrorPairsAreFatal)
{
    // A partner may not itself be a mirror source, which rules out the chain 2 to 1 to 3 as well
    // as source 2 paired with itself. The two positions must differ in exactly one coordinate:
    // none gives coinciding sources, two give no common mirror plane. The partner's orientation
    // may not be free.
    struct Case {
        std::string text, message;
    } cases[] = {
        {"3\n1 0.1 0.2 0.3\n2 -0.1 0.2 0.3\n3 0.1 0.2 -0.3\n3 o st\n1 symmetric to 3\n2 symmetric to 1\n",
         "Symmetry constraints must be specified in only on of the two sources involved"},
        {"2\n1 0.1 0.2 0.3\n2 0.1 0.2 0.3\n1 o st\n2 symmetric to 1\n", "Symmetric sources may not coincide"},
        {"2\n1 0.1 0.2 0.3\n2 -0.1 0.1 0.3\n1 o st\n2 symmetric to 1\n",
         "Symmetric sources must have to equal coordinates"},
        {std::string(kTwo) + "2 orientation symmetric to 1\n", "Separate orientation symmetry not yet implemented"},
        {std::string(kTwo) + "2 symmetric to 1\n", "Symmetric free oriented sources not allowed"},
        {std::string(kTwo) + "2 symmetric to 2\n",
         "Symmetry constraints must be specified in only on of the two sources involved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeBytes(dir_ / "s.dip", c.text);
        // These errors end the process with status 1 and do not return 0 like the refused files,
        // so each case needs its own child.
        ChildOutcome o = runInChild([&] { init_dip((dir_ / "s.dip").c_str(), &nsource, &source, &constraint); });
        EXPECT_EQ(1, o.exitStatus);
        EXPECT_NE(std::string::npos, o.err.find("Fatal error in durezoz: ")) << o.err;
        EXPECT_NE(std::string::npos, o.err.find(c.message)) << o.err;
    }
}

TEST_F(SourceFile, InitialOrientationsFromSignedSquares)
{
    ASSERT_EQ(1, read(std::string(kThree) + "1 p st o st\n2 symmetric to 1\n3 orientation stationary\n"));
    // Three rows for each source, x, y and z, and one column for each sample: rows 1 to 3 belong
    // to source 1, rows 4 to 6 to source 2.
    float** sol = matrix(1, 9, 1, 2);
    // Source 1 along +x, its mirror along -x (mirrored across x: the same after negation),
    // source 3 all zero.
    sol[1][1] = 2.0f;
    // The samples have opposite signs. Squared with their signs kept they give 4 - 1 = 3, so the
    // direction stays +x.
    sol[1][2] = -1.0f;
    sol[4][1] = -1.0f;
    EXPECT_EQ(1, init_ori(nsource, 2, source, sol));
    // theta is measured from the z axis and alfa from x within the x-y plane, so +x is (pi / 2, 0)
    // and -x is (pi / 2, pi).
    EXPECT_FLOAT_EQ(static_cast<float>(M_PI / 2), source[0].theta);
    EXPECT_FLOAT_EQ(0.0f, source[0].alfa);
    EXPECT_FLOAT_EQ(static_cast<float>(M_PI / 2), source[1].theta);
    EXPECT_FLOAT_EQ(static_cast<float>(M_PI), source[1].alfa);
    // A solution of zeros has no direction; both angles must come out as 0 and not as NaN.
    EXPECT_EQ(0.0f, source[2].theta);
    EXPECT_EQ(0.0f, source[2].alfa);
    free_matrix(sol, 1, 9, 1);
    std::free(source);
    source = nullptr;
    ASSERT_EQ(1, read(kTwo));
    float** none = matrix(1, 6, 1, 1);
    // Without a constrained orientation there is nothing to start from, and the result is 0.
    EXPECT_EQ(0, init_ori(nsource, 1, source, none));
    free_matrix(none, 1, 6, 1);
}

TEST_F(SourceFile, NarrowedTransferMatrixHoldsTheLinearParameters)
{
    ASSERT_EQ(1, read(std::string(kThree) + "1 orientation stationary\n"));
    // The parameters must be numbered before the matrix is narrowed; this call also sets nlpar,
    // here 1 + 3 + 3 = 7.
    get_nn_nl();
    source[0].theta = static_cast<float>(M_PI / 2);
    source[0].alfa = static_cast<float>(M_PI / 2);  // along y
    float** t = matrix(1, 2, 1, 9);
    // Each element tells where it came from: 24 is row 2, column 4.
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 9; ++c) t[r][c] = 10.0f * r + c;
    reduce_trans(nsource, 2, source, t);
    ASSERT_EQ(7, nlpar);
    for (int r = 1; r <= 2; ++r) {
        // Source 1 points along y, so its three columns shrink to one that equals the old column
        // 2. The cosine of a rounded pi / 2 is not quite zero, hence the tolerance.
        EXPECT_NEAR(10.0f * r + 2, t[r][1], 1e-5);
        // The other six columns move two places to the left unchanged: column 2 of row 2 now holds
        // 24, the old column 4.
        for (int c = 2; c <= 7; ++c) EXPECT_EQ(10.0f * r + c + 2, t[r][c]);
    }
    free_matrix(t, 1, 2, 1);
}

TEST(CanonicalAngles, TurnIntoTheirRanges)
{
    const double pi = M_PI;
    // The direction must not change. Turning theta back into 0 to pi reverses the x and y parts,
    // so alfa turns by pi with it: (-0.5, 1) becomes (0.5, 1 - pi). In the fifth case -3 - pi
    // falls below -pi and a full turn is added, which gives about 0.14.
    const struct {
        float theta, alfa, theta2, alfa2;
    } cases[] = {
        {-0.5f, 1.0f, 0.5f, static_cast<float>(1 - pi)},
        {4.0f, 2.0f, static_cast<float>(2 * pi - 4), static_cast<float>(2 - pi)},
        {1.0f, -4.0f, 1.0f, static_cast<float>(-4 + 2 * pi)},
        {1.0f, 4.0f, 1.0f, static_cast<float>(4 - 2 * pi)},
        {4.0f, -3.0f, static_cast<float>(2 * pi - 4), static_cast<float>(-3 - pi + 2 * pi)},
        {1.0f, 0.5f, 1.0f, 0.5f},
    };
    for (const auto& c : cases) {
        float theta = c.theta, alfa = c.alfa;
        correct_alfa_theta(&theta, &alfa);
        EXPECT_NEAR(c.theta2, theta, 1e-6) << c.theta << " " << c.alfa;
        EXPECT_NEAR(c.alfa2, alfa, 1e-6) << c.theta << " " << c.alfa;
    }
}

TEST_F(SourceFile, WrittenPositionsReadBackWithTheirConstraints)
{
    ASSERT_EQ(1, read(std::string(kThree) + "1 position stationary orientation stationary\n2 symmetric to 1\n"));
    source[0].theta = static_cast<float>(M_PI / 2);
    source[0].alfa = 0.0f;
    // Columns 1 to 3 hold the deviations of the position, 4 and 5 those of the angles in radians.
    // pi / 180 must therefore appear as 1.0000 degree in the file.
    float** sd = matrix(1, 3, 1, 5);
    sd[1][1] = 0.01f;
    sd[1][4] = static_cast<float>(M_PI / 180);
    sd[1][2] = std::numeric_limits<float>::quiet_NaN();  // a deviation that could not be computed
    writeBytes(dir_ / "answers", dir_ / "out.dip\n");
    // Standard input is redirected to the prepared answer inside the child, so the test program
    // keeps its own.
    ChildOutcome o = runInChild([&] {
        if (!std::freopen((dir_ / "answers").c_str(), "r", stdin)) std::abort();
        write_pos(source, sd, nsource, "extra text\n");
    });
    ASSERT_EQ(0, o.exitStatus);
    // One name is asked for; the deviations go to the same name with ".sd" added.
    EXPECT_EQ("Filename for source position: \nStandard deviation of source positions saved in file " +
                  (dir_ / "out.dip.sd") + "\n",
              o.out);
    // Angles are written in degrees, and only for sources whose orientation is constrained, so the
    // line of source 3 ends after its coordinates. The shortened keywords are among the forms that
    // the reader accepts.
    EXPECT_EQ("   3\n"
              "   1  0.1000  0.2000  0.3000  90.0000   0.0000\n"
              "   2 -0.1000  0.2000  0.3000   0.0000   0.0000\n"
              "   3  0.0000  0.0000  0.5000\n"
              "   1  position stationar  orientation stationar\n"
              "   2  position symmetric to 1  orientation symmetric to 1\n"
              "   3  position fixed  orientation free\n",
              readBytes(dir_ / "out.dip"));
    EXPECT_EQ("   3\n"
              "   1  0.0100     nan  0.0000   1.0000   0.0000\n"
              "   2  0.0000  0.0000  0.0000   0.0000   0.0000\n"
              "   3  0.0000  0.0000  0.0000\n"
              "\nextra text\n",
              readBytes(dir_ / "out.dip.sd"));
    free_matrix(sd, 1, 3, 1);
    std::free(source);
    source = nullptr;
    // The source lines now carry angles as well; the reader must take the three coordinates and
    // pass over the rest of the line.
    writeBytes(dir_ / "s.dip", readBytes(dir_ / "out.dip"));
    testing::internal::CaptureStdout();
    ASSERT_EQ(1, init_dip((dir_ / "s.dip").c_str(), &nsource, &source, &constraint));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, constraint);
    EXPECT_EQ(1 | kOrientationStationary, source[0].flags);
    EXPECT_EQ(0, source[1].partner);
    // Source 3 now has an explicit line, "position fixed orientation free", which must mean the
    // same as having had none.
    EXPECT_EQ(0, source[2].flags);
}

TEST_F(SourceFile, EmptyPositionFileNameWritesNothing)
{
    ASSERT_EQ(1, read(kTwo));
    // An empty line as answer means that no file is wanted: write_pos returns and "returned"
    // follows the prompt directly.
    writeBytes(dir_ / "answers", "\n");
    ChildOutcome o = runInChild([&] {
        if (!std::freopen((dir_ / "answers").c_str(), "r", stdin)) std::abort();
        write_pos(source, nullptr, nsource, nullptr);
        std::printf("returned");
    });
    EXPECT_EQ(0, o.exitStatus);
    EXPECT_EQ("Filename for source position: returned", o.out);
    // An empty answer file makes the input end at the prompt, which ends the program with status
    // 1.
    writeBytes(dir_ / "answers", "");
    o = runInChild([&] {
        if (!std::freopen((dir_ / "answers").c_str(), "r", stdin)) std::abort();
        write_pos(source, nullptr, nsource, nullptr);
    });
    EXPECT_EQ(1, o.exitStatus);
}
