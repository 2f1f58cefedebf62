// Source simulation and the measurement model: step names, Gaussian spreading with its
// threshold, the transient sequence files, thinning, normal deviates, the data vector
// with its noise checks and the plot file.
#include "toolbox/simulator/fem/legacy/FEL_LegacyForward.h"
#include "toolbox/simulator/fem/legacy/tests/LegacyFileTest.h"

#include <cmath>
#include <unistd.h>
#include <vector>

using fel::word;

namespace {

// The routines under test read their sizes, switches and file slots from global blocks such as
// geo1_, inpu_ and fek::log1, and take just the arrays as arguments. A test therefore sets the
// blocks first, calls the routine inside output or expectStop, and then compares arrays, printed
// text and files. Arrays are blank-padded or prefilled with marker values so that an entry the
// routine leaves alone can be told from one it writes.
class SourceSimulation : public LegacyFileTest {};

// The step replaces the last four characters before the trailing blanks by a minus sign and three
// digits, whatever stood there: abcd with step 999 gives -999, and name with step 45 gives -045.
// Three digits set the upper limit of 999, and four characters are the shortest name that can be
// rewritten.
TEST_F(SourceSimulation, StepNames)
{
    struct Case {
        std::string name;
        int32_t step;
        std::string result;
    };
    const Case cases[] = {{"run-000", 12, "run-012"}, {"run-012", 7, "run-007"}, {"abcd", 999, "-999"},
                          {"x.knw-000", 0, "x.knw-000"}, {"name", 45, "-045"}};
    for (const Case& c : cases) {
        std::string field = c.name;
        field.resize(80, ' ');
        // The trailing 80 is the length of the character field, which carries no terminator of its
        // own; the end of the name is found from the blanks.
        namgen_(field.data(), &c.step, 80);
        std::string expected = c.result;
        expected.resize(80, ' ');
        EXPECT_EQ(field, expected) << c.name;
    }
    std::string field = "run-000";
    field.resize(80, ' ');
    const int32_t big = 1000, one = 1;
    expectStop([&] { namgen_(field.data(), &big, 80); }, "file-name generator overflow");
    std::string shortName = "ab";
    shortName.resize(80, ' ');
    expectStop([&] { namgen_(shortName.data(), &one, 80); }, "file-name generator: name shorter than four characters");
}

TEST_F(SourceSimulation, GaussianSpreadingAndThreshold)
{
    // Three sources on a line, each a master of one degree of freedom.
    fla1_.nodes = 3;
    fla1_.dimension = 1;
    geo1_.sourceDirections = 1;
    dip1_.diagonal = 1.0;
    inpu_.epsilon = 1.0;
    // The third node is no candidate, so it receives nothing, yet its moment of 4 as a master
    // still spreads to the other two.
    const std::vector<int32_t> masters{1, 1, 1}, candidates{1, 1, 0};
    const std::vector<double> pos{0.0, 1.0, 2.0}, mmom{1.0, 2.0, 4.0}, orient(3, 1.0);
    // The 7s show that flags and moments are overwritten for the third node as well, which must
    // end at 0.
    std::vector<int32_t> rflags(3, 7);
    std::vector<double> rmom(3, 7.0);
    const std::string said = output([&] {
        simsrc_(masters.data(), rflags.data(), candidates.data(), pos.data(), nullptr, mmom.data(), rmom.data(),
                orient.data());
    });
    EXPECT_EQ(said, " Source simulation \n"
                    "DoF number      3 completed in source simulation\n"
                    "DoF number      2 completed in source simulation\n"
                    "DoF number      1 completed in source simulation\n"
                    "Number of sources after source simulation:      2\n"
                    "Number of sources above         threshold:      2\n");
    // The argument is the squared distance, and the constant is the square root of 2 pi, with
    // epsilon 1 left out. Neighbours at distance 1 weigh about 0.819 and those at distance 2 about
    // 0.450, so the first node gets 1 + 1.638 + 1.801 = 4.439 and the second 0.819 + 2 + 3.277 =
    // 6.096.
    auto weight = [](double w) { return std::exp(-w / 2.0 / 2.5066282746310002); };
    EXPECT_NEAR(rmom[0], 1.0 + 2.0 * weight(1) + 4.0 * weight(4), 1e-14);
    EXPECT_NEAR(rmom[1], 1.0 * weight(1) + 2.0 + 4.0 * weight(1), 1e-14);
    EXPECT_EQ(rmom[2], 0.0);  // no candidate
    EXPECT_EQ(rflags, (std::vector<int32_t>{1, 1, 0}));
    // The block keeps the largest of the simulated moments, here 6.096 at the second node.
    EXPECT_NEAR(geo2_.reserved16[0], rmom[1], 1e-15);
    // A threshold of 0 still clears what lies below 3e-8.
    const std::vector<double> tiny{1e-9, 0.0, 0.0};
    const std::vector<int32_t> one{1, 0, 0};
    dip1_.threshold = 0.0;
    inpu_.epsilon = 1e-3;  // the neighbours get weights far below 3e-8
    output([&] {
        simsrc_(one.data(), rflags.data(), candidates.data(), pos.data(), nullptr, tiny.data(), rmom.data(), orient.data());
    });
    EXPECT_EQ(rflags, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(rmom, (std::vector<double>{0, 0, 0}));
}

TEST_F(SourceSimulation, ThinningByNorm)
{
    // Components are stored one direction after the other, so source i owns entries i and i + 3:
    // (3, 4), (1, 1) and (0, 5). A source is kept or dropped as a whole, which is why both of its
    // flags change together.
    const int32_t s = 3, m = 2;
    const std::vector<double> mom{3, 1, 0, 4, 1, 5};  // norms 5, sqrt 2, 5
    struct Case {
        double ratio;
        std::vector<int32_t> flags;
    };
    // The limit is the ratio times the largest norm, 5. Ratio 0.2 gives 1.0, below the middle norm
    // of 1.414, and keeps it; 0.3 gives 1.5 and drops it. Ratio 1.0 keeps the two sources that
    // equal the limit.
    for (const Case& c : {Case{0.0, {1, 1, 1, 1, 1, 1}}, Case{1.0, {1, 0, 1, 1, 0, 1}}, Case{0.2, {1, 1, 1, 1, 1, 1}},
                          Case{0.3, {1, 0, 1, 1, 0, 1}}}) {
        std::vector<int32_t> flags(6, 1);
        selsrc_(flags.data(), mom.data(), &c.ratio, &s, &m);
        EXPECT_EQ(flags, c.flags) << c.ratio;
    }
}

TEST_F(SourceSimulation, TransientSequenceFiles)
{
    geo1_.nodes = 4;
    geo1_.dimension = 3;
    geo1_.sourceDirections = 3;
    geo1_.venantOrder = 2;
    inpu_.epsilon = 0.5;
    // Slot 8 holds the name of the current step's file. The routine advances its number itself, so
    // the slot changes during a call with several steps.
    fek::setFileName(8, path("seq-000"));
    // The sequence lists nodes 2 and 4 in the order the front passes them; the zeros fill the rest
    // and are not counted. With four nodes and three directions, the node number is the fast index
    // in the arrays of 12.
    const std::vector<int32_t> masters(12, 0), sequence{2, 4, 0, 0};
    const std::vector<double> amp(12, 2.0), orient(12, 1.0);
    std::vector<int32_t> rflags(12);
    std::vector<double> rmom(12);
    expectStop([&] {
        simtim_(masters.data(), rflags.data(), sequence.data(), amp.data(), rmom.data(), orient.data(), nullptr);
    }, "simtim can only be done for dipoles");
    // This switch selects dipoles; with it off the same call stopped above.
    fek::log1(5) = 1;
    word<int32_t>(inv1_, 8) = 0;  // one step, no time: no weight counts
    const std::string said = output([&] {
        simtim_(masters.data(), rflags.data(), sequence.data(), amp.data(), rmom.data(), orient.data(), nullptr);
    });
    EXPECT_EQ(said, "  Time steps   1 number of master sources      0\n"
                    "  Sequence nodes for transient source simulation     2\n"
                    "  Working on time step   0 time is   0.0000    \n");
    EXPECT_EQ(contents("seq-000"), "BOI - KNOTENWERTEFILE\nBOI - 3D-VEKTOR\nEOI - 3D-VEKTOR\nEOI - KNOTENWERTEFILE\n");
    EXPECT_EQ(geo1_.venantOrder, 2);  // the dipole order is not overwritten by the count
    // Two increments mean three steps, 0 to 2, and so three files. The slot still holds seq-000
    // because the one-step run did not advance it.
    word<int32_t>(inv1_, 8) = 2;
    const std::vector<double> increments{0.5, 1.5};
    output([&] {
        simtim_(masters.data(), rflags.data(), sequence.data(), amp.data(), rmom.data(), orient.data(),
                increments.data());
    });
    EXPECT_EQ(fek::fileName(8), path("seq-002"));
    // The front moves 1, 0, 1 over steps 0, 1, 2; weights exp(-|m - front| / (2 eps)).
    EXPECT_NEAR(rmom[1], 2.0, 1e-12);
    // The array keeps the last step, where the front is at 1. Node 2 is position 1 and has the
    // full amplitude 2; node 4 is position 2, one away, and with epsilon 0.5 gets 2 exp(-1) =
    // 0.736.
    EXPECT_NEAR(rmom[3], 2.0 * std::exp(-1.0), 1e-12);
    EXPECT_EQ(rflags, (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
    std::vector<int32_t> flags(12);
    std::vector<double> values(12);
    testing::internal::CaptureStdout();
    // Two sequence nodes times three directions make six values. The capture around the call
    // swallows what the reader prints.
    EXPECT_EQ(fek::readNodeValues(path("seq-001"), flags.data(), values.data(), 4, 3), 6);
    testing::internal::GetCapturedStdout();
    // The tolerance is wider than for the array above because these numbers went through a text
    // file with fewer digits.
    EXPECT_NEAR(values[1], 2.0 * std::exp(-1.0), 1e-5);  // step 1: front 0
    EXPECT_NEAR(values[3], 2.0 * std::exp(-2.0), 1e-5);
    std::string steps;
    for (const char* name : {"seq-000", "seq-001", "seq-002"}) steps += std::ifstream(path(name)).good() ? "1" : "0";
    EXPECT_EQ(steps, "111");
}

TEST_F(SourceSimulation, NormalDeviates)
{
    int32_t seed = -5;
    const double limit = 0.0;
    const int32_t bounded = 1, free = 0;
    // With the flag on, no deviate may exceed the limit. If the limit were ignored, 200 draws in a
    // row at or below 0 would be practically impossible.
    for (int k = 0; k < 200; ++k) EXPECT_LE(gasdev_(&seed, &limit, &bounded), 0.0);
    double sum = 0, squares = 0;
    const int count = 20000;
    for (int k = 0; k < count; ++k) {
        const double v = gasdev_(&seed, &limit, &free);
        sum += v;
        squares += v * v;
    }
    // The standard error of the mean of 20000 draws is about 0.007 and that of the mean square
    // about 0.01, so both bounds leave roughly four standard errors. The fixed starting seed keeps
    // the result repeatable.
    EXPECT_NEAR(sum / count, 0.0, 0.03);
    EXPECT_NEAR(squares / count, 1.0, 0.04);
}

TEST_F(SourceSimulation, MeasurementModel)
{
    meg1_.electrodes = 2;
    meg1_.channels = 1;
    inf1_.evaluationNodes = 3;
    // Electrode rows follow this list, not the node order: row 1 reads node 3 and row 2 node 1.
    // Node 2 carries 9s that must not show up in any result.
    const std::vector<int32_t> eeg{3, 1};
    const std::vector<double> measured{1.0, 9.0, 4.0}, reference{0.5, 0.0, 1.0}, noise{0.5, 9.0, 2.0};
    const std::vector<double> flux{6.0}, megNoise{3.0};
    std::vector<double> data(3), inverse(3);
    fek::log1(39) = 1;
    fek::log1(37) = 1;
    const std::string said = output([&] {
        mesmod_(eeg.data(), measured.data(), data.data(), reference.data(), inverse.data(), noise.data(), flux.data(),
                megNoise.data());
    });
    // Electrode data are measured minus reference, 4 - 1 = 3 and 1 - 0.5 = 0.5; the flux of 6
    // follows unchanged as the last row.
    EXPECT_EQ(data, (std::vector<double>{3.0, 0.5, 6.0}));
    // These are the reciprocal noise variances: 1 / 2², 1 / 0.5² and 1 / 3².
    EXPECT_EQ(inverse, (std::vector<double>{0.25, 4.0, 1.0 / 9.0}));
    // The sum of squares covers the electrodes alone, 9 + 0.25, without the flux.
    EXPECT_EQ(inv3_.word[0], 9.25);
    EXPECT_EQ(word<int32_t>(anli_, 1), -2);
    // Signal over noise per row is 3 / 2, 0.5 / 0.5 and 6 / 3, and their mean is 1.5.
    const double single = (1.5 + 1.0 + 2.0) / 3.0;
    // Each group contributes its summed signal power over its summed noise power, weighted by its
    // number of rows: electrodes 9.25 / 4.25 twice, the channel 36 / 9 once. Divided by three
    // rows, the root is about 1.669.
    const double theoretical = std::sqrt((2 * (9.25 / 4.25) + 1 * (36.0 / 9.0)) / 3.0);
    EXPECT_EQ(said, " Single averaged Signal-to-noise ratio is: " + fek::editF(single, 19, 5) + "\n" +
                        " Theoretical     Signal-to-noise ratio is: " + fek::editF(theoretical, 19, 5) + "\n");
    // Added noise is exactly plus or minus sigma.
    fek::log1(45) = 1;
    output([&] {
        mesmod_(eeg.data(), measured.data(), data.data(), reference.data(), inverse.data(), noise.data(), flux.data(),
                megNoise.data());
    });
    EXPECT_NEAR(std::fabs(data[0] - 3.0), 2.0, 1e-15);
    EXPECT_NEAR(std::fabs(data[1] - 0.5), 0.5, 1e-15);
    EXPECT_NEAR(std::fabs(data[2] - 6.0), 3.0, 1e-15);
    // Node 1 is the second electrode, so its zero sigma is used and would have no finite inverse
    // variance.
    const std::vector<double> zeroNoise{0.0, 9.0, 2.0};
    const ChildOutcome out = expectStop([&] {
        mesmod_(eeg.data(), measured.data(), data.data(), reference.data(), inverse.data(), zeroNoise.data(),
                flux.data(), megNoise.data());
    }, "check covariance matrix");
    EXPECT_EQ(out.out, " if using the covariance matrix, the noise of each measurement channel must not be zero!\n");
}

TEST_F(SourceSimulation, MarksIntegralsAndPlotFile)
{
    word<int32_t>(inv1_, 2) = 4;
    inf1_.influenceNodes = 2;
    const std::vector<int32_t> list{2, 4};
    std::vector<int32_t> flags(5, 9);
    std::vector<double> values(5, 9.0);
    messin_(list.data(), flags.data(), values.data());
    // The marks are inverted: the listed nodes 2 and 4 get 0 and the others 1. The fifth entry
    // lies past the four nodes and must stay 9.
    EXPECT_EQ(flags, (std::vector<int32_t>{1, 0, 1, 0, 9}));
    EXPECT_EQ(values, (std::vector<double>{0, 0, 0, 0, 9}));
    // A diagonal matrix of three nodes: integral strength = diagonal * source.
    geo1_.nodes = 3;
    geo1_.symmetricEntries = 3;
    geo1_.dimension = 2;
    const std::vector<int32_t> ia{1, 2, 3}, ja{1, 2, 3}, on{1, 0, 1};
    const std::vector<double> matrix{2, 3, 4}, src{1, 5, -0.5};
    std::vector<double> work(3), result(3);
    // The lines list just the flagged nodes, 2 * 1 and 4 * -0.5, but the closing sum also takes in
    // node 2 with 3 * 5, which gives 2 + 15 - 2 = 15.
    EXPECT_EQ(output([&] { srcint_(ia.data(), ja.data(), on.data(), matrix.data(), work.data(), src.data(), result.data()); }),
              "Source #      1 node      1 integral strength   2.0000     [A]\n"
              "Source #      2 node      3 integral strength  -2.0000     [A]\n"
              "Integral of sources (zero?)   15.000    \n");
    meg1_.electrodes = 2;
    const std::vector<int32_t> eeg{3, 1};
    const std::vector<double> xyz{1, 2, 3, 4, 5, 6}, first{1, 2}, second{0.5, 0.25};
    const std::string folder = path("");
    const ChildOutcome out = runInChild([&] {
        // The plot file has a fixed name in the working directory, so the change of directory
        // happens in the child and the test process stays where it was.
        if (chdir(folder.c_str()) != 0) std::abort();
        mesmrk_(eeg.data(), first.data(), second.data(), xyz.data());
    });
    EXPECT_EQ(out.exitStatus, 0);
    // Each line holds x, y and the sum of the two value arrays for one electrode: node 3 at (3, 6)
    // with 1 + 0.5, then node 1 at (1, 4) with 2 + 0.25.
    EXPECT_EQ(contents("mes-inv.gnu"), "  3.0000       6.0000       1.5000    \n  1.0000       4.0000       2.2500    \n");
}

}  // namespace
