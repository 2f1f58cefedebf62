// The standard initial guess, the tangential start orientations, the dipole-fit analyzer
// and the accuracy of whole fits on the three-shell EEG sphere.
#include "toolbox/inverse/tests/DipoleTestSupport.h"
#include "toolbox/inverse/DV_INI_InitialGuessStandard_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseDipoleFit_c.h"
#include "toolbox/inverse/DV_OPT_OptimizerMarquardt_c.h"
#include "toolbox/inverse/INV_TangentialStart.h"
#include "toolbox/inverse/OPT_OptimizerSimplex_c.h"

#include <sstream>

using namespace diptest;

namespace {

// Copies a matrix into nested vectors, row by row, so that EXPECT_EQ can compare whole results in
// one go and print both sides when they differ. A matrix without rows gives an empty outer vector.
std::vector<std::vector<double>> rowsOf(const CON_Matrix_t<double>& M)
{
    std::vector<std::vector<double>> rows(M.height());
    for (unsigned r = 0; r < M.height(); ++r)
        for (unsigned c = 0; c < M.length(); ++c) rows[r].push_back(M[int(r)][int(c)]);
    return rows;
}

// π/4, the value that both orientation angles take in the start pattern when no direction has been
// stored.
constexpr double kQuarter = 0.7853981633974483;

}  // namespace

// Checks the built-in pattern for several parameter counts p and dipole counts n. Columns are
// dipoles. Rows 0 to 2 are the position in metres, and with p = 5 rows 3 and 4 are the two
// orientation angles.
TEST(StandardInitialGuess, PatternOfStartParameters)
{
    struct Case {
        int p, n;
        std::vector<std::vector<double>> rows;
    };
    // Coordinates that would be zero are expected as 0.1 mm instead.
    const double a = 0.0001;
    // With an odd n the first dipole lies near the z axis at 60 mm and the others form pairs at y
    // = ±30 mm; with an even n there are only pairs. Repeated places are shifted by about a
    // millimetre or less, as in -0.02899 against -0.03 for n = 4, so that no two columns are
    // equal. A count such as p = 4 gets 0.001 everywhere, and a zero count on either side gives an
    // empty matrix.
    const Case cases[] = {
        {5, 1, {{a}, {a}, {0.06}, {kQuarter}, {kQuarter}}},
        {3, 2, {{a, a}, {0.03, -0.03}, {a, a}}},
        {3, 3, {{a, a, a}, {a, 0.03, -0.03}, {0.06, a, a}}},
        {3, 4, {{a, a, a, a}, {0.03, -0.03, 0.03, -0.02899}, {a, a, a, a}}},
        {3, 5, {{a, a, a, a, a}, {a, 0.03, -0.03, a, 0.029}, {0.06, a, a, 0.059, a}}},
        {4, 2, {{0.001, 0.001}, {0.001, 0.001}, {0.001, 0.001}, {0.001, 0.001}}},
        {5, 0, {}},
        {0, 3, {}},
    };
    for (const Case& c : cases) {
        DV_INI_InitialGuessStandard_c guess;
        EXPECT_TRUE(guess.isValidInitialGuess());
        const CON_Matrix_t<double> start = guess.getInitialGuessParameters(c.p, c.n);
        const auto rows = rowsOf(start);
        ASSERT_EQ(rows.size(), c.rows.size()) << c.p << " " << c.n;
        // An empty pattern must have no columns either: p = 0 with n = 3 has to report length 0,
        // not 3.
        EXPECT_EQ(start.length(), c.rows.empty() ? 0u : static_cast<unsigned>(c.n));
        for (size_t r = 0; r < rows.size(); ++r)
            for (size_t k = 0; k < rows[r].size(); ++k) EXPECT_NEAR(rows[r][k], c.rows[r][k], 1e-15) << c.p << c.n << r << k;
    }
}

// Stored values take precedence over the pattern column by column, so a stored matrix may have
// fewer or more columns than there are dipoles. The steps share one guess object and build on each
// other: the positions stored last are still in use in the check with five parameters.
TEST(StandardInitialGuess, StoredPositionsAndDirectionsReplaceThePattern)
{
    DV_INI_InitialGuessStandard_c guess;
    CON_Matrix_t<double> twoRows = matrix({{1, 2}, {3, 4}});
    // Positions need at least three rows, one for each coordinate.
    EXPECT_FALSE(guess.setInitialGuessPositions(twoRows));
    // A fourth row is accepted but never shows up in the start parameters, which is why it holds
    // the conspicuous value 9.
    CON_Matrix_t<double> positions = matrix({{0.01, 0.02}, {0.03, 0.04}, {0.05, 0.06}, {9, 9}});
    EXPECT_TRUE(guess.setInitialGuessPositions(positions));
    EXPECT_FALSE(guess.setInitialGuessPositions(twoRows));  // the earlier positions stay

    // Two stored columns for three dipoles: the third keeps the pattern.
    EXPECT_EQ(rowsOf(guess.getInitialGuessParameters(3, 3)),
              (std::vector<std::vector<double>>{{0.01, 0.02, 0.0001}, {0.03, 0.04, -0.03}, {0.05, 0.06, 0.0001}}));
    // More stored columns than dipoles: only the first ones are used.
    CON_Matrix_t<double> four = matrix({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
    EXPECT_TRUE(guess.setInitialGuessPositions(four));
    EXPECT_EQ(rowsOf(guess.getInitialGuessParameters(3, 2)), (std::vector<std::vector<double>>{{1, 2}, {5, 6}, {9, 10}}));
    // Other parameter counts ignore what was stored.
    EXPECT_EQ(rowsOf(guess.getInitialGuessParameters(6, 1)), (std::vector<std::vector<double>>(6, {0.001})));

    CON_Matrix_t<double> oneRow = matrix({{0.3}});
    // A direction needs two angles, so a single row is refused.
    EXPECT_FALSE(guess.setInitialGuessDirections(oneRow));
    // As with positions, a surplus row is tolerated: 0.3 does not appear in the expected matrix
    // below.
    CON_Matrix_t<double> angles = matrix({{0.1}, {0.2}, {0.3}});
    EXPECT_TRUE(guess.setInitialGuessDirections(angles));
    // Only one direction is stored for two dipoles, so the second column falls back to π/4 in both
    // angle rows, while its position still comes from the stored matrix.
    EXPECT_EQ(rowsOf(guess.getInitialGuessParameters(5, 2)),
              (std::vector<std::vector<double>>{{1, 2}, {5, 6}, {9, 10}, {0.1, kQuarter}, {0.2, kQuarter}}));
    // Asking again gives the same matrix.
    EXPECT_EQ(rowsOf(guess.getInitialGuessParameters(5, 2)), rowsOf(guess.getInitialGuessParameters(5, 2)));
}

// Checks both ways of finding a tangential start direction: from a stored sphere centre, and from
// the lead field alone when no centre is known. The angles are turned back into unit vectors
// before comparing, so the test does not depend on how they are wrapped.
TEST(TangentialStart, SignedAzimuthAndPolarAngleOfTheTangentialDirection)
{
    struct Case {
        const char* name;
        CON_Matrix_t<double> lead;  // empty: the MEG sphere with a stored centre
        CON_Matrix_t<double> positions;
        std::vector<std::array<double, 3>> directions;
    };
    // Four sensors by three source directions, with only the z column filled. The gain has rank
    // one, so its one direction with any effect is the z axis.
    CON_Matrix_t<double> zOnly(4, 3, 0.0);
    zOnly[0][2] = 1.0;
    zOnly[1][2] = -2.0;
    // The expected vectors need not have unit length, as they are normalised before comparing. For
    // the first position (0.03, 0.01, 0.05) the rule gives (0.01, -0.03, 0); for the second,
    // (-0.02, -0.01, 0.04), it gives (-0.01, 0.02, 0).
    const Case cases[] = {
        // (p_y, -p_x, 0) for a centre at 0: negative y must keep its sign.
        {"centre", CON_Matrix_t<double>(), matrix({{0.03, -0.02}, {0.01, -0.01}, {0.05, 0.04}}),
         {{0.01, -0.03, 0.0}, {-0.01, 0.02, 0.0}}},
        // The sensors see only z: θ = 0 or π and a defined azimuth.
        {"along z", zOnly, matrix({{0.0}, {0.0}, {0.05}}), {{0.0, 0.0, 1.0}}},
    };
    for (const Case& c : cases) {
        MEGHead head;
        lintest::FixedLeadfieldSimulator fixed(c.lead);
        // The cast gives both branches of the conditional the same base type, so that the
        // reference binds to the existing simulator and not to a copy.
        DV_SIM_AbstractSimulatorEEGMEG_c& simulator =
            c.lead.height() ? static_cast<DV_SIM_AbstractSimulatorEEGMEG_c&>(fixed) : *head.simulator;
        // The number of data rows has to match the sensors: 4 in the fixed lead field, 60 in the
        // default MEG head. The values themselves are plain ones.
        CON_Matrix_t<double> data(c.lead.height() ? 4 : 60, 1, 1.0);
        Rig<DV_GOA_GoalFunctionDipoleFixed_c> rig(simulator, data);
        CON_Vector_t<double> centre = vector({0.0, 0.0, 0.0});
        // Only the sphere case stores a centre. Without this call the direction has to come from
        // the lead field, which is what the second case is after.
        if (!c.lead.height()) rig.goal.usePenalty_NotRadial(true, centre);
        CON_Matrix_t<double> angles;
        std::ostringstream out;
        ASSERT_TRUE(computeTangentialStartDirections(rig.goal, c.positions, angles, out)) << c.name;
        ASSERT_EQ(angles.height(), 2u);
        ASSERT_EQ(angles.length(), c.directions.size());
        // The conversion expects full parameter columns with the position above the two angles, so
        // three rows of zeros are stacked on top of the angles.
        const CON_Matrix_t<double> O = DV_GOA_GoalFunctionDipoleFixed_c::orientations(
            CON_Matrix_t<double>(3, angles.length(), 0.0) & angles);
        for (size_t j = 0; j < c.directions.size(); ++j) {
            const auto& d = c.directions[j];
            const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            double sign = 1.0;
            // Both z and -z are correct answers here, so the expected vector is flipped to the
            // side that was found. The sphere case keeps sign 1 and so does test the sign.
            if (c.lead.height()) sign = O[2][int(j)] * d[2] > 0 ? 1.0 : -1.0;  // a singular vector's sign is free
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(O[k][int(j)], sign * d[k] / length, 1e-12) << c.name << j;
            // At a pole x and y vanish and the azimuth is arbitrary, but it must still be a
            // number, as NaN would spread into the orientation.
            EXPECT_FALSE(std::isnan(angles[0][int(j)]));
        }
        // One line per position, each beginning with the message.
        size_t lines = 0;
        // Each search resumes one character after the last hit; starting at the hit itself would
        // find it again without end.
        for (size_t at = out.str().find("  Computed initial tangential direction: "); at != std::string::npos;
             at = out.str().find("  Computed initial tangential direction: ", at + 1))
            ++lines;
        EXPECT_EQ(lines, c.directions.size()) << out.str();
    }
}

// A lead field of zeros singles out no direction. The function must report this through its return
// value and its output.
TEST(TangentialStart, ADirectionWithoutLengthFailsWithItsMessage)
{
    CON_Matrix_t<double> data(4, 1, 1.0);
    lintest::FixedLeadfieldSimulator zero(CON_Matrix_t<double>(4, 3, 0.0));
    Rig<DV_GOA_GoalFunctionDipoleFixed_c> rig(zero, data);
    // The 7 is a marker in a matrix of the wrong shape. Finding it unchanged afterwards shows that
    // a failed call leaves the caller's angles alone.
    CON_Matrix_t<double> angles = matrix({{7}}), positions = matrix({{0.0}, {0.0}, {0.05}});
    std::ostringstream out;
    EXPECT_FALSE(computeTangentialStartDirections(rig.goal, positions, angles, out));
    EXPECT_EQ(out.str(), "  Computed initial tangential direction: 0 0 0\n"
                         "Initialisation of the tangential direction failed: EXIT !!\n");
    EXPECT_EQ(rowsOf(angles), (std::vector<std::vector<double>>{{7}}));
}

// Pins down the row layout of the result in its simplest form, one column. The moment (0.6e-8, 0,
// 0.8e-8) has length 1e-8, so rows 3 and 5 must hold 0.6 and 0.8 and row 6 the strength 1e-8.
TEST(DipoleFitAnalyzer, OneRotatingDipoleOneSampleGivesThirteenRows)
{
    EEGHead head;
    const CON_Matrix_t<double> truth = matrix({{0.02}, {-0.01}, {0.05}});
    const CON_Matrix_t<double> data = dipoleData(*head.simulator, truth, matrix({{0.6e-8}, {0.0}, {0.8e-8}}), {1.0});
    RotatingFit f(*head.simulator, data, 1);
    CON_Matrix_t<double> result;
    // Before the first run there is nothing to hand out.
    EXPECT_FALSE(f.fit.getResult(result));
    f.fit.run();
    ASSERT_TRUE(f.fit.getResult(result));
    ASSERT_EQ(result.height(), 13u);
    ASSERT_EQ(result.length(), 1u);
    EXPECT_LT(distance(result, 0, truth, 0), 1e-6);
    EXPECT_NEAR(result[3][0], 0.6, 1e-4);
    EXPECT_NEAR(result[5][0], 0.8, 1e-4);
    EXPECT_NEAR(result[6][0], 1e-8, 1e-12);
    EXPECT_NEAR(result[7][0], 100.0, 1e-6);
    // Row 8 is the root of the summed squares of the data. With a single sample, the value for
    // that sample in row 12 must be the same number.
    double power = 0.0;
    for (unsigned c = 0; c < data.height(); ++c) power += data[int(c)][0] * data[int(c)][0];
    EXPECT_NEAR(result[8][0], std::sqrt(power), 1e-12 * std::sqrt(power));
    CON_Vector_t<double> quality;
    f.optimizer.getOptimizeQuality(quality);
    EXPECT_EQ(result[10][0], quality[3]);
    EXPECT_GT(result[10][0], 4.0);
    EXPECT_NEAR(result[11][0], 100.0, 1e-6);
    EXPECT_NEAR(result[12][0], std::sqrt(power), 1e-12 * std::sqrt(power));
}

// The result has one column for each pair of dipole and sample, here 2 × 3 = 6. Rows that need
// fewer columns are padded, and the padding values are part of the contract.
TEST(DipoleFitAnalyzer, TwoDipolesThreeSamplesFillUnusedCells)
{
    EEGHead head;
    const CON_Matrix_t<double> data =
        dipoleData(*head.simulator, matrix({{0.03, -0.03}, {0.0, 0.01}, {0.02, 0.03}}),
                   matrix({{1e-8, 0}, {0, 1e-8}, {0, 0}}), {1.0, 0.5, -0.3});
    RotatingFit f(*head.simulator, data, 2);
    f.fit.run();
    CON_Matrix_t<double> result;
    ASSERT_TRUE(f.fit.getResult(result));
    ASSERT_EQ(result.height(), 13u);
    ASSERT_EQ(result.length(), 6u);
    // There is one position per dipole, not per sample, so only the first two columns are used and
    // the rest hold 1e30, a value no coordinate can reach.
    for (int r = 0; r < 3; ++r)
        for (int c = 2; c < 6; ++c) EXPECT_EQ(result[r][c], 1e30);
    // Rows 7 to 10 hold one number for the whole fit, in column 0.
    for (int r = 7; r <= 10; ++r)
        for (int c = 1; c < 6; ++c) EXPECT_EQ(result[r][c], -1.0);
    // Rows 11 and 12 hold one value per sample and so fill three columns. The filler -1 cannot be
    // mistaken for a result, since real values here are not negative.
    for (int r = 11; r <= 12; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_GE(result[r][c], 0.0);
        for (int c = 3; c < 6; ++c) EXPECT_EQ(result[r][c], -1.0);
    }
    CON_Vector_t<double> quality;
    f.optimizer.getOptimizeQuality(quality);
    // The quality vector starts with four values for the whole fit, followed by one block per row,
    // each as long as the number of samples. With three samples the blocks start at 4 and at 4 + 3
    // = 7.
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(result[11][t], quality[4 + t]);
        EXPECT_EQ(result[12][t], quality[7 + t]);
    }
}

TEST(DipoleFitAnalyzer, SettingsReachTheOptimizerAndDipoleCountIsChecked)
{
    EEGHead head;
    CON_Matrix_t<double> data(64, 1, 1.0);
    RotatingFit f(*head.simulator, data, 1);
    // The analyzer joins two lists of the optimizer into one: five stop criteria first, then three
    // settings of the method, the first of which is the damping.
    EXPECT_EQ(lintest::entries(f.fit.getSettings()), (std::vector<double>{80, 0.001, 1000, 0.001, 0.1, 0.01, 10, 2}));
    // A vector of only five entries changes the stop criteria and leaves the method's settings as
    // they were.
    f.fit.setSettings(vector({70, 0.01, 500, 0.002, 0.2}));
    EXPECT_EQ(lintest::entries(f.optimizer.getStopCriteria()), (std::vector<double>{70, 0.01, 500, 0.002, 0.2}));
    EXPECT_EQ(lintest::entries(f.optimizer.getSettings()), (std::vector<double>{0.01, 10, 2}));
    f.fit.setSettings(vector({60, 0.02, 400, 0.003, 0.3, 0.5, 5, 3}));
    EXPECT_EQ(lintest::entries(f.optimizer.getStopCriteria()), (std::vector<double>{60, 0.02, 400, 0.003, 0.3}));
    EXPECT_EQ(lintest::entries(f.optimizer.getSettings()), (std::vector<double>{0.5, 5, 3}));

    // A count of zero is refused and the old one kept. The analyzer works on the caller's
    // variable, so an accepted count must show up in f.n as well as in getNumDip.
    EXPECT_FALSE(f.fit.setNumDip(0));
    EXPECT_EQ(f.n, 1);
    EXPECT_TRUE(f.fit.setNumDip(2));
    EXPECT_EQ(f.n, 2);
    EXPECT_EQ(f.fit.getNumDip(), 2);
}

// Marquardt adapts its damping while it runs. If a second run went on from the adapted value it
// would take other steps, so the two results are compared exactly, without a tolerance.
TEST(DipoleFitAnalyzer, EveryRunStartsFromTheStoredDamping)
{
    EEGHead head;
    const CON_Matrix_t<double> data =
        dipoleData(*head.simulator, matrix({{0.01}, {0.03}, {0.04}}), matrix({{1e-8}, {0}, {0}}), {1.0});
    RotatingFit f(*head.simulator, data, 1);
    f.fit.run();
    // Makes sure the damping really moved during the first run; otherwise the comparison below
    // would prove nothing.
    EXPECT_NE(f.optimizer.getSettings()[0], 0.01);
    CON_Matrix_t<double> first, second;
    f.fit.getResult(first);
    f.fit.run();
    f.fit.getResult(second);
    EXPECT_EQ(rowsOf(first), rowsOf(second));
}

namespace {

/// An optimizer that leaves the quality vector empty.
class SilentOptimizer : public DV_OPT_AbstractOptimizerContinuous_c {
public:
    using DV_OPT_AbstractOptimizerContinuous_c::DV_OPT_AbstractOptimizerContinuous_c;
    bool isValidOptimizer() override { return true; }
    const std::string& getTypeName() const override
    {
        // Static because the function returns a reference, which must outlive the call.
        static const std::string name = "silent";
        return name;
    }
    // Reports success but drops the values, so the vector returned by both getters stays empty.
    bool setSettings(CON_Vector_t<double>) override { return true; }
    CON_Vector_t<double>& getSettings() override { return settings; }
    bool setStopCriteria(CON_Vector_t<double>) override { return true; }
    CON_Vector_t<double>& getStopCriteria() override { return settings; }
    // Hands the start parameters back as the solution. The fit thus gets valid parameters, and
    // only the quality is missing.
    void run(CON_Matrix_t<double>& start, CON_Matrix_t<double>& result) override { result = start; }
    // Moments still come from the real goal function, so that the missing quality is the one thing
    // that can make the result fail.
    void linearEstimation(CON_Matrix_t<double>& P, CON_Matrix_t<double>& moments) override
    {
        m_GoalFunction.linearEstimation(P, moments);
    }
    CON_Vector_t<double> settings;
};

}  // namespace

// Two samples would need 4 + 2 × 2 = 8 quality entries. With none there, getResult must refuse
// rather than read beyond the end of the vector.
TEST(DipoleFitAnalyzer, AQualityVectorWithoutPerSampleValuesIsNoResult)
{
    EEGHead head;
    CON_Matrix_t<double> data(64, 2, 1.0);
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*head.simulator, data);
    SilentOptimizer optimizer(rig.goal);
    DV_INI_InitialGuessStandard_c guess;
    int n = 1;
    DV_INV_AnalyzerInverseDipoleFit_c fit(n, guess, optimizer);
    fit.run();
    CON_Matrix_t<double> result;
    EXPECT_FALSE(fit.getResult(result));
}

TEST(DipoleFitAccuracy, RandomDipolesOnTheThreeShellSphereWithFivePercentNoise)
{
    // 64 electrodes, five samples of a dipole of fixed orientation, noise of 5 % of the
    // data's RMS. Rotating dipoles: Marquardt from the default start, no search volume.
    // Fixed dipoles: simplex from the default start inside the brain sphere as search volume.
    EEGHead head;
    // The fixed seed makes the trials repeatable. Positions, orientations and noise draw from the
    // same generator, so an extra draw anywhere changes the trials that follow.
    std::mt19937 rng(2026);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    double worstRotating = 0.0, worstFixed = 0.0, worstAngle = 0.0;
    for (int trial = 0; trial < 50; ++trial) {
        double p[3], q[3], length;
        // Draws from a cube and rejects points outside a sphere of 65 mm or below z = 0, which
        // leaves positions spread evenly over the upper half of the ball.
        do {
            for (double& x : p) x = 0.065 * uniform(rng);
        } while (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > 0.065 * 0.065 || p[2] < 0.0);
        // Keeping only vectors inside the unit ball makes every direction equally likely; the
        // corners of the cube would otherwise be favoured. Very short vectors are dropped too, as
        // they are divided by their length next.
        do {
            for (double& x : q) x = uniform(rng);
            length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
        } while (length > 1.0 || length < 0.1);
        for (double& x : q) x /= length;
        const CON_Matrix_t<double> truth = matrix({{p[0]}, {p[1]}, {p[2]}});
        CON_Matrix_t<double> data = dipoleData(*head.simulator, truth, matrix({{1e-8 * q[0]}, {1e-8 * q[1]}, {1e-8 * q[2]}}),
                                               {1.0, 1.4, 1.5, 1.1, 0.6});
        addNoise(data, 0.05, rng);

        RotatingFit rotating(*head.simulator, data, 1);
        rotating.fit.run();
        CON_Matrix_t<double> result;
        ASSERT_TRUE(rotating.fit.getResult(result));
        // Must be taken before the fixed fit, which writes into the same result matrix.
        worstRotating = std::max(worstRotating, distance(result, 0, truth, 0));

        // The last argument sets up the search volume for this fit, a radius of 80 mm, which
        // encloses the 65 mm within which the dipoles are drawn.
        Rig<DV_GOA_GoalFunctionDipoleFixed_c> rig(*head.simulator, data, 0.08);
        OPT_OptimizerSimplex_c simplex(rig.goal);
        DV_INI_InitialGuessStandard_c guess;
        int n = 1;
        DV_INV_AnalyzerInverseDipoleFit_c fixed(n, guess, simplex);
        fixed.run();
        ASSERT_TRUE(fixed.getResult(result));
        worstFixed = std::max(worstFixed, distance(result, 0, truth, 0));
        const CON_Matrix_t<double> O = DV_GOA_GoalFunctionDipoleFixed_c::orientations(result);
        // The absolute value is needed because a reversed orientation with a reversed strength
        // produces the same data.
        const double cosine = std::fabs(O[0][0] * q[0] + O[1][0] * q[1] + O[2][0] * q[2]);
        // Rounding can lift the cosine of two equal directions slightly above 1, where acos would
        // return NaN; the limit of 1 prevents that.
        worstAngle = std::max(worstAngle, std::acos(std::min(1.0, cosine)) * 180.0 / kPi);
    }
    // Bounds on the worst of all 50 trials, not on the mean: 2 mm in position and 5 degrees in
    // orientation. The values are recorded as well, so a slow loss of accuracy can be seen before
    // a bound is broken.
    EXPECT_LT(worstRotating, 0.002);
    EXPECT_LT(worstFixed, 0.002);
    EXPECT_LT(worstAngle, 5.0);
    RecordProperty("worst_rotating_mm", std::to_string(worstRotating * 1000));
    RecordProperty("worst_fixed_mm", std::to_string(worstFixed * 1000));
    RecordProperty("worst_angle_deg", std::to_string(worstAngle));
}

// The true orientations are perpendicular to their positions, for example 0.020 × 0.4472136 -
// 0.010 × 0.8944272 = 0. This matters because a radial dipole in a sphere has no magnetic field
// outside it, so a radial part could not be recovered from the data.
TEST(DipoleFitAccuracy, MEGFixedFitReachesTangentialDipolesWithTheDefaultStopCriteria)
{
    // 80 radial magnetometers, data of tangential dipoles without noise, Marquardt with its
    // default stop criteria (shift 1 mm, descent 0.001, rotation 0.1) from tangential start
    // orientations. The not-radial penalty (with the sphere's centre, and without a centre
    // through the gain's weakest orientation) must neither hold the fit at its start nor
    // let it creep and stop millimetres short of the dipoles.
    struct Dipole {
        std::array<double, 3> position, orientation, start;
    };
    struct Case {
        const char* name;
        std::vector<Dipole> dipoles;
        // True passes the sphere's centre to the penalty; false passes an empty vector, so the
        // gain has to supply the direction to avoid.
        bool centre;
    };
    // About 24 mm from the dipole of the first two cases, far more than the 1 mm shift criterion,
    // so a fit that stops early is noticed.
    const std::array<double, 3> start = {0.010, 0.0, 0.030};
    const Case cases[] = {
        {"centre", {{{0.020, 0.010, 0.050}, {0.4472136, -0.8944272, 0.0}, start}}, true},
        {"no centre", {{{0.020, 0.010, 0.050}, {0.4472136, -0.8944272, 0.0}, start}}, false},
        {"centre, deeper", {{{-0.015, 0.020, 0.035}, {0.8, 0.6, 0.0}, start}}, true},
        {"centre, turned", {{{0.030, -0.030, 0.040}, {0.8, 0.0, -0.6}, {0.040, -0.020, 0.050}}}, true},
        {"no centre, turned", {{{-0.030, 0.020, 0.050}, {0.8574929, 0.0, 0.5144958}, {-0.020, 0.010, 0.060}}}, false},
        {"centre, two dipoles",
         {{{0.030, 0.010, 0.050}, {0.0, 0.9805807, -0.1961161}, {0.037, 0.004, 0.056}},
          {{-0.030, -0.020, 0.040}, {0.5547002, -0.8320503, 0.0}, {-0.024, -0.028, 0.045}}},
         true},
    };
    MEGHead head(80);
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.dipoles.size());
        CON_Matrix_t<double> truth(3, n, 0.0), starts(3, n, 0.0), moments(3, n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < 3; ++k) {
                truth[k][j] = c.dipoles[j].position[k];
                starts[k][j] = c.dipoles[j].start[k];
                // The listed orientations are unit vectors; the factor turns them into moments of
                // 1e-8.
                moments[k][j] = 1e-8 * c.dipoles[j].orientation[k];
            }
        // Four samples; the dipoles' time courses differ, so that two can be told apart.
        const CON_Matrix_t<double> data =
            dipoleCourseData(*head.simulator, truth, moments, {{1.0, 2.0, 3.0, 1.0}, {2.0, -1.0, 1.0, 3.0}});

        Rig<DV_GOA_GoalFunctionDipoleFixed_c> rig(*head.simulator, data);
        CON_Vector_t<double> centre = c.centre ? vector({0.0, 0.0, 0.0}) : CON_Vector_t<double>();
        // Has to come before the start directions are computed, since these use the centre stored
        // here.
        rig.goal.usePenalty_NotRadial(true, centre);
        CON_Matrix_t<double> angles, result;
        std::ostringstream out;
        ASSERT_TRUE(computeTangentialStartDirections(rig.goal, starts, angles, out)) << c.name;
        ASSERT_TRUE(fitFixedDipoles(rig.goal, starts, angles, result)) << c.name;
        const CON_Matrix_t<double> O = DV_GOA_GoalFunctionDipoleFixed_c::orientations(result);
        for (int j = 0; j < n; ++j) {
            const double* o = c.dipoles[j].orientation.data();
            // Half a millimetre is below the shift criterion of 1 mm, so merely stopping within
            // one last step of the dipole is not enough.
            EXPECT_LT(distance(result, j, truth, j), 0.0005) << c.name << ", dipole " << j;
            // A cosine of 0.999 allows about 2.6 degrees. The sign is ignored because the strength
            // can carry it.
            EXPECT_GT(std::fabs(O[0][j] * o[0] + O[1][j] * o[1] + O[2][j] * o[2]), 0.999) << c.name << ", dipole " << j;
        }
    }
}

TEST(DipoleFitAccuracy, TheUnitOfTheDataDoesNotMoveTheFittedPositions)
{
    // Two tangential dipoles under 60 magnetometers (data of about 1e-13 T), fitted from
    // (±20, 0, 30) mm as rotating dipoles, and as fixed dipoles with the not-radial penalty.
    // The same data in other units (times 1e-15 or 1e6) must give the same positions: no
    // coordinate of small data may freeze. With 5 % noise they agree to 1e-6 mm. Without
    // noise the fit ends on the single-precision noise of the sphere model, where the last
    // steps depend on rounding: there every unit finds both dipoles to 0.01 mm.
    MEGHead head;
    const CON_Matrix_t<double> truth = matrix({{0.030, -0.025}, {0.020, -0.010}, {0.040, 0.050}});
    const CON_Matrix_t<double> moments = matrix({{5.547e-9, 3.714e-9}, {-8.321e-9, -9.285e-9}, {0.0, 0.0}});
    const CON_Matrix_t<double> starts = matrix({{0.020, -0.020}, {0.0, 0.0}, {0.030, 0.030}});
    // Runs one complete fit from the same start positions with either dipole model. Each call
    // builds its own goal function and optimizer, so nothing such as an adapted damping carries
    // over from one unit to the next.
    auto fit = [&](const CON_Matrix_t<double>& data, bool fixed, CON_Matrix_t<double>& result) {
        if (!fixed) {
            RotatingFit rotating(*head.simulator, data, 2);
            // A copy, because the starts are const and the setter takes a modifiable matrix. With
            // two stored columns for two dipoles, nothing of the built-in pattern is left.
            CON_Matrix_t<double> positions(starts);
            rotating.guess.setInitialGuessPositions(positions);
            rotating.fit.run();
            return rotating.fit.getResult(result);
        }
        Rig<DV_GOA_GoalFunctionDipoleFixed_c> rig(*head.simulator, data);
        CON_Vector_t<double> centre = vector({0.0, 0.0, 0.0});
        rig.goal.usePenalty_NotRadial(true, centre);
        CON_Matrix_t<double> angles, positions(starts);
        std::ostringstream out;
        return computeTangentialStartDirections(rig.goal, positions, angles, out) &&
               fitFixedDipoles(rig.goal, positions, angles, result);
    };
    for (bool fixed : {false, true})
        for (double noise : {0.0, 0.05}) {
            CON_Matrix_t<double> data =
                dipoleCourseData(*head.simulator, truth, moments, {{1.0, 2.0, 3.0, 2.0}, {2.5, 1.5, 0.5, -0.5}});
            // Seeded anew for each combination, so the rotating and the fixed fit see the same
            // noise.
            std::mt19937 rng(62);
            // Noise is added before the data are scaled, so each unit gets the same noisy data up
            // to the factor and the fits remain comparable.
            if (noise > 0.0) addNoise(data, noise, rng);
            const std::string what = std::string(fixed ? "fixed" : "rotating") + ", noise " + std::to_string(noise);
            CON_Matrix_t<double> reference;
            ASSERT_TRUE(fit(data, fixed, reference)) << what;
            // First makes sure that the reference is itself right, to 3 mm with noise and 0.01 mm
            // without; otherwise equally wrong fits would agree with each other.
            for (int j = 0; j < 2; ++j) EXPECT_LT(distance(reference, j, truth, j), noise > 0.0 ? 0.003 : 1e-5) << what;
            // Data of about 1e-13 become about 1e-28 and 1e-7. A fixed absolute threshold in the
            // fit, say for a tiny gradient, would act on one of them and not on the others.
            for (double factor : {1e-15, 1e6}) {
                CON_Matrix_t<double> result;
                ASSERT_TRUE(fit(data * factor, fixed, result)) << what << ", factor " << factor;
                for (int j = 0; j < 2; ++j) {
                    if (noise > 0.0) EXPECT_LT(distance(result, j, reference, j), 1e-9) << what << ", factor " << factor;
                    else EXPECT_LT(distance(result, j, truth, j), 1e-5) << what << ", factor " << factor;
                }
            }
        }
}

// Zero dipoles must pass through a whole run without harm, ending in a refused result and not in
// an empty matrix reported as success.
TEST(DipoleFitAnalyzer, NoDipolesGiveNoResult)
{
    EEGHead head;
    CON_Matrix_t<double> data(64, 1, 1.0);
    RotatingFit f(*head.simulator, data, 0);
    f.fit.run();
    CON_Matrix_t<double> result;
    EXPECT_FALSE(f.fit.getResult(result));
}
