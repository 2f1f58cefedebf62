// Conductivity fitting: the stacked lead-field simulator, the linear estimation over it,
// the rotating goal function of conductivity fitting and the annealing analyzer that picks
// node and conductivity configuration.
#include "toolbox/inverse/tests/ScanTestSupport.h"
#include "toolbox/utilities/Error.h"
#include "toolbox/inverse/GOA_GoalFunctionDipoleRotatingCondFit_c.h"
#include "toolbox/inverse/INV_AnalyzerInverseConductivityFitting_c.h"
#include "toolbox/inverse/SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c.h"

#include <Eigen/Dense>

using namespace diptest;

namespace {

/// Entry (r, c) = 100 r + c: every entry names its row and column.
CON_Matrix_t<double> namedStack(int rows, int columns)
{
    CON_Matrix_t<double> M(rows, columns, 0.0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) M[r][c] = 100.0 * r + c;
    return M;
}

// Builds the 5-row parameter matrix of the conductivity fit, one column per dipole. Rows 0 to 2
// hold a position, row 3 the node index and row 4 the configuration index, both as doubles that
// the tests expect to be truncated toward zero.
CON_Matrix_t<double> parameterColumns(const std::vector<std::vector<double>>& columns)
{
    CON_Matrix_t<double> P(5, static_cast<long>(columns.size()), 0.0);
    for (size_t j = 0; j < columns.size(); ++j)
        for (int r = 0; r < 5; ++r) P[r][int(j)] = columns[j][r];
    return P;
}

Eigen::MatrixXd toEigen(const CON_Matrix_t<double>& M)
{
    Eigen::MatrixXd E(M.height(), M.length());
    for (unsigned i = 0; i < M.height(); ++i)
        for (unsigned j = 0; j < M.length(); ++j) E(i, j) = M[int(i)][int(j)];
    return E;
}

/// The objects of one sample's conductivity fit, bound as the procedure binds them.
struct CondFitRig {
    // The sensor count comes from the sample's height and tells the simulator how tall one
    // configuration's row block is: a stack of 6 rows with a sample of 3 rows holds 2
    // configurations.
    CondFitRig(const CON_Matrix_t<double>& stack, const CON_Matrix_t<double>& sample)
        : simulator(stack, static_cast<int>(sample.height())),
          weighter(simulator),
          estimator(sample, simulator, dipoles, weighter, regularizer),
          goal(sample, simulator, criterion, volume, estimator)
    {
    }
    // Members are constructed in this declaration order, not in the order of the initializer list.
    // The estimator is bound to the simulator, weighter, dipoles and regularizer, and the goal to
    // the volume, criterion and estimator, so each must stay declared after what it is given.
    SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c simulator;
    DV_REG_RegularizerTruncSVD_c regularizer;
    DV_WEI_UnaryWeighter_c weighter;
    DV_GRI_GridGeneratorSingleDipoles_c dipoles;
    INV_LinearEstimationCondFit_c estimator;
    DV_SEA_SearchVolumeInfinite_c volume;
    DV_BRE_CriteriaMinimumSquareError_c criterion;
    GOA_GoalFunctionDipoleRotatingCondFit_c goal;
};

/// EEG sphere lead fields of a grid stacked over skull (3 candidates) and brain (2
/// candidates) conductivities, configuration = 2 skull + brain, and data of one dipole
/// computed with one configuration.
struct StackedSphere {
    explicit StackedSphere(int trueConfiguration, int electrodes = 64) : head(electrodes)
    {
        // 4 x 4 x 5 = 80 nodes at 1 cm spacing, with k running fastest. `truth` is itself a node:
        // i = 2, j = 1, k = 3 gives (0.005, -0.005, 0.04) at index (2 * 4 + 1) * 5 + 3 = 48, which
        // the trace prints as node 49. A fit can therefore hit the position exactly.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 5; ++k)
                    grid.addSourceSpaceNode(vector({-0.015 + 0.01 * i, -0.015 + 0.01 * j, 0.01 + 0.01 * k}),
                                            CON_Vector_t<double>());
        const Grid_c& nodes = grid.generateGrid();
        const double skull[] = {0.0042, 0.0084, 0.0168}, brain[] = {0.33, 0.2};
        for (int s = 0; s < 3; ++s)
            for (int b = 0; b < 2; ++b) {
                // Only skull and brain vary; the scalp stays at 0.33. Each configuration needs a
                // sphere of its own, so the simulator inside `head` is not used here.
                CON_Vector_t<double> sigma = vector({0.33, skull[s], brain[b]});
                DV_SIM_SimulatorEEGSpheres_c sphere(head.sensors, head.radii, head.centre, sigma);
                CON_Matrix_t<double> gain, none;
                sphere.computeGainMatrix(static_cast<int>(nodes.getNumberofGridNodes()), nodes.getNodePositionMatrix(), none,
                                         gain);
                // `&` appends the new gain below the rows collected so far, which puts
                // configuration 2 s + b at row (2 s + b) * electrodes. With 64 electrodes the full
                // stack is 384 x 240. The loop order of `s` and `b` must match this numbering.
                stack = stack.height() == 0 ? gain : (stack & gain);
                if (2 * s + b == trueConfiguration) {
                    // The single amplitude 1.0 makes one time sample, the only length the analyzer
                    // accepts. For trueConfiguration = 5 this branch runs at s = 2, b = 1, so
                    // skull 0.0168 and brain 0.2.
                    sample = dipoleData(sphere, truth, matrix({{1e-8}, {-0.5e-8}, {0.3e-8}}), {1.0});
                    std::mt19937 rng(3);
                    addNoise(sample, 0.001, rng);
                }
            }
    }
    EEGHead head;
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    CON_Matrix_t<double> truth = matrix({{0.005}, {-0.005}, {0.04}});
    CON_Matrix_t<double> stack, sample;
};

// `state` is what getResult() returned, `result` the matrix it filled, and `trace` everything
// run() printed to stdout.
struct FitOutcome {
    bool state;
    CON_Matrix_t<double> result;
    std::string trace;
};

// Runs one annealing fit on a fresh rig and analyzer. A caller that passes `keep` takes ownership
// of the analyzer and must delete it. It must then pass `rigOut` too and keep that rig alive for
// as long as it uses the analyzer, which was built on the rig's simulator and goal; otherwise the
// rig dies when this function returns.
FitOutcome fit(const CON_Matrix_t<double>& stack, const CON_Matrix_t<double>& sample, DV_GRI_AbstractGridGenerator_c& grid,
               int dipoles, int steps, int tissues, const std::vector<int>& counts, int configurations,
               INV_AnalyzerInverseConductivityFitting_c** keep = nullptr, std::unique_ptr<CondFitRig>* rigOut = nullptr)
{
    auto rig = std::make_unique<CondFitRig>(stack, sample);
    // `tissues` and the length of `counts` are passed on separately, so a test can make them
    // disagree on purpose.
    CON_Vector_t<int> perTissue(static_cast<int>(counts.size()), 0);
    for (size_t i = 0; i < counts.size(); ++i) perTissue[int(i)] = counts[i];
    auto* analyzer = new INV_AnalyzerInverseConductivityFitting_c(sample, dipoles, rig->simulator, grid, rig->goal, 1.0f, 0.9f,
                                                                  steps, tissues, perTissue, configurations);
    // Only run() is captured; the capture ends before getResult() is called, so the trace holds
    // nothing from it.
    testing::internal::CaptureStdout();
    analyzer->run();
    FitOutcome out;
    out.trace = testing::internal::GetCapturedStdout();
    out.state = analyzer->getResult(out.result);
    if (keep) *keep = analyzer;
    else delete analyzer;
    if (rigOut) *rigOut = std::move(rig);
    return out;
}

}  // namespace

TEST(StackedLeadfieldSimulator, CutsColumnsAndTheConfigurationsRowBlock)
{
    const CON_Matrix_t<double> stack = namedStack(6, 12);  // 2 configurations x 3 sensors, 4 nodes
    SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c simulator(stack, 3);
    struct Case {
        std::vector<std::vector<double>> parameters;
        int directionRows;
        std::vector<int> columns;
        int configuration;
    };
    // Expected columns with 12 stack columns. Without directions a dipole takes 3 columns, 12 / 3
    // = 4 apart: node 2 gives 2, 6, 10. Six direction rows mean 2 columns per dipole, 12 / 2 = 6
    // apart: nodes 3 and 1 give 3, 1, then 9, 7. The configuration is that of the first dipole, so
    // 1.7 becomes 1 and the second dipole's 0 is ignored.
    const Case cases[] = {
        {{{0, 0, 0, 2.0, 1.0}}, 0, {2, 6, 10}, 1},
        {{{0, 0, 0, 0.0, 0.0}, {0, 0, 0, 3.0, 0.0}}, 0, {0, 3, 4, 7, 8, 11}, 0},
        {{{0, 0, 0, 5.0, 1.0}}, 3, {5}, 1},  // one column per dipole: the node index itself
        {{{9, 9, 9, 3.9, 1.7}, {0, 0, 0, 1.2, 0.0}}, 6, {3, 1, 9, 7}, 1},
        {{{0, 0, 0, -0.5, 0.0}}, 0, {0, 4, 8}, 0},  // truncation toward zero
    };
    for (const Case& c : cases) {
        const CON_Matrix_t<double> P = parameterColumns(c.parameters);
        CON_Matrix_t<double> gain;
        // Only the number of direction rows matters. The values 0.7 must not scale the gain, which
        // is compared exactly with the stack's entries.
        simulator.computeGainMatrix(static_cast<int>(c.parameters.size()), P, CON_Matrix_t<double>(c.directionRows, 1, 0.7),
                                    gain);
        ASSERT_EQ(gain.height(), 3u);
        ASSERT_EQ(gain.length(), c.columns.size());
        // The row offset selects the block: for node 2 in configuration 1, gain[0][1] must be 100
        // * (0 + 3 * 1) + 6 = 306.
        for (int r = 0; r < 3; ++r)
            for (size_t j = 0; j < c.columns.size(); ++j)
                EXPECT_EQ(gain[r][int(j)], 100.0 * (r + 3 * c.configuration) + c.columns[j]) << r << " " << j;
    }
    CON_Matrix_t<double> whole;
    // The overload taking conductivities ignores them and hands back the whole stack.
    simulator.computeGainMatrix(vector({1.0, 2.0}), whole);
    EXPECT_EQ(lintest::relativeDifference(whole, stack), 0.0);
    EXPECT_TRUE(simulator.isValidSimulator());
    EXPECT_FALSE(simulator.DoSetParameterValues());
    EXPECT_EQ(simulator.getNumberOfConfigurations(), 2);
    EXPECT_EQ(simulator.getNumberOfNodes(), 4);
    const CON_Matrix_t<double> empty;
    EXPECT_FALSE(SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c(empty, 3).isValidSimulator());
}

TEST(StackedLeadfieldSimulator, RefusesIndicesOutsideTheStack)
{
    const CON_Matrix_t<double> stack = namedStack(6, 12);
    SIM_SimulatorEEGPrecomputedLeadfieldMatrixCondFit_c simulator(stack, 3);
    struct Case {
        const char* name;
        CON_Matrix_t<double> parameters;
        int dipoles, directionRows;
    };
    // The stack has nodes 0 to 3 and configurations 0 and 1, so 4 and 2 are the first indices
    // beyond it. The negative cases use -1.0 because -0.5 truncates to 0 and is accepted.
    const Case cases[] = {
        {"node beyond", parameterColumns({{0, 0, 0, 4.0, 0.0}}), 1, 0},
        {"negative node", parameterColumns({{0, 0, 0, -1.0, 0.0}}), 1, 0},
        {"configuration beyond", parameterColumns({{0, 0, 0, 1.0, 2.0}}), 1, 0},
        {"negative configuration", parameterColumns({{0, 0, 0, 1.0, -1.0}}), 1, 0},
        {"four rows", matrix({{0}, {0}, {0}, {1}}), 1, 0},
        {"fewer columns than dipoles", parameterColumns({{0, 0, 0, 1.0, 0.0}}), 2, 0},
        {"no dipoles", parameterColumns({{0, 0, 0, 1.0, 0.0}}), 0, 0},
        {"direction rows 4", parameterColumns({{0, 0, 0, 1.0, 0.0}}), 1, 4},
    };
    for (const Case& c : cases) {
        CON_Matrix_t<double> gain;
        EXPECT_THROW(simulator.computeGainMatrix(c.dipoles, c.parameters, CON_Matrix_t<double>(c.directionRows, 1, 1.0), gain),
                     Error)
            << c.name;
    }
}

TEST(CondFitLinearEstimation, SolvesOverTheChosenBlock)
{
    struct Case {
        int sensors;
        int configuration;
    };
    // 64 sensors make the system for three moment components overdetermined, 2 sensors make it
    // underdetermined, so both forms of the solution are covered.
    for (const Case c : {Case{64, 0}, Case{64, 1}, Case{2, 1}}) {
        const CON_Matrix_t<double> stack = lintest::randomMatrix(2 * c.sensors, 3 * 5, 9);
        const CON_Matrix_t<double> sample = lintest::randomMatrix(c.sensors, 1, 10);
        CondFitRig rig(stack, sample);
        rig.dipoles.addSourceSpaceNode(vector({0.0, 0.0, 0.0}), CON_Vector_t<double>());
        // One entry with the value 3: the node index picks the lead field columns, and the
        // position given to the dipole above plays no part in the expected value. Indices and
        // configuration have to be set before run().
        CON_Vector_t<int> nodes(1, 3);
        rig.estimator.setNodeNumbers(nodes);
        rig.estimator.setConductConfig(c.configuration);
        rig.estimator.run();
        CON_Matrix_t<double> estimate;
        ASSERT_TRUE(rig.estimator.getResult(estimate));
        ASSERT_EQ(estimate.height(), 3u);

        // The reference block is cut out by hand. For 64 sensors and configuration 1 it is rows 64
        // to 127 and, with 5 nodes, columns 3, 8 and 13.
        Eigen::MatrixXd L(c.sensors, 3);
        for (int r = 0; r < c.sensors; ++r)
            for (int k = 0; k < 3; ++k) L(r, k) = stack[r + c.sensors * c.configuration][3 + 5 * k];
        const Eigen::VectorXd d = toEigen(sample);
        // Least squares through LᵀL when there are enough sensors, otherwise the minimum-norm
        // solution through LLᵀ; the other product would be singular in each case. The casts give
        // both branches one type, as the two Eigen expressions have different ones.
        const Eigen::VectorXd expected = c.sensors >= 3 ? Eigen::VectorXd((L.transpose() * L).inverse() * L.transpose() * d)
                                                        : Eigen::VectorXd(L.transpose() * (L * L.transpose()).inverse() * d);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(estimate[k][0], expected(k), 1e-8 * expected.norm()) << c.sensors << " " << k;
    }
}

TEST(CondFitLinearEstimation, RefusesFewerNodeIndicesThanNodes)
{
    const CON_Matrix_t<double> stack = lintest::randomMatrix(8, 9, 1);
    CondFitRig rig(stack, lintest::randomMatrix(8, 1, 2));
    rig.dipoles.addSourceSpaceNode(vector({0.0, 0.0, 0.0}), CON_Vector_t<double>());
    rig.dipoles.addSourceSpaceNode(vector({0.0, 0.0, 1.0}), CON_Vector_t<double>());
    // Two nodes but a single index must throw. The second call supplies two equal indices, which
    // repeats the same gain columns, and this rank-deficient system must still run without an
    // exception.
    rig.estimator.setNodeNumbers(CON_Vector_t<int>(1, 0));
    EXPECT_THROW(rig.estimator.run(), Error);
    rig.estimator.setNodeNumbers(CON_Vector_t<int>(2, 0));
    EXPECT_NO_THROW(rig.estimator.run());
}

TEST(CondFitGoalFunction, ReadsNodeIndicesAndTheConfigurationFromRowsThreeAndFour)
{
    const int sensors = 8, nodes = 20;
    const CON_Matrix_t<double> stack = lintest::randomMatrix(4 * sensors, 3 * nodes, 4);
    const CON_Matrix_t<double> sample = lintest::randomMatrix(sensors, 1, 5);
    CondFitRig rig(stack, sample);
    EXPECT_EQ(rig.goal.getTypeName(), "Goal_Function_Dipole_Rotating");
    EXPECT_EQ(rig.goal.GetNumberOfParametersPerDip(), 3);
    EXPECT_EQ(rig.goal.getLinearEstimator(), &rig.estimator);

    struct Case {
        std::vector<std::vector<double>> columns;
        std::vector<int> nodes;
        int configuration;
    };
    // The stack holds 4 configurations of 8 rows. In the first case 17.9 and 2.6 truncate to node
    // 17 and configuration 2, and the position rows have no influence. In the second the two
    // dipoles name configurations 3 and 1, and the first one decides.
    const Case cases[] = {
        {{{10.0, -5.0, 40.0, 17.9, 2.6}}, {17}, 2},
        {{{0, 0, 0, 4.0, 3.0}, {1, 1, 1, 9.0, 1.0}}, {4, 9}, 3},
        {{{0, 0, 0, -0.5, 0.0}}, {0}, 0},
        {{{0, 0, 0, 5.0, 1.0}}, {5}, 1},
    };
    for (const Case& c : cases) {
        CON_Matrix_t<double> P = parameterColumns(c.columns), moments;
        rig.goal.linearEstimation(P, moments);
        EXPECT_EQ(rig.estimator.getConductConfig(), c.configuration);
        const int n = static_cast<int>(c.nodes.size());
        // Columns are grouped by component, as in the simulator's gain: component k of dipole j is
        // column k * n + j, so the solution `x` has the same layout.
        Eigen::MatrixXd G(sensors, 3 * n);
        for (int r = 0; r < sensors; ++r)
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < n; ++j) G(r, k * n + j) = stack[r + sensors * c.configuration][c.nodes[j] + k * nodes];
        const Eigen::VectorXd x = G.completeOrthogonalDecomposition().solve(toEigen(sample));
        // Rows 0 to 2 of the moments hold the unit direction and row 3 the magnitude, so `x` is
        // split into its norm `m` and x / m before comparing.
        ASSERT_EQ(moments.height(), 4u);
        for (int j = 0; j < n; ++j) {
            const double m = std::sqrt(x(j) * x(j) + x(n + j) * x(n + j) + x(2 * n + j) * x(2 * n + j));
            EXPECT_NEAR(moments[3][j], m, 1e-8 * m);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(moments[k][j], x(k * n + j) / m, 1e-8);
        }
        // The goal value uses the same gain: the relative residual of G.
        const double value = rig.goal.computeGoalFunction(P);
        const Eigen::VectorXd d = toEigen(sample);
        EXPECT_NEAR(value, (d - G * x).squaredNorm() / d.squaredNorm(), 1e-10);
    }
    // Without row 4 there is no configuration to read, so a 4-row matrix must be refused.
    CON_Matrix_t<double> fourRows = matrix({{0}, {0}, {0}, {1}}), moments;
    EXPECT_THROW(rig.goal.linearEstimation(fourRows, moments), Error);
}

TEST(ConductivityFitting, PicksTheTrueConductivityAndNode)
{
    // Configuration 2 is skull 0.0084 with brain 0.33, and 5 is skull 0.0168 with brain 0.2. The
    // trace counts from 1, so they are expected as condconfig=3 and condconfig=6.
    for (int truth : {2, 5}) {
        StackedSphere f(truth);
        const FitOutcome out = fit(f.stack, f.sample, f.grid, 1, 3000, 2, {3, 2}, 6);
        ASSERT_TRUE(out.state);
        ASSERT_EQ(out.result.height(), 7u);
        EXPECT_LT(distance(out.result, 0, f.truth, 0), 1e-9);
        char line[64];
        std::snprintf(line, sizeof line, ", condconfig=%d\n", truth + 1);
        // The search for the configuration starts at the final solution, so that one printed
        // earlier in the trace cannot satisfy the check.
        const size_t solution = out.trace.find("\nOptimal Solution(");
        ASSERT_NE(solution, std::string::npos);
        EXPECT_NE(out.trace.find(line, solution), std::string::npos) << out.trace.substr(solution, 200);
    }
}

TEST(ConductivityFitting, PrintsItsParametersAndCountsTheProposedConfigurations)
{
    StackedSphere f(0, 32);
    const FitOutcome first = fit(f.stack, f.sample, f.grid, 1, 300, 2, {3, 2}, 6);
    const FitOutcome second = fit(f.stack, f.sample, f.grid, 1, 300, 2, {3, 2}, 6);
    ASSERT_TRUE(first.state);
    // Two fits in one process must print the same text, so the random draws may not depend on what
    // an earlier fit left behind.
    EXPECT_EQ(first.trace, second.trace);
    const std::string& t = first.trace;
    // The factors are place values: one step in the first tissue skips the 2 candidates of the
    // second, hence factor[0]=2 and factor[1]=1. The 80 influence nodes are the 4 x 4 x 5 grid.
    EXPECT_NE(t.find("  Maximum Iteration: 300\n\nConductivity Estimation Parameter\n"
                     "  Number of Tissues to be Estimated: 2\n  Number of conductivity0= 3\n"
                     "  Number of conductivity1= 2\n    factor[0]=2\n    factor[1]=1\n"
                     "\nNumber of Conductivity Configuration: 6\n\nNumber of Influence Node: 80\n\nDp#1 Node1: gf="),
              std::string::npos)
        << t.substr(0, 600);
    EXPECT_NE(t.find("\n\n\nCurrent Optimum:  1,  gf="), std::string::npos);
    long total = 0;
    for (int k = 1; k <= 6; ++k) {
        const std::string key = "infcond(" + std::to_string(k) + ")= ";
        const size_t at = t.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        total += std::stol(t.substr(at + key.size()));
    }
    EXPECT_GT(total, 0);
}

TEST(ConductivityFitting, AFixedFitTakesItsPinnedPath)
{
    // The draws, moves, acceptances and undone tissue moves of one fit, recorded from a
    // run: any change in their order shows as other improvement steps, another solution
    // or other counts of the proposed configurations.
    StackedSphere f(3, 32);
    // Two dipoles are fitted to the data of one, and the pinned solution prints configuration 5
    // although the data were made with index 3, printed as 4. The test therefore guards the path
    // of the search, not the recovery of the truth.
    const FitOutcome out = fit(f.stack, f.sample, f.grid, 2, 300, 2, {3, 2}, 6);
    ASSERT_TRUE(out.state);
    const std::string marker = "\nCurrent Optimum:  ";
    std::vector<int> steps;
    // Collects the step number printed after each marker; stoi stops at the comma that follows it.
    for (size_t at = out.trace.find(marker); at != std::string::npos; at = out.trace.find(marker, at + 1))
        steps.push_back(std::stoi(out.trace.substr(at + marker.size())));
    EXPECT_EQ(steps, std::vector<int>({1, 2, 3, 21, 87}));
    // Printed nodes count from 1. Node 49 is index 48, the true position, and node 51 is index 50
    // = (2 * 4 + 2) * 5 + 0, at (0.005, 0.005, 0.01); both appear as the position rows of
    // `expected`.
    EXPECT_NE(out.trace.find("\n  Node 49: gf=0.0002210707   , condconfig=5\n"), std::string::npos);
    EXPECT_NE(out.trace.find("\n  Node 51: gf=0.0002210707   , condconfig=5\n"), std::string::npos);
    EXPECT_NE(out.trace.find("infcond(1)= 27\ninfcond(2)= 25\ninfcond(3)= 34\ninfcond(4)= 31\ninfcond(5)= 26\n"
                             "infcond(6)= 19\n"),
              std::string::npos);
    // One column per dipole: position in rows 0 to 2, unit direction in rows 3 to 5, magnitude in
    // row 6.
    const CON_Matrix_t<double> expected =
        matrix({{0.005, 0.005},
                {-0.005, 0.005},
                {0.04, 0.01},
                {0.86082429630879076, 0.86265082640240087},
                {-0.44375044452472129, -0.38458478861402201},
                {0.24913264312126443, 0.32852411186085401},
                {1.3318869608985992e-08, 3.0134692000492765e-09}});
    EXPECT_LT(lintest::relativeDifference(out.result, expected), 1e-12);
    // relativeDifference() scales by the largest entry, about 0.86, which would let a magnitude
    // near 1e-8 be off by far more than 1e-12 of itself. Row 6 is therefore checked against its
    // own size.
    for (int j = 0; j < 2; ++j) EXPECT_NEAR(out.result[6][j], expected[6][j], 1e-12 * expected[6][j]) << j;
}

TEST(ConductivityFitting, MovesFollowDipolesAndTissuesAndRejectedMovesAreUndone)
{
    // 12 configurations of 6 sensors over 10 nodes. Twelve is the largest product of counts among
    // the cases below, and the smaller products use only part of the stack.
    const CON_Matrix_t<double> stack = lintest::randomMatrix(12 * 6, 3 * 10, 8);
    const CON_Matrix_t<double> sample = lintest::randomMatrix(6, 1, 9);
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    lintest::addNodes(grid, 10, {});
    // `place` holds the expected factor of each tissue, the product of the counts after it: counts
    // {2, 1, 3} give {1 * 3, 3, 1}. Its length also sets the number of tissues, which is how the
    // last case passes a count without a tissue.
    struct Case {
        std::vector<int> counts;
        std::vector<long> place;
    };
    // The last case has no tissue but the parameter file's default count: a count beyond
    // the tissues is not used.
    const Case cases[] = {{{3, 4}, {4, 1}}, {{}, {}}, {{1, 3}, {3, 1}}, {{2, 1, 3}, {3, 3, 1}}, {{0}, {}}};
    for (const Case& c : cases) {
        INV_AnalyzerInverseConductivityFitting_c* analyzer = nullptr;
        std::unique_ptr<CondFitRig> rig;
        const int tissues = static_cast<int>(c.place.size());
        const FitOutcome out = fit(stack, sample, grid, 1, 200, tissues, c.counts, 12, &analyzer, &rig);
        // Declared after `rig` so that the analyzer is destroyed before the simulator and goal it
        // was built on.
        std::unique_ptr<INV_AnalyzerInverseConductivityFitting_c> owner(analyzer);
        ASSERT_TRUE(out.state);
        for (int i = 0; i < tissues; ++i) {
            EXPECT_EQ(analyzer->getPlaceValues()[i], c.place[i]);
            EXPECT_NE(out.trace.find("    factor[" + std::to_string(i) + "]=" + std::to_string(c.place[i]) + "\n"),
                      std::string::npos);
        }
        // After the run the tissue state is that of the accepted configuration.
        auto configurationOfState = [&] {
            long sum = 0;
            for (int i = 0; i < tissues; ++i) sum += analyzer->getTissueState()[i] * c.place[i];
            return sum;
        };
        EXPECT_EQ(configurationOfState(), analyzer->getCurrentConductivityConfiguration());

        // Moves: one in (1 + tissues) relocates the dipole, the others draw a tissue candidate.
        int dipoleMoves = 0;
        const int moves = 4000;
        // Moves are only proposed here, never accepted, so the current configuration stays fixed
        // while the trial changes. Each new proposal must start from the accepted state, whatever
        // the one before it did.
        for (int m = 0; m < moves; ++m) {
            const long before = analyzer->getCurrentConfiguration()[0];
            analyzer->selectConfiguration(10);
            const int proposed = analyzer->getTrialConductivityConfiguration();
            // A changed node identifies a dipole move, and such a move must carry the accepted
            // conductivity configuration, which fails if an earlier tissue proposal was not
            // undone. Otherwise the tissue state must already describe the proposed configuration.
            if (analyzer->getTrialConfiguration()[0] != before) {
                ++dipoleMoves;
                EXPECT_EQ(proposed, analyzer->getCurrentConductivityConfiguration());
            } else {
                EXPECT_EQ(proposed, configurationOfState());
                for (int i = 0; i < tissues; ++i) {
                    EXPECT_GE(analyzer->getTissueState()[i], 0);
                    EXPECT_LT(analyzer->getTissueState()[i], c.counts[i]);
                    // A tissue with a single candidate can still be drawn, but its state has to
                    // stay at 0.
                    if (c.counts[i] == 1) {
                        EXPECT_EQ(analyzer->getTissueState()[i], 0);
                    }
                }
            }
        }
        // Two tissues give a share of 1/3. Over 4000 moves its standard deviation is about 0.0075,
        // so the tolerance of 0.04 leaves more than five of them.
        const double share = 1.0 / (1 + tissues);
        EXPECT_NEAR(dipoleMoves / double(moves), share, 0.04) << tissues;
        if (tissues == 0) {
            // With no tissue every move has to be a dipole move. The exact count also shows that a
            // dipole move never proposes the node it started from.
            EXPECT_EQ(dipoleMoves, moves);
        }
    }
}

TEST(ConductivityFitting, RefusesSettingsThatDoNotFitTheStack)
{
    // Room for exactly 6 configurations of 4 sensors and 10 nodes, which the cases exceed one way
    // at a time.
    const CON_Matrix_t<double> stack = lintest::randomMatrix(6 * 4, 3 * 10, 8);
    const CON_Matrix_t<double> sample = lintest::randomMatrix(4, 1, 9);
    DV_GRI_GridGeneratorSingleDipoles_c grid, large;
    lintest::addNodes(grid, 10, {});
    lintest::addNodes(large, 11, {});
    struct Case {
        const char* name;
        int dipoles, tissues;
        std::vector<int> counts;
        int configurations;
        bool largeGrid;
        int samples;
        const char* message;
    };
    // Where the limits are crossed: counts {3, 3} make 9 configurations against 6, 7
    // configurations need 7 * 4 = 28 rows against 24, and 11 nodes need 33 columns against 30. Ten
    // dipoles on ten nodes are refused because the count must stay below the number of nodes.
    const Case cases[] = {
        {"no dipole", 0, 1, {6}, 6, false, 1, "number of dipole is ZERO."},
        {"all nodes", 10, 1, {6}, 6, false, 1, "must be at least 1 and below"},
        {"counts shorter", 1, 2, {6}, 6, false, 1, "Number of tissues 2 needs as many conductivity counts, 1 are given"},
        {"negative tissues", 1, -1, {}, 6, false, 1, "needs as many conductivity counts"},
        {"zero candidates", 1, 2, {0, 3}, 6, false, 1, "needs at least 1"},
        {"too many configurations", 1, 2, {3, 3}, 6, false, 1, "more configurations than the 6"},
        {"stack too short", 1, 1, {7}, 7, false, 1, "do not cover"},
        {"grid beyond the stack", 1, 1, {6}, 6, true, 1, "do not cover"},
        {"two samples", 1, 1, {6}, 6, false, 2, "one time sample"},
    };
    for (const Case& c : cases) {
        // `|` puts the two copies side by side, giving a 4 x 2 matrix: the sensor count still fits
        // and only the number of time samples is wrong.
        CON_Matrix_t<double> data = c.samples == 2 ? (sample | sample) : sample;
        const FitOutcome out = fit(stack, data, c.largeGrid ? large : grid, c.dipoles, 50, c.tissues, c.counts, c.configurations);
        // A refusal is reported by a message on stdout and a false result, not by an exception.
        // "Dp#1" begins the output of the search itself, so its absence shows that the settings
        // were rejected before any node was tried.
        EXPECT_FALSE(out.state) << c.name;
        EXPECT_NE(out.trace.find(c.message), std::string::npos) << c.name << ": " << out.trace;
        EXPECT_EQ(out.trace.find("Dp#1"), std::string::npos) << c.name;
    }
}
