// The goal-function scan and the MUSIC scan: where their extremes lie on sphere heads, the
// MUSIC metric against an independent eigen-decomposition, and their failing and edge cases.
#include "toolbox/inverse/tests/ScanTestSupport.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseGoalFunctionScan_c.h"
#include "toolbox/inverse/DV_INV_AnalyzerInverseMusic_c.h"

#include <Eigen/Dense>

using namespace diptest;
using scantest::addCube;
using scantest::argExtreme;
using scantest::nearestNode;

namespace {

/// A lead field per node, picked by position: node i sits at x = 0.01 (i + 1) (the
/// lintest::addNodes layout) and has the component-major columns i, F + i, 2F + i of `free`.
class NodeLeadfieldSimulator : public lintest::FixedLeadfieldSimulator {
public:
    using FixedLeadfieldSimulator::FixedLeadfieldSimulator;
    // Empty directions give three columns per node, stored component by component; otherwise each
    // node gets one column, the dot product of its three free columns with its direction.
    void computeGainMatrix(int nodes, const CON_Matrix_t<double>& positions, const CON_Matrix_t<double>& directions,
                           CON_Matrix_t<double>& gain) override
    {
        // The node count comes from the free lead field, three columns per node: 18 columns mean F
        // = 6.
        const int F = static_cast<int>(free.length()) / 3, m = static_cast<int>(free.height());
        const int perNode = directions.height() == 0 ? 3 : 1;
        gain = CON_Matrix_t<double>(m, perNode * nodes, 0.0);
        for (int j = 0; j < nodes; ++j) {
            // Rounding is needed because x / 0.01 may land just below a whole number, which a
            // plain cast would cut to the node before. x = 0.03 gives 3, so node 2. Nothing checks
            // the range, so positions must follow the spacing of 0.01.
            const int node = static_cast<int>(std::lround(positions[0][j] / 0.01)) - 1;
            for (int r = 0; r < m; ++r)
                for (int k = 0; k < 3; ++k) {
                    // The stride here is F, the node count of the stored field. With F = 6, node 2
                    // reads columns 2, 8 and 14.
                    const double value = free[r][k * F + node];
                    // The output stride is the number of nodes asked for, which may be smaller
                    // than F: a call for one node fills columns 0, 1 and 2.
                    if (perNode == 3) gain[r][k * nodes + j] = value;
                    else gain[r][j] += value * directions[k][j];
                }
        }
    }
};

Eigen::MatrixXd toEigen(const CON_Matrix_t<double>& M)
{
    Eigen::MatrixXd E(M.height(), M.length());
    for (unsigned i = 0; i < M.height(); ++i)
        for (unsigned j = 0; j < M.length(); ++j) E(i, j) = M[int(i)][int(j)];
    return E;
}

/// The MUSIC metric of every node, computed with Eigen: the noise subspace of the data's
/// second moment (k smallest eigenvectors) and the smallest eigenvalue of UᵀEEᵀU.
std::vector<double> musicReference(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, const Grid_c& grid,
                                   const CON_Matrix_t<double>& data, int k, bool oriented)
{
    Eigen::MatrixXd D = toEigen(data);
    // Dividing by the norm leaves the eigenvectors unchanged but keeps data of tiny amplitude from
    // being squared into far smaller numbers. All-zero data would divide by zero, so callers must
    // pass data with some signal.
    D /= D.norm();
    const Eigen::MatrixXd K = D * D.transpose() / double(D.cols());
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(K);  // ascending
    // The solver sorts eigenvalues in ascending order, so the first k columns span the directions
    // with the least power.
    const Eigen::MatrixXd E = eigen.eigenvectors().leftCols(k);
    std::vector<double> metric;
    for (int i = 0; i < int(grid.getNumberofGridNodes()); ++i) {
        CON_Matrix_t<double> P(3, 1, 0.0), Q, L;
        const CON_Vector_t<double> p = grid.getNodePosition(i);
        for (int c = 0; c < 3; ++c) P[c][0] = p[c];
        if (oriented) {
            const CON_Vector_t<double> d = grid.getGridNodeSourceDirections(i);
            Q = CON_Matrix_t<double>(3, 1, 0.0);
            for (int c = 0; c < 3; ++c) Q[c][0] = d[c];
        }
        // Q stays empty for free orientation, which asks the simulator for three columns; with a
        // direction in Q it returns one.
        simulator.computeGainMatrix(1, P, Q, L);
        // The left singular vectors form an orthonormal basis of the node's lead field, so the
        // metric depends on the topographies' directions and not on their strength.
        const Eigen::MatrixXd U = Eigen::JacobiSVD<Eigen::MatrixXd>(toEigen(L), Eigen::ComputeThinU).matrixU();
        // The eigenvalues of Pi are squared cosines between the lead field span and the noise
        // subspace, from 0 to 1. A value near 0 means that some dipole orientation at this node
        // lies almost wholly in the signal subspace.
        const Eigen::MatrixXd Pi = U.transpose() * E * E.transpose() * U;
        // Rounding can push an eigenvalue near zero slightly negative, hence the absolute values.
        // With one orientation Pi is 1 x 1 and needs no solver.
        const double lambda = oriented ? std::fabs(Pi(0, 0))
                                       : Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(Pi).eigenvalues().cwiseAbs().minCoeff();
        // The small term caps the metric at 1e20 where lambda is exactly zero.
        metric.push_back(1.0 / (lambda + 1e-20));
    }
    return metric;
}

/// One EEG dipole at a node of a 5 mm cube around it.
struct DipoleOnGrid {
    // Member initialisers run before this body, so head, truth and moment are ready here although
    // they are declared further down.
    explicit DipoleOnGrid(int samples, double noise, const std::vector<double>& directions = {})
    {
        // Seven nodes per edge make 343 in all, the result length the tests expect. Empty
        // directions leave the orientation free.
        addCube(grid, {0.01, 0.02, 0.05}, 7, 0.005, directions);
        data = scantest::sourcesData(*head.simulator, truth, moment, samples, noise, 7);
    }
    EEGHead head;
    CON_Matrix_t<double> truth = matrix({{0.01}, {0.02}, {0.05}});
    CON_Matrix_t<double> moment = matrix({{1e-8}, {-0.5e-8}, {0.3e-8}});
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    CON_Matrix_t<double> data;
    int trueNode() { return nearestNode(grid.generateGrid(), {0.01, 0.02, 0.05}); }
};

/// The unit orientation of the moment (1, -0.5, 0.3).
std::vector<double> momentDirection()
{
    // The norm is sqrt(1.34), about 1.158, so the direction is about (0.864, -0.432, 0.259). It is
    // parallel to the fixture's moment, so a fixed dipole at the true node can explain the signal.
    const double n = std::sqrt(1.0 + 0.25 + 0.09);
    return {1.0 / n, -0.5 / n, 0.3 / n};
}

// Projects the data onto the three free lead field columns at the position and returns the share
// of power left over: 0 when a dipole there explains everything, 1 when it explains nothing.
double relativeResidual(DV_SIM_AbstractSimulatorEEGMEG_c& simulator, const CON_Matrix_t<double>& data,
                        const CON_Vector_t<double>& position)
{
    CON_Matrix_t<double> P(3, 1, 0.0), none, G;
    for (int k = 0; k < 3; ++k) P[k][0] = position[k];
    simulator.computeGainMatrix(1, P, none, G);
    const Eigen::MatrixXd g = toEigen(G), d = toEigen(data);
    // One solve handles all samples, and each column of d gets its own best moment. The
    // decomposition also copes with lead field columns that are linearly dependent.
    const Eigen::MatrixXd r = d - g * g.completeOrthogonalDecomposition().solve(d);
    return r.squaredNorm() / d.squaredNorm();
}

}  // namespace

// Runs the same scan with free and with fixed orientation; the smallest residual must fall on the
// true node in both.
TEST(GoalFunctionScan, MinimumLiesAtTheDipoleNodeOfA5mmGrid)
{
    for (bool oriented : {false, true}) {
        DipoleOnGrid f(1, 0.02, oriented ? momentDirection() : std::vector<double>{});
        Rig<DV_GOA_GoalFunctionDipoleRotating_c> rotating(*f.head.simulator, f.data);
        Rig<DV_GOA_GoalFunctionDipoleFixed_c> fixed(*f.head.simulator, f.data);
        // The two goals have different types, so one branch is cast to the common base to give the
        // conditional a single type. Both rigs must outlive the scan that uses the reference.
        DV_GOA_AbstractGoalFunctionEEGMEG_c& goal =
            oriented ? static_cast<DV_GOA_AbstractGoalFunctionEEGMEG_c&>(fixed.goal) : rotating.goal;
        DV_INV_AnalyzerInverseGoalFunctionScan_c scan(f.data, *f.head.simulator, f.grid, goal);
        scan.run();
        CON_Matrix_t<double> result;
        ASSERT_TRUE(scan.getResult(result));
        ASSERT_EQ(result.height(), 1u);
        ASSERT_EQ(result.length(), 343u);
        EXPECT_EQ(argExtreme(result, false), f.trueNode()) << oriented;
        EXPECT_LT(result[0][f.trueNode()], 0.01);
        // An exact zero is expected: the scanned positions must be the grid's own, in the same
        // order, so that column i of the result belongs to node i.
        EXPECT_EQ(lintest::relativeDifference(scan.getScannedNodePositions(), f.grid.generateGrid().getNodePositionMatrix()),
                  0.0);
    }
}

TEST(GoalFunctionScan, ValuesAreTheRelativeResidualOverAllSamples)
{
    EEGHead head(32);
    // Matrix columns are sources: one at (0, 0.03, 0.04) with moment (1, 0, 1), one at (0.02,
    // -0.01, 0.05) with moment (0, 1, 1). Nodes 0 and 2 sit on the first and node 1 on the second.
    const CON_Matrix_t<double> data = scantest::sourcesData(
        *head.simulator, matrix({{0.0, 0.02}, {0.03, -0.01}, {0.04, 0.05}}), matrix({{1, 0}, {0, 1}, {1, 1}}), 5, 0.1, 3);
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    // Nodes 0 and 2 share a position; nodes carry two-component directions, which the
    // rotating goal function never reads.
    for (auto p : std::vector<std::vector<double>>{{0.0, 0.03, 0.04}, {0.02, -0.01, 0.05}, {0.0, 0.03, 0.04}, {0.01, 0.0, 0.0}})
        grid.addSourceSpaceNode(vector(p), vector({1.0, 0.0}));
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*head.simulator, data);
    DV_INV_AnalyzerInverseGoalFunctionScan_c scan(data, *head.simulator, grid, rig.goal);
    scan.run();
    CON_Matrix_t<double> result;
    ASSERT_TRUE(scan.getResult(result));
    ASSERT_EQ(result.length(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(result[0][i], relativeResidual(*head.simulator, data, grid.generateGrid().getNodePosition(i)), 1e-9) << i;
    // Equality is exact because the same position must give the same value whatever node was
    // scanned in between.
    EXPECT_EQ(result[0][0], result[0][2]);
    EXPECT_NE(result[0][0], result[0][1]);
}

TEST(GoalFunctionScan, OrientedScanReadsEachNodesDirection)
{
    // All four grids hold a single node at the true source position, so differences in the values
    // come from the direction alone.
    EEGHead head(32);
    const CON_Matrix_t<double> data =
        scantest::sourcesData(*head.simulator, matrix({{0.0}, {0.03}, {0.04}}), matrix({{0}, {0}, {1}}), 1, 0.0, 1);
    struct Case {
        std::vector<double> direction;
        bool succeeds;
    };
    // The first three directions have three components and succeed, the zero vector included; the
    // two-component one must make the scan fail.
    const Case cases[] = {{{0.0, 0.0, 1.0}, true}, {{0.0, 0.0, 0.0}, true}, {{1.0, 0.0, 0.0}, true}, {{1.0, 0.0}, false}};
    std::vector<double> values;
    for (const Case& c : cases) {
        DV_GRI_GridGeneratorSingleDipoles_c grid;
        grid.addSourceSpaceNode(vector({0.0, 0.03, 0.04}), vector(c.direction));
        Rig<DV_GOA_GoalFunctionDipoleFixed_c> rig(*head.simulator, data);
        DV_INV_AnalyzerInverseGoalFunctionScan_c scan(data, *head.simulator, grid, rig.goal);
        scan.run();
        // The marker -7 shows whether a failed getResult leaves the caller's matrix untouched.
        CON_Matrix_t<double> result = matrix({{-7.0}});
        EXPECT_EQ(scan.getResult(result), c.succeeds);
        // Only successful cases are stored, so values[0], values[1] and values[2] belong to +z,
        // zero and +x.
        if (!c.succeeds) EXPECT_EQ(result[0][0], -7.0);
        else values.push_back(result[0][0]);
    }
    // A zero direction is a dipole along +z: the true orientation here.
    EXPECT_LT(values[0], 1e-12);
    EXPECT_EQ(values[1], values[0]);
    // The position is right but the orientation is perpendicular to the true one, so a clear
    // residual must remain.
    EXPECT_GT(values[2], 0.1);
}

TEST(GoalFunctionScan, GridWithoutNodesGivesAnEmptyResult)
{
    EEGHead head(16);
    const CON_Matrix_t<double> data(16, 1, 1.0);
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    Rig<DV_GOA_GoalFunctionDipoleFixed_c> rig(*head.simulator, data);
    DV_INV_AnalyzerInverseGoalFunctionScan_c scan(data, *head.simulator, grid, rig.goal);
    scan.run();
    CON_Matrix_t<double> result;
    // An empty grid counts as a successful scan with no columns, not as a failure.
    EXPECT_TRUE(scan.getResult(result));
    EXPECT_EQ(result.length(), 0u);
}

// The counterpart of the goal-function test: here the true node must hold the largest value,
// because the metric is the reciprocal of the distance to the signal subspace.
TEST(MusicScan, MaximumLiesAtTheDipoleNodeOfA5mmGrid)
{
    for (bool oriented : {false, true}) {
        // MUSIC separates signal from noise by the data's second moment, so it gets 40 samples
        // where the goal-function scan made do with one.
        DipoleOnGrid f(40, 0.05, oriented ? momentDirection() : std::vector<double>{});
        Rig<DV_GOA_GoalFunctionDipoleRotating_c> rotating(*f.head.simulator, f.data);
        Rig<DV_GOA_GoalFunctionDipoleFixed_c> fixed(*f.head.simulator, f.data);
        DV_GOA_AbstractGoalFunctionEEGMEG_c& goal =
            oriented ? static_cast<DV_GOA_AbstractGoalFunctionEEGMEG_c&>(fixed.goal) : rotating.goal;
        DV_INV_AnalyzerInverseMusic_c music(f.data, *f.head.simulator, f.grid, goal);
        // Turns off the eigenvalue limit, so the signal subspace has the default size of one
        // component, matching the single dipole.
        ASSERT_TRUE(music.useLimit(false));
        music.run();
        CON_Matrix_t<double> result;
        ASSERT_TRUE(music.getResult(result));
        ASSERT_EQ(result.length(), 343u);
        EXPECT_EQ(argExtreme(result, true), f.trueNode()) << oriented;
        EXPECT_EQ(lintest::relativeDifference(music.getScannedNodePositions(), f.grid.generateGrid().getNodePositionMatrix()),
                  0.0);
    }
}

TEST(MusicScan, TwoUncorrelatedDipolesGiveTwoMaxima)
{
    EEGHead head;
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    // 5 mm grid in a slab holding both sources.
    for (int i = -6; i <= 6; ++i)
        for (int j = -3; j <= 3; ++j)
            for (int k = -2; k <= 2; ++k)
                grid.addSourceSpaceNode(vector({0.005 * i, 0.005 * j, 0.045 + 0.005 * k}), CON_Vector_t<double>());
    // Both sources coincide with grid nodes: a has indices i = -4, j = 1, k = 1 and b has i = 5, j
    // = -2, k = -1.
    const std::array<double, 3> a{-0.02, 0.005, 0.05}, b{0.025, -0.01, 0.04};
    const CON_Matrix_t<double> data = scantest::sourcesData(*head.simulator, matrix({{a[0], b[0]}, {a[1], b[1]}, {a[2], b[2]}}),
                                                            matrix({{1e-8, 0.0}, {0.0, 1e-8}, {0.5e-8, 0.5e-8}}), 200, 0.05, 11);
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(*head.simulator, data);
    DV_INV_AnalyzerInverseMusic_c music(data, *head.simulator, grid, rig.goal);
    ASSERT_TRUE(music.useLimit(false));
    // Two sources with independent time courses span two signal dimensions; with one component,
    // part of the signal would be counted as noise.
    ASSERT_TRUE(music.setNumberOfComponents(2));
    music.run();
    CON_Matrix_t<double> result;
    ASSERT_TRUE(music.getResult(result));

    // Local maxima over the 26 neighbours, largest first.
    const Grid_c& nodes = grid.generateGrid();
    std::vector<std::pair<double, int>> maxima;
    for (int i = 0; i < int(nodes.getNumberofGridNodes()); ++i) {
        const CON_Vector_t<double> p = nodes.getNodePosition(i);
        bool isMaximum = true;
        for (int j = 0; j < int(nodes.getNumberofGridNodes()) && isMaximum; ++j) {
            const CON_Vector_t<double> q = nodes.getNodePosition(j);
            // The largest coordinate difference is 0.005 even for a diagonal neighbour, so the
            // bound 0.0051 takes in all 26 neighbours with room for rounding and leaves out nodes
            // two steps away at 0.01.
            const double d = std::max({std::fabs(p[0] - q[0]), std::fabs(p[1] - q[1]), std::fabs(p[2] - q[2])});
            // A tie also disqualifies a node, so a flat peak of equal neighbours yields no maximum
            // at all.
            if (j != i && d < 0.0051 && result[0][j] >= result[0][i]) isMaximum = false;
        }
        if (isMaximum) maxima.push_back({result[0][i], i});
    }
    // Sorting through reverse iterators puts the largest metric first.
    std::sort(maxima.rbegin(), maxima.rend());
    ASSERT_GE(maxima.size(), 2u);
    std::vector<int> top{maxima[0].second, maxima[1].second};
    // Which of the two peaks is higher does not matter, so both pairs are compared in index order.
    std::sort(top.begin(), top.end());
    std::vector<int> truth{nearestNode(nodes, a), nearestNode(nodes, b)};
    std::sort(truth.begin(), truth.end());
    EXPECT_EQ(top, truth);
}

// Compares each node's metric with musicReference in both modes and for both orientations, on
// random lead fields and data where no node is favoured.
TEST(MusicScan, MetricMatchesAnIndependentEigenDecomposition)
{
    const int channels = 9, F = 6;
    NodeLeadfieldSimulator simulator(lintest::randomMatrix(channels, 3 * F, 5));
    const CON_Matrix_t<double> data = lintest::randomMatrix(channels, 20, 6);
    struct Case {
        bool oriented, useLimit;
        int components;
        double limit;
        int noiseDimension;  // from the ascending eigenvalues of the data, found below
    };
    // Ascending eigenvalues of the scaled second moment fix the limit-mode dimension.
    Eigen::MatrixXd D = toEigen(data);
    D /= D.norm();
    const Eigen::VectorXd w = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(D * D.transpose() / 20.0).eigenvalues();
    // Counts the smallest eigenvalues whose running sum stays below the given share of the total;
    // the one that reaches it already belongs to the signal. Four eigenvalues 1, 2, 3, 4 with
    // limit 0.5 have the threshold 5 and the sums 1, 3, 6, so the result is 2. The largest
    // eigenvalue is never counted as noise.
    auto limitDimension = [&](double limit) {
        double sum = 0.0;
        for (int i = 0;; ++i) {
            if (i + 1 == channels) return i;
            sum += w(i);
            if (sum >= limit * w.sum()) return i;
        }
    };
    // In limit mode the component count has no effect, and in component mode the limit has none.
    // There the noise dimension is channels minus components: 8, 5 and 6 for 1, 4 and 3
    // components.
    const Case cases[] = {{false, true, 1, 0.15, limitDimension(0.15)}, {true, true, 1, 0.5, limitDimension(0.5)},
                          {false, false, 1, 0.1, channels - 1},        {true, false, 4, 0.1, channels - 4},
                          {false, false, 3, 0.1, channels - 3}};
    for (const Case& c : cases) {
        // A limit that left no noise vector would make the run fail, so the table has to avoid it.
        ASSERT_GE(c.noiseDimension, 1);
        DV_GRI_GridGeneratorSingleDipoles_c grid;
        // The direction has unit length: 0.36 + 0.2304 + 0.4096 = 1.
        lintest::addNodes(grid, F, c.oriented ? std::vector<double>{0.6, -0.48, 0.64} : std::vector<double>{});
        Rig<DV_GOA_GoalFunctionDipoleRotating_c> rotating(simulator, data);
        Rig<DV_GOA_GoalFunctionDipoleFixed_c> fixed(simulator, data);
        DV_GOA_AbstractGoalFunctionEEGMEG_c& goal =
            c.oriented ? static_cast<DV_GOA_AbstractGoalFunctionEEGMEG_c&>(fixed.goal) : rotating.goal;
        DV_INV_AnalyzerInverseMusic_c music(data, simulator, grid, goal);
        ASSERT_TRUE(music.setLimitForSingularValues(c.limit));
        ASSERT_TRUE(music.setNumberOfComponents(c.components));
        // Comes after the two setters because the switch is judged by the values stored at that
        // moment.
        ASSERT_TRUE(music.useLimit(c.useLimit));
        music.run();
        CON_Matrix_t<double> result;
        ASSERT_TRUE(music.getResult(result));
        const std::vector<double> expected = musicReference(simulator, grid.generateGrid(), data, c.noiseDimension, c.oriented);
        ASSERT_EQ(result.length(), unsigned(F));
        // The tolerance is relative, since a reciprocal of a small eigenvalue can be of any size.
        for (int i = 0; i < F; ++i) EXPECT_NEAR(result[0][i], expected[i], 1e-8 * expected[i]) << i;

        // Scaling the data changes nothing.
        CON_Matrix_t<double> scaled(data);
        // The factor is negative and tiny: the sign cancels in the second moment and the scale in
        // the normalisation.
        for (unsigned r = 0; r < scaled.height(); ++r)
            for (unsigned t = 0; t < scaled.length(); ++t) scaled[int(r)][int(t)] *= -3e-9;
        // The same analyzer runs twice, so this also checks that a second run starts from the new
        // data and keeps nothing from the first.
        music.setReferenceData(scaled);
        music.run();
        CON_Matrix_t<double> again;
        ASSERT_TRUE(music.getResult(again));
        EXPECT_LT(lintest::relativeDifference(again, result), 1e-9);
    }
}

TEST(MusicScan, SettingsAreRefusedOutsideTheirRanges)
{
    lintest::FixedLeadfieldSimulator simulator(lintest::randomMatrix(4, 3, 1));
    const CON_Matrix_t<double> data = lintest::randomMatrix(4, 3, 2);
    DV_GRI_GridGeneratorSingleDipoles_c grid;
    Rig<DV_GOA_GoalFunctionDipoleRotating_c> rig(simulator, data);
    DV_INV_AnalyzerInverseMusic_c music(data, simulator, grid, rig.goal);
    EXPECT_EQ(music.getLimitForSingularValues(), 0.1);
    EXPECT_EQ(music.getNumberOfComponents(), 1);
    EXPECT_TRUE(music.isLimitUsed());

    // Both ends of the range 0 to 1 are accepted. A refused value must leave the previous one in
    // place, which is why each pass reads it first.
    const std::pair<double, bool> limits[] = {{-0.01, false}, {1.5, false}, {0.0, true}, {1.0, true}, {0.3, true}};
    for (auto c : limits) {
        const double before = music.getLimitForSingularValues();
        EXPECT_EQ(music.setLimitForSingularValues(c.first), c.second) << c.first;
        EXPECT_EQ(music.getLimitForSingularValues(), c.second ? c.first : before);
    }
    // Five components are accepted although the data has four channels: the setter only demands at
    // least one, and too many show up when the scan runs.
    const std::pair<int, bool> components[] = {{0, false}, {-2, false}, {1, true}, {5, true}};
    for (auto c : components) {
        const int before = music.getNumberOfComponents();
        EXPECT_EQ(music.setNumberOfComponents(c.first), c.second) << c.first;
        EXPECT_EQ(music.getNumberOfComponents(), c.second ? c.first : before);
    }
    // The switch looks at the values stored when it is made.
    EXPECT_TRUE(music.useLimit(false));
    EXPECT_FALSE(music.isLimitUsed());
    ASSERT_TRUE(music.setLimitForSingularValues(0.0));
    // A limit of 0 can be stored but not switched on, because it would leave no noise vector. The
    // refusal keeps component mode active.
    EXPECT_FALSE(music.useLimit(true));
    EXPECT_FALSE(music.isLimitUsed());
    ASSERT_TRUE(music.setLimitForSingularValues(0.2));
    EXPECT_TRUE(music.useLimit(true));
    EXPECT_TRUE(music.isLimitUsed());
}

TEST(MusicScan, RunsThatCannotScanEndWithStateFalse)
{
    const int channels = 5;
    NodeLeadfieldSimulator simulator(lintest::randomMatrix(channels, 6, 3));
    struct Case {
        const char* name;
        CON_Matrix_t<double> data;
        double limit;
        int components;  // 0: limit mode
        std::vector<double> direction;
        bool oriented;
        // Tells whether the failure must print a message about the noise subspace; the other
        // failures must not print it.
        bool message;
    };
    const CON_Matrix_t<double> good = lintest::randomMatrix(channels, 4, 4);
    // The noise dimension is channels minus components, so 5 gives 0 and 7 gives -2. With a single
    // channel the only eigenvalue belongs to the signal, which leaves no noise vector either.
    const Case cases[] = {
        {"no samples", CON_Matrix_t<double>(), 0.1, 0, {}, false, false},
        {"all zero", CON_Matrix_t<double>(channels, 3, 0.0), 0.1, 0, {}, false, false},
        {"tiny", CON_Matrix_t<double>(channels, 3, 1e-101), 0.1, 0, {}, false, false},
        {"limit 0: no noise vector", good, 0.0, 0, {}, false, true},
        {"signal takes all channels", good, 0.1, channels, {}, false, true},
        {"signal beyond the channels", good, 0.1, channels + 2, {}, false, true},
        {"two-component directions", good, 0.1, 1, {1.0, 0.0}, true, false},
        {"one channel", lintest::randomMatrix(1, 4, 1), 0.5, 0, {}, false, true},
    };
    for (const Case& c : cases) {
        DV_GRI_GridGeneratorSingleDipoles_c grid;
        lintest::addNodes(grid, 2, c.direction);
        // The goal functions get the good data in every case, so only the analyzer sees the bad
        // input and the failure is its own.
        Rig<DV_GOA_GoalFunctionDipoleRotating_c> rotating(simulator, good);
        Rig<DV_GOA_GoalFunctionDipoleFixed_c> fixed(simulator, good);
        DV_GOA_AbstractGoalFunctionEEGMEG_c& goal =
            c.oriented ? static_cast<DV_GOA_AbstractGoalFunctionEEGMEG_c&>(fixed.goal) : rotating.goal;
        DV_INV_AnalyzerInverseMusic_c music(c.data, simulator, grid, goal);
        music.setLimitForSingularValues(c.limit);
        // Zero components leave the analyzer in its default limit mode.
        if (c.components > 0) {
            music.setNumberOfComponents(c.components);
            music.useLimit(false);
        }
        // Capturing spans the run alone, so text printed during setup cannot affect the message
        // check.
        testing::internal::CaptureStderr();
        music.run();
        const std::string errors = testing::internal::GetCapturedStderr();
        CON_Matrix_t<double> result = matrix({{-7.0}});
        EXPECT_FALSE(music.getResult(result)) << c.name;
        EXPECT_EQ(result[0][0], -7.0) << c.name;
        EXPECT_EQ(errors.find("noise subspace") != std::string::npos, c.message) << c.name << ": " << errors;
    }
}

TEST(MusicScan, ClosedFormEigenvaluesOfThreeByThreeMatrices)
{
    const double r2 = std::sqrt(2.0);
    struct Case {
        CON_Matrix_t<double> M;
        std::vector<double> expected;
    };
    // Expected values are in ascending order even when the diagonal is not, as in 3, 1, 2. The
    // tridiagonal matrix has about 0.586, 2 and 3.414. An empty list means that Eigen supplies the
    // values, which requires a symmetric matrix.
    const Case cases[] = {
        {matrix({{3, 0, 0}, {0, 1, 0}, {0, 0, 2}}), {1, 2, 3}},
        {matrix({{2.5, 0, 0}, {0, 2.5, 0}, {0, 0, 2.5}}), {2.5, 2.5, 2.5}},
        {matrix({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), {0, 0, 0}},
        {matrix({{2, 1, 0}, {1, 2, 1}, {0, 1, 2}}), {2 - r2, 2, 2 + r2}},
        // A rotation by 90° about z: eigenvalues 1 and ±i, the complex pair by its modulus.
        {matrix({{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}), {1, 1, 1}},
        {matrix({{4, 1, 2}, {1, 3, 0}, {2, 0, 5}}), {}},
    };
    for (const Case& c : cases) {
        CON_Matrix_t<double> M = c.M;
        // The result has one column per eigenvalue: the value in row 0 and its vector in rows 1 to
        // 3.
        const CON_Matrix_t<double> L = DV_INV_AnalyzerInverseMusic_c::Compute3dLambda(M, true);
        ASSERT_EQ(L.height(), 4u);
        ASSERT_EQ(L.length(), 3u);
        std::vector<double> expected = c.expected;
        if (expected.empty()) {
            const Eigen::VectorXd e = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(toEigen(M)).eigenvalues();
            expected = {e(0), e(1), e(2)};
        }
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(L[0][j], expected[j], 1e-9) << j;
        // Each real eigenvalue with its vector: M v = λ v for unit v (where one is found).
        for (int j = 0; j < 3; ++j) {
            Eigen::Vector3d v(L[1][j], L[2][j], L[3][j]);
            // A zero column marks an eigenvalue for which no vector was found; any other column
            // must be a unit vector that satisfies the eigenvalue equation.
            if (v.norm() == 0.0) continue;
            EXPECT_NEAR(v.norm(), 1.0, 1e-12);
            EXPECT_LT((toEigen(M) * v - L[0][j] * v).norm(), 1e-8) << j;
        }
    }
    // Without the flag only row 0 is filled.
    CON_Matrix_t<double> M = matrix({{2, 1, 0}, {1, 2, 1}, {0, 1, 2}});
    const CON_Matrix_t<double> L = DV_INV_AnalyzerInverseMusic_c::Compute3dLambda(M, false);
    // The vector rows still exist without the flag and must hold exact zeros.
    for (int r = 1; r < 4; ++r)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(L[r][j], 0.0);
}
