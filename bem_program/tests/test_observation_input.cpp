// Gradiometer descriptions and observation points through their prompts: the two
// placement forms, the point-by-point form, every refusal with its message and a new
// question, the fatal cases, and the rotation that turns a gradiometer to its axis.
#include "bem_program/observation_input.h"
#include "bem_program/tests/prompt_answers.h"
#include "bem_program/tesdak_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

using namespace tesdak;
using namespace tesdak_test;

namespace {

// Rounded to 1e-6 (and -0 to 0), so that rotations print exact numbers.
double shown(float v) { return std::round(v * 1e6) / 1e6 + 0.0; }

// Writes the placed gradiometers as text: one "(position|direction)" for each gradiometer point
// and a semicolon after each observation point. The coordinates lie in threes, so gradiometer
// point g starts at 3 * g.
std::string records()
{
    std::string text;
    // Six numbers in %g form take at most 13 characters each, so with the separators an item stays
    // below 90.
    char item[160];
    for (int i = 0; i < nobs; ++i) {
        for (int g = 0; g < ngrad; ++g) {
            const float* p = obs[i].pnt + 3 * g;
            const float* d = obs[i].dir + 3 * g;
            std::snprintf(item, sizeof item, "(%g %g %g|%g %g %g)", shown(p[0]), shown(p[1]), shown(p[2]),
                          shown(d[0]), shown(d[1]), shown(d[2]));
            text += item;
        }
        text += ";";
    }
    return text;
}

// Writes one input file for each form and each refusal, and runs get_obs on them in a child.
// Gradiometer records hold a number, a position and a direction. Observation records hold a number
// and a position, optionally followed by an axis that the gradiometer is turned to.
class ObservationInput : public testing::Test {
protected:
    void SetUp() override
    {
        // One point more than the maximum of 21 that the refusal message names.
        std::string big = "22\n";
        for (int p = 1; p <= 22; ++p) big += std::to_string(p) + " 0 0 0 0 0 1\n";
        writeBytes(dir_ / "grad22.txt", big);
        writeBytes(dir_ / "grad2.txt", "2\n1 0 0 0 0 0 1\n2 0 0 0.5 0 0 -1\n");
        // The second record breaks off after its position starts, so the count in the first line
        // cannot be met.
        writeBytes(dir_ / "gradbad.txt", "2\n1 0 0 0 0 0 1\n2 0 0\n");
        writeBytes(dir_ / "obs4.txt", "2\n1 1 2 3\n2 -1 0 4\n");
        writeBytes(dir_ / "obs7.txt", "2\n1 1 2 3 0 0 7\n2 -1 0 4 2 0 0\n");
        // The first record has an axis and the second has none. Mixing the two forms is refused.
        writeBytes(dir_ / "obs74.txt", "2\n1 1 2 3 0 0 1\n2 -1 0 4\n");
        // An axis of length zero cannot be normalised, and this is fatal instead of leading to a
        // new question.
        writeBytes(dir_ / "obszero.txt", "1\n1 1 2 3 0 0 0\n");
        writeBytes(dir_ / "obsmany.txt", "50\n1 1 2 3\n");
        // Both counts come first, observation points and then gradiometer points. The first record
        // is deliberately spread over two lines, so the reader must go by numbers and not by
        // lines.
        writeBytes(dir_ / "points.txt", "2 2\n7 1 2 3 0 0 1 1 2 4\n0 0 -1\n8 5 5 5 1 0 0 6 5 5 -1 0 0\n");
        writeBytes(dir_ / "pointsshort.txt", "2 2\n7 1 2 3 0 0 1 1 2 4 0 0 -1\n8 5 5 5\n");
        ASSERT_EQ(0, chdir(dir_.path().c_str()));
    }
    void TearDown() override { ASSERT_EQ(0, chdir("/")); }
    // As the state is printed after get_obs returns, its absence shows that the process ended
    // inside.
    ChildOutcome run(const std::string& answers)
    {
        return runWithAnswers(dir_, answers, [] {
            get_obs();
            std::printf("#nobs=%d ngrad=%d grad=%s obs=%s %s", nobs, ngrad, gradname, obsname, records().c_str());
        });
    }
    TempFolder dir_;
};

}  // namespace

TEST_F(ObservationInput, FilesPromptsAndRefusals)
{
    // obs4.txt gives no axes, so each gradiometer point is simply added to the observation point:
    // (1 2 3) plus (0 0 0.5) is (1 2 3.5), with the direction unchanged.
    const std::string placedUnrotated = "nobs=2 ngrad=2 grad=grad2.txt obs=obs4.txt "
                                        "(1 2 3|0 0 1)(1 2 3.5|0 0 -1);(-1 0 4|0 0 1)(-1 0 4.5|0 0 -1);";
    const std::string gradPrompt = "Filename gradiometer description: ";
    const std::string obsPrompt = "Filename observation points: ";
    struct Case {
        const char* what;
        std::string answers;
        // An empty answer for the observation points ends the process with status 0, while the end
        // of the input at either prompt gives 1.
        int status;
        // For a refusal this covers the message together with the prompt that follows, so the
        // question is shown to be asked again directly.
        std::string out;    // expected in standard output
        std::string err;    // expected in standard error
        std::string state;  // expected after '#' (empty: the child ended before)
    } cases[] = {
        {"plain placement", "grad2.txt\nobs4.txt\n", 0, gradPrompt + obsPrompt, "", placedUnrotated},
        {"22 points refused, asked again", "grad22.txt\ngrad2.txt\nobs4.txt\n", 0,
         "Maximum size of gradiometer: 21 points" + gradPrompt, "", placedUnrotated},
        {"seven then four numbers", "grad2.txt\nobs74.txt\nobs4.txt\n", 0,
         obsPrompt + "\n Error reading file obs74.txt\n\n\a" + obsPrompt, "", placedUnrotated},
        {"missing gradiometer", "none.txt\ngrad2.txt\nobs4.txt\n", 0, "Cannot open none.txt\n\a" + gradPrompt, "",
         placedUnrotated},
        {"short gradiometer record", "gradbad.txt\ngrad2.txt\nobs4.txt\n", 0,
         "Error reading from gradbad.txt\n\a" + gradPrompt, "", placedUnrotated},
        {"missing observation file", "grad2.txt\nnone.txt\nobs4.txt\n", 0,
         "\n Error opening file none.txt\n\n\a" + obsPrompt, "", placedUnrotated},
        {"more points than the file holds", "grad2.txt\nobsmany.txt\nobs4.txt\n", 0,
         "\n Error reading file obsmany.txt\n\n\a", "", placedUnrotated},
        {"point by point", "\npoints.txt\n", 0,
         gradPrompt + "Gradiometer description expected in observation file\n" + obsPrompt, "",
         "nobs=2 ngrad=2 grad= obs= (1 2 3|0 0 1)(1 2 4|0 0 -1);(5 5 5|1 0 0)(6 5 5|-1 0 0);"},
        {"one count in the point-by-point form", "\nobs4.txt\npoints.txt\n", 0,
         "\n Error reading file obs4.txt\n\n\a" + obsPrompt, "", "nobs=2 ngrad=2 grad= obs="},
        {"short point-by-point data", "\npointsshort.txt\n", 1, "",
         "Fatal error in durezoz: Error reading observation file", ""},
        {"zero axis", "grad2.txt\nobszero.txt\n", 1, "",
         "Fatal error in durezoz: Zero length direction vector in observation file.", ""},
        {"empty observation answer", "grad2.txt\n\n", 0, obsPrompt, "", ""},
        {"end of input at the gradiometer", "", 1, gradPrompt, "", ""},
        {"end of input at the observation points", "grad2.txt\n", 1, obsPrompt, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildOutcome o = run(c.answers);
        EXPECT_TRUE(o.exited);
        EXPECT_EQ(c.status, o.exitStatus);
        EXPECT_NE(std::string::npos, o.out.find(c.out)) << o.out;
        EXPECT_NE(std::string::npos, o.err.find(c.err)) << o.err;
        const size_t at = o.out.rfind('#');
        // An empty state demands that no '#' was printed at all. Otherwise the state must begin
        // with the expected text, and the value 1 stands in for a missing '#' so that the
        // comparison with 0 fails.
        if (c.state.empty())
            EXPECT_EQ(std::string::npos, at) << o.out;
        else
            EXPECT_EQ(0u, at == std::string::npos ? 1u : o.out.substr(at + 1).find(c.state)) << o.out;
    }
}

TEST_F(ObservationInput, AxisAlongZKeepsTheGradiometerAndAlongXTurnsItsZOntoX)
{
    // obs7: the first axis (0 0 7) is +z after normalising, the second (2 0 0) is +x:
    // the coil 0.5 up the gradiometer axis lands 0.5 along +x, its direction -z onto -x.
    const ChildOutcome o = run("grad2.txt\nobs7.txt\n");
    EXPECT_NE(std::string::npos,
              o.out.find("#nobs=2 ngrad=2 grad=grad2.txt obs=obs7.txt "
                         "(1 2 3|0 0 1)(1 2 3.5|0 0 -1);(-1 0 4|1 0 0)(-0.5 0 4|-1 0 0);"))
        << o.out;

    // For z and -z the axis has no part in x or y and so leaves the turn about it open. The
    // expected images of x settle it: unchanged for z, and reversed for -z, which is a half turn
    // about y.
    struct Axis {
        float axis[3];
        double ez[3], ex[3];  // images of the z and x axes
    } axes[] = {
        {{0, 0, 1}, {0, 0, 1}, {1, 0, 0}},
        {{1, 0, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 0, -1}, {0, 0, -1}, {-1, 0, 0}},
    };
    for (const Axis& a : axes) {
        double r[9];
        gradiometer_rotation(a.axis, r);
        for (int row = 0; row < 3; ++row) {
            // The matrix is stored row by row, so column 2 is the image of the z axis and column 0
            // the image of the x axis.
            EXPECT_NEAR(r[3 * row + 2], a.ez[row], 1e-15) << row;
            EXPECT_NEAR(r[3 * row], a.ex[row], 1e-15) << row;
        }
    }
    // Any axis: a proper rotation that maps z onto it.
    const float tilted[3] = {0.36f, -0.48f, 0.8f};
    double r[9];
    gradiometer_rotation(tilted, r);
    for (int i = 0; i < 3; ++i) {
        // The axis is given in single precision, so its length is only nearly 1 and its components
        // can differ slightly from the unit column. The properties of the matrix itself are held
        // to 1e-15.
        EXPECT_NEAR(r[3 * i + 2], tilted[i], 1e-7);
        for (int j = 0; j < 3; ++j) {
            // The product of columns i and j: 1 for a column with itself and 0 for two different
            // ones, as the columns of a rotation are orthonormal.
            const double product = r[i] * r[j] + r[3 + i] * r[3 + j] + r[6 + i] * r[6 + j];
            EXPECT_NEAR(product, i == j ? 1.0 : 0.0, 1e-15) << i << j;
        }
    }
    // A reflection would also pass the column test, but its determinant is -1.
    const double det = r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
                       r[2] * (r[3] * r[7] - r[4] * r[6]);
    EXPECT_NEAR(det, 1.0, 1e-15);
}
