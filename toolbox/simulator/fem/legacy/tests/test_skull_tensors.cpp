// Skull tensor file from the answers on standard input, read back through the kernel's
// tensor reader, and the winding sign of an MEG coil loop.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"
#include "toolbox/simulator/fem/legacy/tests/LegacyFileTest.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Builds a small mesh and runs genani_ on it in a child process whose standard input is a file of
// prepared answers. The tests then look at the child's output and status and at the tensor file it
// leaves behind.
class SkullTensors : public LegacyFileTest {
protected:
    // Three hexahedra of unit size: above the centre, beside it (x axis) and far off.
    void SetUp() override
    {
        LegacyFileTest::SetUp();
        const double corners[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                      {0, 0, 1}, {1, 1, 1}, {1, 1, 1}, {0, 1, 1}};
        // Each row moves one element as a whole; the first then spans -0.5 to 0.5 in x and y and
        // 9.5 to 10.5 in z.
        const double shift[4][3] = {{-0.5, -0.5, 9.5}, {9.5, -0.5, -0.5}, {20, 20, 20}, {30, 0, 0}};
        const int32_t elements = 4, n = 8 * elements;
        xyz.assign(static_cast<size_t>(3 * n), 0.0);
        for (int e = 0; e < elements; ++e)
            for (int k = 0; k < 8; ++k) {
                // Coordinates are stored by component, all x before all y before all z. With n =
                // 32 the y value of the second element's first node is at 32 + 8 = 40.
                for (int c = 0; c < 3; ++c)
                    xyz[static_cast<size_t>(c * n + 8 * e + k)] = corners[k][c] + shift[e][c];
                // Node numbers are 1-based, and no two elements share a node, so 4 elements have
                // 32.
                knot.push_back(8 * e + k + 1);
            }
        // genani_ gets no counts as arguments; it relies on these global sizes, which must be set
        // before the call.
        geo1_.nodes = n;
        geo1_.elements = elements;
    }
    ChildOutcome run(const std::string& answers, const std::vector<double>& cond, const std::vector<int32_t>& nanz)
    {
        write("answers.txt", answers);
        const std::string f = field("skull.ten"), input = path("answers.txt");
        return runInChild([&] {
            // Redirected inside the child, so the standard input of the test process is left
            // alone. If the answers cannot be opened, the abort keeps the child from looking like
            // a normal exit.
            if (!std::freopen(input.c_str(), "r", stdin)) std::abort();
            genani_(knot.data(), xyz.data(), cond.data(), nanz.data(), f.data(), 80);
        });
    }
    std::vector<double> xyz;
    std::vector<int32_t> knot;
};

TEST_F(SkullTensors, RadialAndTangentialConductivities)
{
    // Centre at the origin; sigma_r 0.1, sigma_1 0.2, sigma_2 0.3; threshold 0.05.
    const ChildOutcome out = run("0.\n0.\n0.\n0.1\n0.2\n0.3\n0.05\n", {0.01, 0.02, 0.05, 0.33}, {8, 8, 8, 8});
    ASSERT_TRUE(out.exited);
    EXPECT_EQ(out.exitStatus, 0) << out.err;
    EXPECT_EQ(out.out, "Please enter the x-coordinate of the sphere-center-point:\n"
                       "Please enter the y-coordinate of the sphere-center-point:\n"
                       "Please enter the z-coordinate of the sphere-center-point:\n"
                       "Please enter the radial conduct. of the skull-sphere\n"
                       "Please enter the tang1-conduct. of the skull-sphere\n"
                       "Please enter the tang2-conduct. of the skull-sphere\n"
                       "Please enter the threshold cond., under which all\n"
                       "elements will be taken as skull-elements:\n"
                       "Written tensorvalued conduct.:      4\n"
                       "Written skull sphere elements:      2\n"
                       "Maximum skull node norm:         11.\n"
                       "Minimum skull node norm:         10.\n");
    std::vector<int32_t> flags(4);
    std::vector<double> tensor(24);
    // Holds back what the reader prints, so that it does not mix with the test output.
    testing::internal::CaptureStdout();
    const int32_t count = fek::readTensors(path("skull.ten"), flags.data(), tensor.data(), 4, 6);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, 4);
    // The tensors are stored by component: all four xx values first, then yy and so on.
    auto component = [&](int e, int c) { return tensor[static_cast<size_t>(c * 4 + e)]; };
    // Above the centre: diag(sigma_2, sigma_1, sigma_r); on the x axis: t1 = (0, 0, 1)
    // direction gives diag(sigma_r, sigma_2, sigma_1).
    const double expected[4][6] = {{0.3, 0.2, 0.1, 0, 0, 0},
                                   {0.1, 0.3, 0.2, 0, 0, 0},
                                   {0.05, 0.05, 0.05, 0, 0, 0},  // at the threshold: isotropic
                                   {0.33, 0.33, 0.33, 0, 0, 0}};
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 6; ++c) EXPECT_NEAR(component(e, c), expected[e][c], 1e-6) << e << " " << c;
}

TEST_F(SkullTensors, EqualConductivitiesGiveAScalarTensor)
{
    // Only the first number of each line counts: read token by token, the first line would use up
    // the centre and shift every later answer. The threshold 1.0 is above all four conductivities,
    // so each element becomes skull, and with equal values the tensor is 0.4 times the identity in
    // any direction.
    const ChildOutcome out = run("1 2 3\n2\n3\n0.4\n0.4\n0.4\n1.0\n", {0.01, 0.02, 0.03, 0.04}, {8, 8, 8, 8});
    EXPECT_EQ(out.exitStatus, 0) << out.err;
    std::vector<int32_t> flags(4);
    std::vector<double> tensor(24);
    testing::internal::CaptureStdout();
    fek::readTensors(path("skull.ten"), flags.data(), tensor.data(), 4, 6);
    testing::internal::GetCapturedStdout();
    for (int e = 0; e < 4; ++e)
        for (int c = 0; c < 6; ++c) EXPECT_NEAR(tensor[static_cast<size_t>(c * 4 + e)], c < 3 ? 0.4 : 0.0, 1e-6);
}

TEST_F(SkullTensors, StopsAndMissingAnswers)
{
    // The second element has 7 nodes instead of 8, which stops the run with status 1 and nothing
    // on the error stream.
    const ChildOutcome short8 = run("0\n0\n0\n0.1\n0.2\n0.3\n0.05\n", {0.01, 0.02, 0.05, 0.33}, {8, 7, 8, 8});
    EXPECT_EQ(short8.exitStatus, 1);
    EXPECT_EQ(short8.err, "");
    // The input ends after two answers, and the failed read gives status 2, distinct from the
    // program's own stops.
    const ChildOutcome ended = run("0\n0\n", {1, 1, 1, 1}, {8, 8, 8, 8});
    EXPECT_EQ(ended.exitStatus, 2);
    const std::string f = field("none/skull.ten");
    const std::vector<double> cond(4, 1.0);
    const std::vector<int32_t> nanz(4, 8);
    // No answers are supplied here: the output file is opened before the first question, so its
    // missing directory ends the run with the error line as the only output.
    const ChildOutcome out = runInChild([&] { genani_(knot.data(), xyz.data(), cond.data(), nanz.data(), f.data(), 80); });
    EXPECT_EQ(out.exitStatus, 1);
    EXPECT_EQ(out.out, "  Error when opening file: IOSTAT=   2\n");
}

TEST(CoilLoop, WindingSenseSignsTheWeight)
{
    meg1_.coilNodes = 4;
    // Stored by component: four x values, four y values, four z values. Nodes 1 to 4 run
    // counterclockwise seen from positive z.
    const std::vector<double> coil{1, 0, -1, 0, 0, 1, 0, -1, 0.5, 0.5, 0.5, 0.5};  // square loop at z = 0.5
    std::vector<double> channels(32, 0.0);
    // Each of the two channels takes 16 values, so the second starts at 16, and the direction's z
    // component is at offset 10 within it.
    channels[16 + 8] = 0.0;
    channels[16 + 10] = 1.0;  // channel 2 points along z
    const std::vector<double> weights{0.25, 2.0};
    struct Case {
        std::vector<int32_t> elements;
        double weight;
    };
    // Each line element is two node numbers and a zero. The loop 1-2-3-4 turns counterclockwise
    // about the channel direction and keeps the weight 2.0 of channel 2; the loop 1-4-3-2 turns
    // the other way and gives -2.0.
    for (const Case& c : {Case{{1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 0}, 2.0}, Case{{1, 4, 0, 4, 3, 0, 3, 2, 0, 2, 1, 0}, -2.0}}) {
        double centre[3], direction[3], weight = 0;
        const int32_t p = 1, q = 4, channel = 2, number = 2;
        geoana_(coil.data(), c.elements.data(), channels.data(), weights.data(), centre, direction, &weight, &p, &q,
                &channel, &number);
        EXPECT_EQ(weight, c.weight);
        // The centre is the middle of the loop, so it must not depend on the winding.
        EXPECT_NEAR(centre[0], 0.0, 1e-15);
        EXPECT_NEAR(centre[2], 0.5, 1e-15);
        EXPECT_EQ(direction[2], 1.0);
    }
}

}  // namespace
